#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// The three kinds of dictation as the overlay test windows offer them; raw value = case name.
enum class InputMode { polish, translate, memo };

QString rawValue(InputMode m);
std::optional<InputMode> inputModeFromRaw(const QString& raw);
const QList<InputMode>& allInputModes();
// polish "#34C759", translate "#AF52DE", memo "#FF9500".
QColor color(InputMode m);
