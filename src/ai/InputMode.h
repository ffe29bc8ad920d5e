#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// Raw value = case name.
enum class InputMode { polish, translate, memo };

QString rawValue(InputMode m);
std::optional<InputMode> inputModeFromRaw(const QString& raw);
const QList<InputMode>& allInputModes();
QColor color(InputMode m);
