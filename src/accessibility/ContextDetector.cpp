#include "accessibility/ContextDetector.h"

#include "core/Graphemes.h"

#include "platform/FrontmostApplication.h"

#include <QStringList>

ContextDetector::ContextDetector(FocusedElementReader& reader, FrontmostApplication& frontmost)
    : m_reader(reader), m_frontmost(frontmost)
{}

bool ContextDetector::checkIfEditable(const FocusedElement& element)
{
    if (element.valueSettable)
        return true;
    static const QStringList editableRoles = {QStringLiteral("AXTextArea"), QStringLiteral("AXTextField"),
                                              QStringLiteral("AXComboBox")};
    return element.role && editableRoles.contains(*element.role);
}

std::optional<QString> ContextDetector::getSelectedText(const FocusedElement& element)
{
    return element.selectedText;
}

QString ContextDetector::axErrorName(int code)
{
    switch (code) {
    case 0: return QStringLiteral("success");
    case -25200: return QStringLiteral("failure");
    case -25201: return QStringLiteral("illegalArgument");
    case -25202: return QStringLiteral("invalidUIElement");
    case -25203: return QStringLiteral("invalidUIElementObserver");
    case -25204: return QStringLiteral("cannotComplete");
    case -25205: return QStringLiteral("attributeUnsupported");
    case -25206: return QStringLiteral("actionUnsupported");
    case -25207: return QStringLiteral("notificationUnsupported");
    case -25208: return QStringLiteral("notImplemented");
    case -25209: return QStringLiteral("notificationAlreadyRegistered");
    case -25210: return QStringLiteral("notificationNotRegistered");
    case -25211: return QStringLiteral("apiDisabled");
    case -25212: return QStringLiteral("noValue");
    case -25213: return QStringLiteral("parameterizedAttributeUnsupported");
    case -25214: return QStringLiteral("notEnoughPrecision");
    default: return QStringLiteral("unknown(%1)").arg(code);
    }
}

QString ContextDetector::behaviorText(const ContextBehavior& b)
{
    switch (b.kind) {
    case ContextBehavior::Kind::rewrite: return QStringLiteral("rewrite(selectedText: \"%1\")").arg(b.selectedText);
    case ContextBehavior::Kind::explain: return QStringLiteral("explain(selectedText: \"%1\")").arg(b.selectedText);
    case ContextBehavior::Kind::directOutput: return QStringLiteral("directOutput");
    case ContextBehavior::Kind::noInput: return QStringLiteral("noInput");
    }
    return QStringLiteral("noInput");
}

QString ContextDetector::firstCharacters(const QString& text, int count)
{
    return Graphemes::first(text, count);
}

ContextDetectionResult ContextDetector::detectWithDebugInfo() const
{
    FocusedElementReader& reader = m_reader;
    FrontmostApplication& frontmost = m_frontmost;
    QStringList lines;
    auto orQ = [](const QString& s) { return s.isEmpty() ? QStringLiteral("?") : s; };

    const std::optional<RunningApplication> front = frontmost.current();
    if (front)
        lines << QStringLiteral("🖥️ 前台App: %1 (%2) pid=%3")
                     .arg(orQ(front->localizedName), orQ(front->bundleId))
                     .arg(front->pid);
    else
        lines << QStringLiteral("🖥️ 前台App: 无法获取");
    lines << QStringLiteral("🔑 AX权限: ") + (reader.isTrusted() ? QStringLiteral("已授权") : QStringLiteral("未授权"));

    const FocusedElementQuery q = reader.focusedElement();
    if (q.error != 0 || !q.element) {
        lines << QStringLiteral("❌ 无法获取焦点元素（error: %1 %2）").arg(q.error).arg(axErrorName(q.error));
        return {ContextBehavior::noInput(), lines.join('\n')};
    }
    const FocusedElement& el = *q.element;
    lines << QStringLiteral("✅ 焦点元素 role: ") + el.role.value_or(QStringLiteral("unknown"));
    // The element's own application, which need not be the one whose window is in front.
    if (el.pid != 0) {
        const std::optional<RunningApplication> owner =
            front && front->pid == el.pid ? front : frontmost.runningApplication(el.pid, el.applicationName);
        if (owner)
            lines << QStringLiteral("📱 App: %1 (%2)").arg(orQ(owner->localizedName), orQ(owner->bundleId));
    }

    const bool editable = checkIfEditable(el);
    lines << QStringLiteral("✏️ 可编辑: ") + (editable ? QStringLiteral("true") : QStringLiteral("false"));
    const std::optional<QString> selection = getSelectedText(el);
    const bool hasSelection = selection && !selection->isEmpty();
    if (hasSelection)
        lines << QStringLiteral("📝 选中文字: ") + firstCharacters(*selection, kSelectionPreviewCharacters) +
                     QStringLiteral("...");
    else
        lines << QStringLiteral("📝 无选中文字");

    ContextBehavior behavior =
        editable ? (hasSelection ? ContextBehavior::rewrite(*selection) : ContextBehavior::directOutput())
                 : (hasSelection ? ContextBehavior::explain(*selection) : ContextBehavior::noInput());
    lines << QStringLiteral("🎯 behavior: ") + behaviorText(behavior);
    return {behavior, lines.join('\n')};
}
