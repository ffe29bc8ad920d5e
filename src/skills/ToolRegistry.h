#pragma once

#include "core/ContextBehavior.h"
#include "skills/SkillModel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <type_traits>

struct ToolContext {
    QString text;
    SkillModel skill;
    QString speechText;
    ContextBehavior behavior;
    quint64 ticket = 0;  // 0: none given
};

class ToolOutputHandler {
public:
    virtual ~ToolOutputHandler() = default;
    virtual void handleTextOutput(const ToolContext& context) = 0;
    virtual void handleMemoSave(const ToolContext& context) = 0;
};

struct ToolError {
    QString name;
    QString description() const;
    bool operator==(const ToolError&) const = default;
};

// Handlers run on the caller's thread.
class ToolRegistry : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const ToolContext&)>;

    explicit ToolRegistry(QObject* parent = nullptr);

    // Held weakly, so it must be a QObject too.
    template <class T>
    void setOutputHandler(T* handler)
    {
        static_assert(std::is_base_of_v<QObject, T> && std::is_base_of_v<ToolOutputHandler, T>,
                      "the output handler is a QObject implementing ToolOutputHandler");
        m_handlerObject = handler;
        m_handler = handler;
    }
    void clearOutputHandler();
    ToolOutputHandler* outputHandler() const;

    // A second registration of a name replaces the first.
    void registerTool(const QString& name, Handler handler);
    // Synchronous.
    std::optional<ToolError> execute(const QString& name, const ToolContext& context);
    // They read the output handler at call time and do nothing without one.
    void registerBuiltins();

    bool hasTool(const QString& name) const { return m_handlers.contains(name); }
    int toolCount() const { return int(m_handlers.size()); }

    static constexpr const char* provideTextTool = "provide_text";
    static constexpr const char* saveMemoTool = "save_memo";

private:
    QHash<QString, Handler> m_handlers;
    QPointer<QObject> m_handlerObject;
    ToolOutputHandler* m_handler = nullptr;
};
