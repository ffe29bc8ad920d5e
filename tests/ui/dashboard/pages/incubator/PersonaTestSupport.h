#pragma once

#include "FakeHttpServer.h"
#include "TestEnv.h"
#include "ApiTestSupport.h"

#include "core/SharedInstance.h"
#include "persona/KestrinTwinProfileStore.h"
#include "persona/PersonaFlows.h"
#include "skills/SkillManager.h"

#include <QJsonObject>
#include <QtTest>

#include <memory>

// The paint events a view receives, with their regions.
class PaintRecorder : public QObject {
public:
    QList<QRegion> regions;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

// Private folders, a fake product server on 127.0.0.1 behind the shared client, the built-in
// skills (the persona's internal ones among them) behind the shared skill manager, and the
// process's persona flows, which the pages are given (restartProcess() stands for quitting and
// launching again: the runs in flight are gone, the files stay).
struct PersonaFixture {
    std::unique_ptr<TestEnv> env = std::make_unique<TestEnv>();
    std::unique_ptr<FakeHttpServer> server = std::make_unique<FakeHttpServer>();
    FakeAuth auth;
    std::unique_ptr<OrluneAPIClient> client;
    std::unique_ptr<SkillManager> skills;
    std::unique_ptr<PersonaFlows> flows;
    std::optional<ScopedShared<OrluneAPIClient>> clientShared;
    std::optional<ScopedShared<SkillManager>> skillsShared;

    bool start()
    {
        if (!server->start())
            return false;
        client = std::make_unique<OrluneAPIClient>(auth, server->origin());
        clientShared.emplace(*client);
        skills = std::make_unique<SkillManager>();
        skills->ensureBuiltinSkills();
        skills->loadAllSkills();
        skillsShared.emplace(*skills);
        restartProcess();
        return true;
    }

    void restartProcess() { flows = std::make_unique<PersonaFlows>(); }

    ~PersonaFixture()
    {
        flows.reset();
        skillsShared.reset();
        clientShared.reset();
    }
};

// The server's answer to a skill request: the model's text.
inline FakeResponse skillAnswer(const QByteArray& text, int delayMs = 0)
{
    FakeResponse r = FakeResponse::json(QJsonObject{{"text", QString::fromUtf8(text)},
                                                    {"usage", QJsonObject{{"input_tokens", 1}, {"output_tokens", 1}}}});
    r.delayMs = delayMs;
    return r;
}

inline void seedProfile(int level, qint64 totalXP, const QString& profileText = {}, const QString& summary = {})
{
    KestrinTwinProfile p = KestrinTwinProfile::initial();
    p.level = level;
    p.totalXP = totalXP;
    p.profileText = profileText;
    p.summary = summary;
    QVERIFY(KestrinTwinProfileStore().save(p));
}
