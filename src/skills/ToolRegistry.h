#pragma once

#include "accessibility/ContextBehavior.h"
#include "skills/SkillModel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <type_traits>

// What a tool receives.
struct ToolContext {
    QString text;  // the content of the tool call
    SkillModel skill;  // the skill whose reply made the call
    QString speechText;  // the recognised speech of this dictation
    ContextBehavior behavior;
    quint64 ticket = 0;  // the caller's number for the run that made the call (0: none given)
};

// Performs the outputs of the built-in tools; the voice-input coordinator implements it.
class ToolOutputHandler {
public:
    virtual ~ToolOutputHandler() = default;
    // Inserts context.text as dictated text.
    virtual void handleTextOutput(const ToolContext& context) = 0;
    // Saves context.text as a memo, for the dictation whose skill made the call.
    virtual void handleMemoSave(const ToolContext& context) = 0;
};

struct ToolError {
    QString name;  // unknownTool(name)
    // "Unknown tool: '<name>' is not registered in ToolRegistry"
    QString description() const;
    bool operator==(const ToolError&) const = default;
};

// Named output tools through which a skill's reply reaches the output handler.
// Handlers run on the caller's thread (the executor calls from the main thread).
class ToolRegistry : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const ToolContext&)>;

    explicit ToolRegistry(QObject* parent = nullptr);

    // Held weakly: the handler must be a QObject as well; it is forgotten when it is destroyed.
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
    void registerTool(const QString& name, Handler handler);  // register(name:handler:)
    // Calls the handler once, synchronously; unknown names (compared exactly) give an error.
    std::optional<ToolError> execute(const QString& name, const ToolContext& context);
    // "provide_text" -> handleTextOutput(context), "save_memo" -> handleMemoSave(context);
    // both read the output handler at call time and do nothing without one.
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
