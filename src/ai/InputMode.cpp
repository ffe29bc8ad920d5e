#include "InputMode.h"

QString rawValue(InputMode m)
{
    switch (m) {
    case InputMode::polish: return QStringLiteral("polish");
    case InputMode::translate: return QStringLiteral("translate");
    case InputMode::memo: return QStringLiteral("memo");
    }
    return QStringLiteral("polish");
}

std::optional<InputMode> inputModeFromRaw(const QString& raw)
{
    for (InputMode m : allInputModes()) {
        if (rawValue(m) == raw)
            return m;
    }
    return std::nullopt;
}

const QList<InputMode>& allInputModes()
{
    static const QList<InputMode> all{InputMode::polish, InputMode::translate, InputMode::memo};
    return all;
}

QColor color(InputMode m)
{
    switch (m) {
    case InputMode::polish: return QColor(QStringLiteral("#34C759"));
    case InputMode::translate: return QColor(QStringLiteral("#AF52DE"));
    case InputMode::memo: return QColor(QStringLiteral("#FF9500"));
    }
    return {};
}
