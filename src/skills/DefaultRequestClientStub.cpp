#include "skills/SkillDefaults_p.h"

#include <QMetaObject>

namespace {

// Used only while the build has no server client: every request fails plainly.
class UnavailableSkillRequestClient final : public SkillRequestClient {
public:
    void executeSkill(const QString&, const QString&, const ContextBehavior&, const std::optional<QString>&,
                      QObject* context, Done done) override
    {
        QMetaObject::invokeMethod(context, [done]() {
            if (done)
                done(SkillReply{{}, SkillRequestError{SkillRequestError::Kind::networkError, 0,
                                                      QStringLiteral("网络错误: server client not built")}});
        }, Qt::QueuedConnection);
    }
};

}  // namespace

SkillRequestClient& SkillDefaults::requestClient()
{
    static UnavailableSkillRequestClient client;
    return client;
}
