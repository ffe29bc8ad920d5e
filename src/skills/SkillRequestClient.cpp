#include "skills/SkillRequestClient.h"

#include "core/SharedInstance.h"
#include "skills/TemplateEngine.h"
#include "strings/L.h"

#include <QLocale>
#include <QMetaObject>

namespace {

// Stands in while no product-server client is installed: every request fails plainly.
class NoServerSkillRequestClient final : public SkillRequestClient {
public:
    void executeSkill(const QString&, const QString&, const ContextBehavior&, const std::optional<QString>&,
                      QObject* context, Done done) override
    {
        QMetaObject::invokeMethod(
            context,
            [done]() {
                if (done)
                    done(SkillReply{{},
                                    SkillRequestError{SkillRequestError::Kind::networkError, 0,
                                                      L::format(L::Auth::errorNetwork(), "no server client")}});
            },
            Qt::QueuedConnection);
    }
};

}  // namespace

SkillRequestClient& SkillRequestClient::standard()
{
    return SharedInstance<SkillRequestClient>::instance([] { return new NoServerSkillRequestClient; });
}

SkillRequestError promptTooLargeError()
{
    // Grouped digits read the same in both languages.
    const QString bound = QLocale(QLocale::English).toString(qlonglong(TemplateEngine::kMaxOutputLength));
    return SkillRequestError{SkillRequestError::Kind::promptTooLarge, 0, L::Skill::promptTooLarge().arg(bound)};
}
