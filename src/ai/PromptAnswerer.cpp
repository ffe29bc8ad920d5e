#include "PromptAnswerer.h"

#include "core/SharedInstance.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace {

// Stands in while no root is there: the product server's client that is current at each request.
class CurrentServerPromptAnswerer final : public PromptAnswerer {
public:
    void polish(const PolishRequest& request, QObject* receiver, Done done) override
    {
        ServerPromptAnswerer(OrluneAPIClient::shared()).polish(request, receiver, std::move(done));
    }
    void answer(const QString& systemPrompt, const QString& message, const ContextBehavior& context,
                const std::optional<QString>& endpoint, QObject* receiver, Done done) override
    {
        ServerPromptAnswerer(OrluneAPIClient::shared())
            .answer(systemPrompt, message, context, endpoint, receiver, std::move(done));
    }
};

}  // namespace

PromptAnswerer& PromptAnswerer::shared()
{
    return SharedInstance<PromptAnswerer>::instance([] { return new CurrentServerPromptAnswerer; });
}

void PromptAnswerer::refuse(QObject* receiver, Done done, const QString& asker)
{
    const bool guarded = receiver != nullptr;
    const QPointer<QObject> alive(receiver);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guarded, alive, done = std::move(done), asker] {
            if (done && (!guarded || alive))
                done(OrluneError::noAnswerer(asker));
        },
        Qt::QueuedConnection);
}

void ServerPromptAnswerer::polish(const PolishRequest& request, QObject* receiver, Done done)
{
    m_client.polish(request, std::move(done), receiver);
}

void ServerPromptAnswerer::answer(const QString& systemPrompt, const QString& message, const ContextBehavior& context,
                                  const std::optional<QString>& endpoint, QObject* receiver, Done done)
{
    m_client.executeSkill(systemPrompt, message, context, endpoint, std::move(done), receiver);
}
