#include "E2eTestCase.h"

#include "settings/LocalizationManager.h"

#include <QtTest>

void E2eTestCase::initTestCase()
{
    ORLUNE_REQUIRE_DESKTOP();
    QVERIFY(E2eSession::prepareSpeech());
}

void E2eTestCase::cleanupTestCase()
{
    E2eSession::removeSpeech();
}

void E2eTestCase::init()
{
    session = std::make_unique<E2eSession>();
    if (QTest::currentTestFailed())
        return;
    if (m_language)
        session->env().localization().setCurrentLanguage(*m_language);
    prepare(*session);
}

void E2eTestCase::cleanup()
{
    // Every run of the application ends by its own quit path with status 0.
    if (session)
        session->quitApp();
    session.reset();
}
