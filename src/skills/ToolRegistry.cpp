#include "skills/ToolRegistry.h"

#include "core/OutsideText.h"

QString ToolError::description() const
{
    // The name comes from the server's reply.
    return QStringLiteral("Unknown tool: '") + OutsideText::escaped(name) +
           QStringLiteral("' is not registered in ToolRegistry");
}

ToolRegistry::ToolRegistry(QObject* parent) : QObject(parent) {}

void ToolRegistry::clearOutputHandler()
{
    m_handlerObject = nullptr;
    m_handler = nullptr;
}

ToolOutputHandler* ToolRegistry::outputHandler() const
{
    return m_handlerObject ? m_handler : nullptr;
}

void ToolRegistry::registerTool(const QString& name, Handler handler)
{
    m_handlers.insert(name, std::move(handler));
}

std::optional<ToolError> ToolRegistry::execute(const QString& name, const ToolContext& context)
{
    const auto it = m_handlers.constFind(name);
    if (it == m_handlers.constEnd())
        return ToolError{name};
    const Handler handler = *it;  // a handler may re-register tools while it runs
    if (handler)
        handler(context);
    return std::nullopt;
}

void ToolRegistry::registerBuiltins()
{
    const QPointer<ToolRegistry> self(this);
    registerTool(QString::fromLatin1(provideTextTool), [self](const ToolContext& context) {
        if (!self)
            return;
        if (ToolOutputHandler* out = self->outputHandler())
            out->handleTextOutput(context);
    });
    registerTool(QString::fromLatin1(saveMemoTool), [self](const ToolContext& context) {
        if (!self)
            return;
        if (ToolOutputHandler* out = self->outputHandler())
            out->handleMemoSave(context);
    });
}
