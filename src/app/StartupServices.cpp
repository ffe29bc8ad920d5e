#include "StartupServices.h"

#include <QDebug>

namespace {
void notBuilt(const char* what)
{
    qInfo().noquote() << QStringLiteral("[Bootstrap] %1: not built yet").arg(QLatin1String(what));
}

template <typename F>
void fill(std::function<F>& hook, std::function<F> standIn)
{
    if (!hook)
        hook = std::move(standIn);
}
}

void StartupServices::fillMissing(StartupServices& s)
{
    using Error = std::optional<QString>;
    fill(s.createServices, {[]() { notBuilt("subsystem services (focus observer, recogniser, hotkey manager, ...)"); }});
    fill(s.fetchCredentials, {[](std::function<void(Error)>) { notBuilt("cloud recogniser credentials"); }});
    fill(s.handleAuthURL, {[](const QUrl&) { notBuilt("sign-in URL handler"); }});
    fill(s.migrateSkillsIfNeeded, {[]() { notBuilt("skill migration"); }});
    fill(s.ensureBuiltinSkills, {[]() { notBuilt("built-in skills"); }});
    fill(s.loadAllSkills, {[]() { notBuilt("skill loading"); }});
    fill(s.loadedSkillCount, {[]() { return 0; }});
    fill(s.setupOverlay, {[]() {
        notBuilt("overlay panel");
        return false;
    }});
    fill(s.startFocusObserving, {[]() { notBuilt("focus observer"); }});
    fill(s.cloudRecognizer, {[]() -> Recognizer {
        notBuilt("cloud recogniser");
        return nullptr;
    }});
    fill(s.makeWhisperRecognizer, {[](const QString&, const QString&, double) -> Recognizer {
        notBuilt("on-device recogniser");
        return nullptr;
    }});
    fill(s.setModelLoadState, {[](ModelLoadState, const QString&) { notBuilt("model load state"); }});
    fill(s.preloadRecognizer, {[](Recognizer, std::function<void(Error)>) { notBuilt("model preload"); }});
    fill(s.updateSpeechService, {[](Recognizer) { notBuilt("voice input coordinator (recogniser hand-over)"); }});
    fill(s.setupVoiceCoordinator, {[]() { notBuilt("voice input coordinator"); }});
    fill(s.restoreHidMappings, {[]() { notBuilt("external keyboard remapping"); }});
    fill(s.syncHidTargetKeyCode, {[](quint16) { notBuilt("remap target key sync"); }});
    fill(s.applyHidMappingsForCurrentMode, {[]() { notBuilt("remaps of the hotkey mode"); }});
    fill(s.setupHotkeyModeSwitchObserver, {[]() { notBuilt("hotkey mode observer"); }});
    fill(s.setupHotkeyEventTap, {[]() { notBuilt("hotkey event tap"); }});
    fill(s.startHotkeyPermissionRetry, {[]() { notBuilt("hotkey permission retry"); }});
    fill(s.contactsAuthorized, {[]() { return false; }});
    fill(s.refreshContactsCache, {[]() { notBuilt("contact-name hotwords"); }});
    fill(s.shutdownHidMappings, {[]() { notBuilt("external keyboard remapping shutdown"); }});
}

StartupServices StartupServices::defaults()
{
    StartupServices s;
    fillMissing(s);
    return s;
}
