// The English interface texts, exactly as the product shows them: blanks at either end, empty
// texts and line breaks are part of the text. Each section class must override every accessor
// of its interface, so a missing text is a compile error (the class would stay abstract).

#include "strings/StringsTable.h"

namespace strings {
namespace {

// clang-format off
class EnglishOnboarding final : public OnboardingStrings {
public:
    QString next() const override { return QStringLiteral("Next"); }
    QString back() const override { return QStringLiteral("Back"); }
    QString start() const override { return QStringLiteral("Get Started"); }
    QString hotkeyTitle() const override { return QStringLiteral("Set Hotkey"); }
    QString hotkeyDesc() const override { return QStringLiteral("Hold hotkey to speak, release to finish"); }
    QString hotkeyRecording() const override { return QStringLiteral("Press hotkey combination..."); }
    QString hotkeyHint() const override { return QStringLiteral("Click to change"); }
    QString hotkeyEscReserved() const override { return QStringLiteral("Esc cancels a dictation, so it cannot be the hotkey. Press another key."); }
    QString permTitle() const override { return QStringLiteral("Grant Permissions"); }
    QString permDesc() const override { return QStringLiteral("These permissions are required to work properly"); }
    QString permAccessibility() const override { return QStringLiteral("Accessibility"); }
    QString permAccessibilityDesc() const override { return QStringLiteral("Listen for hotkeys and insert text"); }
    QString permMicrophone() const override { return QStringLiteral("Microphone"); }
    QString permMicrophoneDesc() const override { return QStringLiteral("Record voice for recognition"); }
    QString permCompositorBindingNote() const override { return QStringLiteral("This is a Wayland session of sway or another wlroots compositor: ORLUNE types into every app, but the compositor keeps the hotkey from it. Bind a key in the compositor's configuration to hold dictation; Preferences → Hotkey shows the lines to add."); }
    QString permWaylandNote() const override { return QStringLiteral("This is a Wayland session: ORLUNE hears its hotkey only while an X11 (XWayland) app is in front, and pastes only into X11 apps. To dictate into every app, sign in to an X11 session."); }
    QString authorize() const override { return QStringLiteral("Authorize"); }
    QString waitingLogin() const override { return QStringLiteral("Waiting for sign in..."); }
    QString waitingLoginDesc() const override { return QStringLiteral("Complete sign in in your browser, it will return automatically"); }
    QString openInBrowser() const override { return QStringLiteral("Open in Browser"); }
    QString useOnDevice() const override { return QStringLiteral("Use on This Computer, No Account"); }
    QString useOnDeviceDesc() const override { return QStringLiteral("Dictation runs on this computer: nothing leaves it but the model download and, if you name one, your AI endpoint."); }
    QString modelTitle() const override { return QStringLiteral("Choose a Speech Model"); }
    QString modelDesc() const override { return QStringLiteral("Speech is recognised on this computer with the model you fetch here."); }
    QString modelUseFile() const override { return QStringLiteral("Use a File I Have…"); }
    QString modelFileDialogTitle() const override { return QStringLiteral("Choose the model file (%@)"); }
    QString modelLeft() const override { return QStringLiteral("%@ left"); }
    QString modelReady() const override { return QStringLiteral("%@ is ready"); }
    QString modelImportFailed() const override { return QStringLiteral("This file cannot be used"); }
    QString modelNoteTiny() const override { return QStringLiteral("Fastest, good for English"); }
    QString modelNoteSmall() const override { return QStringLiteral("Balanced, the usual choice"); }
    QString modelNoteMedium() const override { return QStringLiteral("More accurate, better for Chinese"); }
    QString modelNoteLargeTurbo() const override { return QStringLiteral("Highest quality"); }
    QString settingsUnreadableTitle() const override { return QStringLiteral("Your settings could not be read"); }
    QString settingsUnreadableMsg() const override { return QStringLiteral("The settings file could not be read, so the defaults are in use and setup starts again. The old file was kept as %@."); }
};

class EnglishAccount final : public AccountStrings {
public:
    QString title() const override { return QStringLiteral("Account"); }
    QString welcomeTitle() const override { return QStringLiteral("Welcome to ORLUNE"); }
    QString welcomeDesc() const override { return QStringLiteral("Sign in to sync settings and unlock more quota"); }
    QString login() const override { return QStringLiteral("Sign In"); }
    QString signUp() const override { return QStringLiteral("Sign Up"); }
    QString deviceIdHint() const override { return QStringLiteral("Sign in for cloud recognition and a quota"); }
    QString modeLocalTitle() const override { return QStringLiteral("On this computer, no account"); }
    QString profile() const override { return QStringLiteral("Profile"); }
    QString loggedIn() const override { return QStringLiteral("Signed In"); }
    QString logout() const override { return QStringLiteral("Sign Out"); }
    QString quota() const override { return QStringLiteral("Usage Quota"); }
    QString plan() const override { return QStringLiteral("Current Plan"); }
    QString used() const override { return QStringLiteral("Used"); }
    QString freePlan() const override { return QStringLiteral("Free"); }
    QString proPlan() const override { return QStringLiteral("Pro"); }
    QString lifetimeVipPlan() const override { return QStringLiteral("Lifetime VIP"); }
    QString lifetimeVipBadge() const override { return QStringLiteral("Best Friend ✨"); }
    QString permanent() const override { return QStringLiteral("Permanent ∞"); }
    QString upgradePro() const override { return QStringLiteral("Upgrade to Pro"); }
    QString manageSubscription() const override { return QStringLiteral("Manage Subscription"); }
    QString expiresAt() const override { return QStringLiteral("Expires"); }
    QString activated() const override { return QStringLiteral("Activated"); }
    QString subscription() const override { return QStringLiteral("Subscription"); }
    QString siteNotConfigured() const override { return QStringLiteral("No product server is set, so signing in is not possible. Set ORLUNE_SITE_ORIGIN to the product server's address (see the README), then start ORLUNE again."); }
    QString siteInvalid() const override { return QStringLiteral("ORLUNE_SITE_ORIGIN is not a valid address (for example https://example.com), so signing in is not possible. Correct it (see the README), then start ORLUNE again."); }
    QString browserUnavailable() const override { return QStringLiteral("Could not open a browser. Copy this address and open it in a browser to sign in:"); }
    QString copyAddress() const override { return QStringLiteral("Copy Address"); }
    QString signInTimedOut() const override { return QStringLiteral("Your sign-in was not restored: the keyring (wallet) did not answer in time. Sign in again, or unlock or create the wallet and restart ORLUNE."); }
    QString signInWaitingForKeyring() const override { return QStringLiteral("Waiting for the keyring (wallet) to answer: your sign-in comes back as soon as it does. Answer or unlock the wallet if it asks."); }
    QString signInNotRestored() const override { return QStringLiteral("Your sign-in was not restored: the keyring (wallet) could not be read. Sign in again, or unlock or create the wallet and restart ORLUNE."); }
};

class EnglishNav final : public NavStrings {
public:
    QString account() const override { return QStringLiteral("Account"); }
    QString overview() const override { return QStringLiteral("Overview"); }
    QString incubator() const override { return QStringLiteral("Incubator"); }
    QString skills() const override { return QStringLiteral("Skills"); }
    QString library() const override { return QStringLiteral("History"); }
    QString memo() const override { return QStringLiteral("Quick Memo"); }
    QString aiPolish() const override { return QStringLiteral("AI Polish"); }
    QString preferences() const override { return QStringLiteral("Preferences"); }
};

class EnglishOverview final : public OverviewStrings {
public:
    QString title() const override { return QStringLiteral("Overview"); }
    QString subtitle() const override { return QStringLiteral("Your voice input statistics"); }
    QString wordCount() const override { return QStringLiteral("Word Count"); }
    QString today() const override { return QStringLiteral("Today"); }
    QString chars() const override { return QStringLiteral("chars"); }
    QString charsOne() const override { return QStringLiteral("char"); }
    QString total() const override { return QStringLiteral("Total"); }
    QString timeSaved() const override { return QStringLiteral("Time Saved"); }
    QString energyRing() const override { return QStringLiteral("Monthly Energy"); }
    QString used() const override { return QStringLiteral("Used"); }
    QString remaining() const override { return QStringLiteral("Left"); }
    QString appDist() const override { return QStringLiteral("App Distribution"); }
    QString recentNotes() const override { return QStringLiteral("Recent Notes"); }
    QString noNotes() const override { return QStringLiteral("No notes yet"); }
    QString apps() const override { return QStringLiteral("apps"); }
    QString noData() const override { return QStringLiteral("No data"); }
};

class EnglishLibrary final : public LibraryStrings {
public:
    QString title() const override { return QStringLiteral("History"); }
    QString subtitle() const override { return QStringLiteral("Search and manage your voice input records"); }
    QString search() const override { return QStringLiteral("Search..."); }
    QString searchPlaceholder() const override { return QStringLiteral("Search records..."); }
    QString all() const override { return QStringLiteral("All"); }
    QString polish() const override { return QStringLiteral("Polish"); }
    QString translate() const override { return QStringLiteral("Translate"); }
    QString memo() const override { return QStringLiteral("Quick Memo"); }
    QString recordCount() const override { return QStringLiteral("%d records"); }
    QString recordCountOne() const override { return QStringLiteral("%d record"); }
    QString unknownApp() const override { return QStringLiteral("Unknown App"); }
    QString copyBtn() const override { return QStringLiteral("Copy"); }
    QString copiedToast() const override { return QStringLiteral("Copied to clipboard"); }
    QString selectRecord() const override { return QStringLiteral("Select a record to view details"); }
    QString categoryGeneral() const override { return QStringLiteral("General"); }
    QString emptySearchTitle() const override { return QStringLiteral("No matching records"); }
    QString emptySearchMsg() const override { return QStringLiteral("Try different keywords"); }
    QString searchingTitle() const override { return QStringLiteral("Searching…"); }
    QString searchingMsg() const override { return QStringLiteral("The search index is still being prepared"); }
    QString emptyCategoryTitle() const override { return QStringLiteral("No records in this category"); }
    QString emptyCategoryMsg() const override { return QStringLiteral("Records will appear here after voice input"); }
    QString emptyTitle() const override { return QStringLiteral("No records yet"); }
    QString emptyMsg() const override { return QStringLiteral("Start using voice input,\nyour records will be saved here"); }
    QString seconds() const override { return QStringLiteral("%ds"); }
    QString minutes() const override { return QStringLiteral("%dmin"); }
    QString minuteSeconds() const override { return QStringLiteral("%dm %ds"); }
    QString exportPrefix() const override { return QStringLiteral("ORLUNE_Record"); }
    QString confirmDeleteTitle() const override { return QStringLiteral("Confirm Delete"); }
    QString confirmDeleteMsg() const override { return QStringLiteral("This cannot be undone. Delete this record?"); }
    QString originalText() const override { return QStringLiteral("Original"); }
    QString processedText() const override { return QStringLiteral("Processed"); }
    QString skillDeleted() const override { return QStringLiteral("Skill Deleted"); }
    QString storeReplacedTitle() const override { return QStringLiteral("History was damaged"); }
    QString storeReplacedMsg() const override { return QStringLiteral("The history file was damaged. Every record that could still be read was kept in a new one; the damaged file is kept as %@."); }
    QString storeSaveFailsTitle() const override { return QStringLiteral("History cannot be saved"); }
    QString storeSaveFailsMsg() const override { return QStringLiteral("New records cannot be written to the history (%@). They are kept and saved as soon as the history can be written again."); }
    QString storeNewerTitle() const override { return QStringLiteral("History is from a newer version"); }
    QString storeNewerMsg() const override { return QStringLiteral("The history file %@ was written by a newer version of ORLUNE, so this version cannot show it. It is left as it is and not changed; new records are kept beside it. Update ORLUNE to see your history."); }
};

class EnglishMemo final : public MemoStrings {
public:
    QString title() const override { return QStringLiteral("Quick Memo"); }
    QString empty() const override { return QStringLiteral("No notes yet"); }
    QString noteCount() const override { return QStringLiteral("notes"); }
    QString noteCountOne() const override { return QStringLiteral("note"); }
    QString search() const override { return QStringLiteral("Search notes..."); }
    QString noMatch() const override { return QStringLiteral("No matching notes found"); }
    QString emptyHint() const override { return QStringLiteral("Hold hotkey + %1 to speak\nand create a voice note"); }
    QString emptyHintCombo() const override { return QStringLiteral("Hold %1 to speak\nand create a voice note"); }
    QString emptyHintNoKey() const override { return QStringLiteral("Give Quick Memo a key on the Skills page\nto create voice notes"); }
    QString searchHint() const override { return QStringLiteral("Try different keywords"); }
    QString editNote() const override { return QStringLiteral("Edit Note"); }
    QString createdAt() const override { return QStringLiteral("Created"); }
    QString confirmDelete() const override { return QStringLiteral("Confirm Delete"); }
    QString confirmDeleteMsg() const override { return QStringLiteral("This cannot be undone. Delete this note?"); }
    QString charCount() const override { return QStringLiteral("chars"); }
};

class EnglishAIPolish final : public AIPolishStrings {
public:
    QString title() const override { return QStringLiteral("AI Polish"); }
    QString basicSettings() const override { return QStringLiteral("Basic Settings"); }
    QString enable() const override { return QStringLiteral("Enable AI Polish"); }
    QString enableDesc() const override { return QStringLiteral("When disabled, outputs raw transcription"); }
    QString styleSection() const override { return QStringLiteral("AI Polish Style"); }
    QString createCustomStyle() const override { return QStringLiteral("Create Custom Style"); }
    QString editCustomStyle() const override { return QStringLiteral("Edit Custom Style"); }
    QString styleName() const override { return QStringLiteral("Name"); }
    QString styleNamePlaceholder() const override { return QStringLiteral("e.g. Email, Social Media"); }
    QString promptLabel() const override { return QStringLiteral("Prompt"); }
    QString appProfile() const override { return QStringLiteral("Per-App Configuration"); }
    QString appProfileDesc() const override { return QStringLiteral("Set different polish styles for different apps"); }
    QString noAppProfile() const override { return QStringLiteral("No per-app config yet, click button above to add"); }
    QString smartCommands() const override { return QStringLiteral("Smart Commands"); }
    QString inSentence() const override { return QStringLiteral("In-Sentence Patterns"); }
    QString inSentenceDesc() const override { return QStringLiteral("Auto-handle spelling, line breaks, Emoji, etc."); }
    QString examples() const override { return QStringLiteral("Examples"); }
    QString trigger() const override { return QStringLiteral("Trigger Commands"); }
    QString triggerDesc() const override { return QStringLiteral("Use trigger word for translation, formatting, etc."); }
    QString triggerWord() const override { return QStringLiteral("Trigger Word"); }
    QString triggerWordDesc() const override { return QStringLiteral("Say trigger word at end followed by command"); }
    QString triggerExamplesTitle() const override { return QStringLiteral("Examples (using trigger word \"%@\")"); }
    QString punctuation() const override { return QStringLiteral("Punctuation"); }
    QString punctuationDesc() const override { return QStringLiteral("Control punctuation style in polished output"); }
    QString punctuationFull() const override { return QStringLiteral("Full Punctuation"); }
    QString punctuationNoEnd() const override { return QStringLiteral("No End Punctuation"); }
    QString punctuationSpaces() const override { return QStringLiteral("Spaces Only"); }
    QString customStyleLimit() const override { return QStringLiteral("At most %d custom styles are kept. Delete one to create another."); }
    QString customStylesKeptAside() const override { return QStringLiteral("Only the first %d custom styles are shown here. The other %d were kept aside: they stay in %@, which is kept as a copy beside it, never overwritten, when the settings are next saved."); }
};

class EnglishPrefs final : public PrefsStrings {
public:
    QString title() const override { return QStringLiteral("Preferences"); }
    QString general() const override { return QStringLiteral("General"); }
    QString launchAtLogin() const override { return QStringLiteral("Launch at Login"); }
    QString launchAtLoginDesc() const override { return QStringLiteral("Start ORLUNE when you log in"); }
    QString soundFeedback() const override { return QStringLiteral("Sound Feedback"); }
    QString soundFeedbackDesc() const override { return QStringLiteral("Play sounds when recording starts/stops"); }
    QString language() const override { return QStringLiteral("Language"); }
    QString languageDesc() const override { return QStringLiteral("Select app interface language"); }
    QString permissions() const override { return QStringLiteral("Permissions"); }
    QString accessibility() const override { return QStringLiteral("Accessibility"); }
    QString accessibilityDesc() const override { return QStringLiteral("Listen for hotkeys and insert text"); }
    QString microphone() const override { return QStringLiteral("Microphone"); }
    QString microphoneDesc() const override { return QStringLiteral("Record voice for recognition"); }
    QString refreshStatus() const override { return QStringLiteral("Refresh Status"); }
    QString authorize() const override { return QStringLiteral("Authorize"); }
    QString hotkey() const override { return QStringLiteral("Hotkey"); }
    QString hotkeyTrigger() const override { return QStringLiteral("Trigger Hotkey"); }
    QString hotkeyDesc() const override { return QStringLiteral("Hold hotkey to speak, release to finish"); }
    QString hotkeyHint() const override { return QStringLiteral("Click button above to change hotkey"); }
    QString hotkeyRecording() const override { return QStringLiteral("Press new hotkey combination..."); }
    QString contactsHotwords() const override { return QStringLiteral("Contacts Hotwords"); }
    QString contactsHotwordsEnable() const override { return QStringLiteral("Enable Contacts Hotwords"); }
    QString contactsHotwordsDesc() const override { return QStringLiteral("Use contact names to improve recognition"); }
    QString authStatus() const override { return QStringLiteral("Authorization Status"); }
    QString hotwordsCount() const override { return QStringLiteral("hotwords"); }
    QString hotwordsCountOne() const override { return QStringLiteral("hotword"); }
    QString authorizeAccess() const override { return QStringLiteral("Authorize Access"); }
    QString openSettings() const override { return QStringLiteral("Open Settings"); }
    QString autoSend() const override { return QStringLiteral("Auto Send"); }
    QString autoSendEnable() const override { return QStringLiteral("Enable Auto Send"); }
    QString autoSendDesc() const override { return QStringLiteral("Auto send after text input, choose method per app"); }
    QString automationPermission() const override { return QStringLiteral("Automation Permission"); }
    QString automationPermissionDesc() const override { return QStringLiteral("Allow sending the Enter key to the window you dictated into"); }
    QString enabledApps() const override { return QStringLiteral("Enabled Apps"); }
    QString addApp() const override { return QStringLiteral("Add App"); }
    QString noAppsHint() const override { return QStringLiteral("No apps yet, click button above to add"); }
    QString checkUpdate() const override { return QStringLiteral("Check for Updates"); }
    QString currentVersion() const override { return QStringLiteral("Current Version"); }
    QString reset() const override { return QStringLiteral("Reset to Defaults"); }
    QString hidDevices() const override { return QStringLiteral("External Device Shortcuts"); }
    QString hidDevicesTitle() const override { return QStringLiteral("External Device Shortcuts"); }
    QString hidDevicesDesc() const override { return QStringLiteral("Map external keyboard keys as ORLUNE trigger"); }
    QString hidAddDevice() const override { return QStringLiteral("Add Device"); }
    QString hidDisconnected() const override { return QStringLiteral("Disconnected"); }
    QString hidPickerTitle() const override { return QStringLiteral("Select External Device"); }
    QString hidPickerHint() const override { return QStringLiteral("Press any key to identify a device. Click a device, then press the key to map."); }
    QString hidNoDevices() const override { return QStringLiteral("No external keyboards detected"); }
    QString hidPressKey() const override { return QStringLiteral("Press a key..."); }
    QString hidBluetoothNotSupported() const override { return QStringLiteral("Bluetooth input devices are not supported"); }
    QString hotkeyModeSingle() const override { return QStringLiteral("Single Key"); }
    QString hotkeyModeCombo() const override { return QStringLiteral("Combo Key"); }
    QString comboKeyHint() const override { return QStringLiteral("Configure combo hotkeys per skill on the Skills page"); }
    QString defaultComboKey() const override { return QStringLiteral("Default Recording Combo"); }
    QString defaultComboKeyDesc() const override { return QStringLiteral("Hold two keys to start recording (default polish), release to finish"); }
    QString compositorBindingDesc() const override { return QStringLiteral("This Wayland compositor does not pass the hotkey to ORLUNE. Add these lines to its configuration (sway: ~/.config/sway/config), change F9 to the key you want and reload it: holding the key dictates, and ORLUNE's windows never take the focus from the app you type into. Where the compositor sends presses only, bind the key to “--dictation toggle” instead: each press then starts or ends dictation."); }
    QString hotkeyTakenByDesktop() const override { return QStringLiteral("%@ is held by the desktop or another program (most desktops open the window menu with Alt+Space), so pressing it does not start dictation. Record another hotkey."); }
    QString updatesFromPackageManager() const override { return QStringLiteral("ORLUNE is updated by your system's package manager: look for updates there."); }
    QString contactsSource() const override { return QStringLiteral("Names are read from the vCard files (.vcf) in %@"); }
    QString hidMappingLimit() const override { return QStringLiteral("At most %d key mappings are kept. Remove one to map another device."); }
};

class EnglishCommon final : public CommonStrings {
public:
    QString cancel() const override { return QStringLiteral("Cancel"); }
    QString done() const override { return QStringLiteral("Done"); }
    QString save() const override { return QStringLiteral("Save"); }
    QString delete_() const override { return QStringLiteral("Delete"); }
    QString close() const override { return QStringLiteral("Close"); }
    QString ok() const override { return QStringLiteral("OK"); }
    QString custom() const override { return QStringLiteral("Custom"); }
    QString loading() const override { return QStringLiteral("Loading..."); }
    QString characterOne() const override { return QStringLiteral("character"); }
    QString clearSearch() const override { return QStringLiteral("Clear search"); }
    QString proxyRefused() const override { return QStringLiteral("The proxy server %@ did not let the connection through. Check the proxy setting (http_proxy, https_proxy) or the proxy itself."); }
    QString proxyNeedsSignIn() const override { return QStringLiteral("The proxy server %@ asks for a user name and password (407). Put them into the proxy setting, as http://user:password@host:port."); }
    QString characters() const override { return QStringLiteral("characters"); }
};

class EnglishAppPicker final : public AppPickerStrings {
public:
    QString title() const override { return QStringLiteral("Select App"); }
    QString noApps() const override { return QStringLiteral("No apps available to add"); }
};

class EnglishProfile final : public ProfileStrings {
public:
    QString standard() const override { return QStringLiteral("Standard"); }
    QString professional() const override { return QStringLiteral("Professional"); }
    QString casual() const override { return QStringLiteral("Casual"); }
    QString concise() const override { return QStringLiteral("Concise"); }
    QString creative() const override { return QStringLiteral("Creative"); }
    QString standardDesc() const override { return QStringLiteral("Remove filler words, fix grammar, keep meaning"); }
    QString professionalDesc() const override { return QStringLiteral("Formal writing, ideal for emails and reports"); }
    QString casualDesc() const override { return QStringLiteral("Keep it conversational, light social tone"); }
    QString conciseDesc() const override { return QStringLiteral("Compress and distill to the core"); }
    QString creativeDesc() const override { return QStringLiteral("Polish + embellish, add rhetoric"); }
};

class EnglishAuth final : public AuthStrings {
public:
    QString unknown() const override { return QStringLiteral("Unknown"); }
    QString notDetermined() const override { return QStringLiteral("Not Requested"); }
    QString authorized() const override { return QStringLiteral("Authorized"); }
    QString denied() const override { return QStringLiteral("Denied"); }
    QString restricted() const override { return QStringLiteral("Restricted"); }
    QString sessionExpiredTitle() const override { return QStringLiteral("Session Expired"); }
    QString sessionExpiredDesc() const override { return QStringLiteral("Please sign in again to continue"); }
    QString reLogin() const override { return QStringLiteral("Sign In Again"); }
    QString later() const override { return QStringLiteral("Later"); }
    QString loginRequired() const override { return QStringLiteral("Please Sign In"); }
    QString keyringLocked() const override { return QStringLiteral("The keyring is locked: unlock it (your login keyring's password) to use ORLUNE. You are still signed in."); }
    QString tokenUnusable() const override { return QStringLiteral("The stored sign-in cannot be sent to the server. Please sign in again to continue."); }
    QString errorUnauthorized() const override { return QStringLiteral("Authentication failed: %@"); }
    QString errorQuotaExceeded() const override { return QStringLiteral("Quota exceeded: %@"); }
    QString errorInvalidRequest() const override { return QStringLiteral("Invalid request: %@"); }
    QString errorServer() const override { return QStringLiteral("Server error [%@]: %@"); }
    QString errorNetwork() const override { return QStringLiteral("Network error: %@"); }
    QString errorTimeout() const override { return QStringLiteral("Request timed out"); }
};

class EnglishQuota final : public QuotaStrings {
public:
    QString monthlyQuota() const override { return QStringLiteral("Monthly Quota"); }
    QString characters() const override { return QStringLiteral("characters"); }
    QString characterOne() const override { return QStringLiteral("character"); }
    QString unlimited() const override { return QStringLiteral("Unlimited"); }
    QString resetPrefix() const override { return QStringLiteral("Resets in "); }
    QString resetSuffix() const override { return QStringLiteral(""); }
    QString daysUnit() const override { return QStringLiteral(" days"); }
    QString dayUnit() const override { return QStringLiteral(" day"); }
    QString hoursUnit() const override { return QStringLiteral(" hours"); }
    QString hourUnit() const override { return QStringLiteral(" hour"); }
    QString expired() const override { return QStringLiteral("Expired"); }
};

class EnglishIncubator final : public IncubatorStrings {
public:
    QString title() const override { return QStringLiteral("Incubator"); }
    QString subtitle() const override { return QStringLiteral("Nurture your Kestrin Twin"); }
    QString tapToCalibrate() const override { return QStringLiteral(">> NEW QUESTION. TAP TO CALIBRATE KESTRIN"); }
    QString statusLevel() const override { return QStringLiteral("Level"); }
    QString statusXP() const override { return QStringLiteral("Learning Progress"); }
    QString statusChallenges() const override { return QStringLiteral("Today's Calibrations"); }
    QString statusPersonality() const override { return QStringLiteral("Personality"); }
    QString statusNone() const override { return QStringLiteral("None"); }
    QStringList idleTextsLevel1to3() const override
    {
        return {QStringLiteral("...learning..."), QStringLiteral("feed me words"), QStringLiteral("o_O ?"), QStringLiteral("...hello?"), QStringLiteral("who am i?")};
    }
    QStringList idleTextsLevel4to6() const override
    {
        return {QStringLiteral("Typing too slow."), QStringLiteral("I saw a typo."), QStringLiteral("Bored."), QStringLiteral("Talk to me."), QStringLiteral("Are you still there?")};
    }
    QStringList idleTextsLevel7to9() const override
    {
        return {QStringLiteral("Almost there."), QStringLiteral("I know your style."), QStringLiteral("Ready."), QStringLiteral("We think alike."), QStringLiteral("Getting closer.")};
    }
    QStringList idleTextsLevel10() const override
    {
        return {QStringLiteral("I am you."), QStringLiteral("Ready whenever."), QStringLiteral("Let me talk for you."), QStringLiteral("We are one."), QStringLiteral("Your kestrin is complete.")};
    }
    QString coldStartGuide() const override { return QStringLiteral("Speak 2000 words to activate your Kestrin Twin"); }
    QString customAnswerButton() const override { return QStringLiteral("None of the above, I want to say my own"); }
    QString customAnswerPlaceholder() const override { return QStringLiteral("Type your thoughts..."); }
    QString customAnswerSubmit() const override { return QStringLiteral("Submit"); }
    QString profileUnreadableTitle() const override { return QStringLiteral("Your Kestrin Twin could not be read"); }
    QString profileUnreadableMsg() const override { return QStringLiteral("The persona profile could not be read, so your Kestrin Twin starts again from Lv.0. The old file is kept at %@ and is moved aside, never overwritten, at the next save."); }
};

class EnglishFloatingCard final : public FloatingCardStrings {
public:
    QString copy() const override { return QStringLiteral("Copy"); }
    QString hotkeyConflict() const override { return QStringLiteral("⚠️ This modifier key conflicts with a system shortcut and cannot auto-insert text. Please change the modifier key in Skills settings."); }
    QString notTyped() const override { return QStringLiteral("Not typed"); }
    QString notTypedDesc() const override { return QStringLiteral("The window you dictated into is no longer in front: the text was not typed."); }
    QString notTypedClipboardDesc() const override { return QStringLiteral("Something else was copied before the paste: the text was not typed."); }
    QString notTypedNotFetchedDesc() const override { return QStringLiteral("The window did not take the text within 3 s; a late paste there gets your clipboard."); }
    QString notTypedElsewhereDesc() const override { return QStringLiteral("The paste went elsewhere, which may have got your earlier clipboard."); }
    QString notTypedCopiedDesc() const override { return QStringLiteral("A copy came before the window took the text; it may have pasted that."); }
    QString notTypedKeyboardDesc() const override { return QStringLiteral("Another program held the keyboard: the text was not typed."); }
    QString notTypedStalledDesc() const override { return QStringLiteral("The clipboard did not answer in time for the paste: the text was not typed."); }
    QString notTypedKeysDesc() const override { return QStringLiteral("Keys were still held down when the text was to be pasted: the text was not typed."); }
    QString notRecorded() const override { return QStringLiteral("Not recorded"); }
    QString notRecordedEarlyReleaseDesc() const override { return QStringLiteral("The key was let go before recording could begin: nothing was recorded. Hold it a little longer."); }
    QString clipboardPartlyKept() const override { return QStringLiteral("Clipboard not fully kept"); }
    QString clipboardPartlyKeptDesc() const override { return QStringLiteral("The program you had copied from was too slow to hand over everything before the paste. Gone from your clipboard: %@."); }
    QString formatImage() const override { return QStringLiteral("image"); }
    QString formatFileList() const override { return QStringLiteral("file list"); }
    QString formatPlainText() const override { return QStringLiteral("plain text"); }
    QString formatListSeparator() const override { return QStringLiteral(", "); }
    QString dictationFailed() const override { return QStringLiteral("Dictation failed"); }
    QString speechConnectFailed() const override { return QStringLiteral("The speech service could not be reached."); }
    QString speechInterrupted() const override { return QStringLiteral("The speech service closed the connection before the end."); }
    QString speechNoFinal() const override { return QStringLiteral("The speech service sent no final result."); }
    QString speechServiceError() const override { return QStringLiteral("The speech service reported an error: %@"); }
    QString speechSignIn() const override { return QStringLiteral("Sign in to use the speech service."); }
    QString speechCredentialsFailed() const override { return QStringLiteral("The speech service's access key could not be fetched from the server: %@"); }
    QString speechCredentialsPending() const override { return QStringLiteral("The server had not yet sent the speech service's access key when recording stopped; nothing was recorded."); }
    QString speechMicrophone() const override { return QStringLiteral("The microphone did not start."); }
    QString speechNoModel() const override { return QStringLiteral("No on-device model is downloaded. Download one in Preferences, or switch to the cloud engine."); }
    QString speechModelNotPicked() const override { return QStringLiteral("The selected on-device model is not downloaded. Pick a downloaded model in Preferences, or download this one."); }
    QString speechNoEngine() const override { return QStringLiteral("This build cannot run on-device models. Switch to the cloud engine in Preferences."); }
    QString speechModelFailed() const override { return QStringLiteral("The on-device model could not be used: %@"); }
    QString speechTranscriptionFailed() const override
    {
        return QStringLiteral("The on-device engine could not transcribe this recording: %@");
    }
};

class EnglishBanner final : public BannerStrings {
public:
    QString permissionTitle() const override { return QStringLiteral("Permissions Required"); }
    QString permissionMissing() const override { return QStringLiteral("Missing permissions"); }
    QString grantAccessibility() const override { return QStringLiteral("Grant Accessibility"); }
    QString grantMicrophone() const override { return QStringLiteral("Grant Microphone"); }
};

class EnglishSkill final : public SkillStrings {
public:
    QString title() const override { return QStringLiteral("Skills"); }
    QString subtitle() const override { return QStringLiteral("Manage your AI skills"); }
    QString addSkill() const override { return QStringLiteral("Add Skill"); }
    QString editSkill() const override { return QStringLiteral("Edit Skill"); }
    QString keyConflict() const override { return QStringLiteral("Key Conflict"); }
    QString unboundKey() const override { return QStringLiteral("Unbound"); }
    QString pressKey() const override { return QStringLiteral("Press a modifier key..."); }
    QString skillName() const override { return QStringLiteral("Skill Name"); }
    QString skillDescription() const override { return QStringLiteral("Description"); }
    QString builtin() const override { return QStringLiteral("Built-in"); }
    QString custom() const override { return QStringLiteral("Custom"); }
    QString confirmDelete() const override { return QStringLiteral("Confirm Delete"); }
    QString confirmDeleteMsg() const override { return QStringLiteral("This cannot be undone. Delete this skill?"); }
    QString createSkill() const override { return QStringLiteral("Create Skill"); }
    QString namePlaceholder() const override { return QStringLiteral("e.g. Email Assistant"); }
    QString descPlaceholder() const override { return QStringLiteral("Describe what this skill does"); }
    QString skillColor() const override { return QStringLiteral("Skill Color"); }
    QString translateLanguage() const override { return QStringLiteral("Translation Language"); }
    QString sourceLang() const override { return QStringLiteral("Source"); }
    QString targetLang() const override { return QStringLiteral("Target"); }
    QString autoDetect() const override { return QStringLiteral("Auto Detect"); }
    QString hexPlaceholder() const override { return QStringLiteral("#RRGGBB"); }
    QString generatingPrompt() const override { return QStringLiteral("Generating instructions…"); }
    QString skillInstruction() const override { return QStringLiteral("Instruction"); }
    QString instructionPlaceholder() const override { return QStringLiteral("Describe what this Skill should do. AI will generate the full execution prompt."); }
    QString hotkeyConflictNote() const override { return QStringLiteral("These keys are shortcuts in many desktop applications and terminals and may prevent auto-insert when bound: F (find), B (bold), D (delete or bookmark), W (close), A (select all), E (line end in terminals), H (backspace in terminals), K (delete to line end in terminals), N (new window), P (print)"); }
    QString emojiInputHint() const override { return QStringLiteral("Type or paste emoji"); }
    QString openEmojiPanel() const override { return QStringLiteral("Open system emoji panel"); }
    QString builtinKestrinCommandName() const override { return QStringLiteral("Kestrin Command"); }
    QString builtinKestrinCommandDesc() const override { return QStringLiteral("Universal AI assistant. Generate content from voice commands — writing, coding, calculations, translation, summaries, and more."); }
    QString builtinKestrinTwinName() const override { return QStringLiteral("Kestrin Twin"); }
    QString builtinKestrinTwinDesc() const override { return QStringLiteral("Reply in your voice and style. Based on your personality profile, it mimics how you express yourself."); }
    QString builtinMemoName() const override { return QStringLiteral("Quick Memo"); }
    QString builtinMemoDesc() const override { return QStringLiteral("Turn voice into structured notes. Great for meetings, ideas, and to-do lists."); }
    QString builtinTranslateName() const override { return QStringLiteral("Translate"); }
    QString builtinTranslateDesc() const override { return QStringLiteral("Voice translation assistant. Translate spoken content into the target language with auto source detection."); }
    QString langChinese() const override { return QStringLiteral("Chinese"); }
    QString langEnglish() const override { return QStringLiteral("English"); }
    QString langJapanese() const override { return QStringLiteral("Japanese"); }
    QString langKorean() const override { return QStringLiteral("Korean"); }
    QString langFrench() const override { return QStringLiteral("French"); }
    QString langGerman() const override { return QStringLiteral("German"); }
    QString langSpanish() const override { return QStringLiteral("Spanish"); }
    QString langRussian() const override { return QStringLiteral("Russian"); }
    QString comboKeyRecord() const override { return QStringLiteral("Recording..."); }
    QString comboKeyConflict() const override { return QStringLiteral("Combo Key Conflict"); }
    QString comboKeyClear() const override { return QStringLiteral("Clear Combo Key"); }
    QString comboKeyEmpty() const override { return QStringLiteral("Not Set"); }
    QString comboKeyPlus() const override { return QStringLiteral("+"); }
    QString promptTooLarge() const override { return QStringLiteral("With its values filled in, this skill's prompt is over %1 characters, so it cannot run. Shorten the prompt or the values in its config."); }
};

class EnglishEndpoint final : public EndpointStrings {
public:
    QString title() const override { return QStringLiteral("AI Endpoint"); }
    QString desc() const override { return QStringLiteral("When you are not signed in, polish, skills and the persona ask this chat-completions server (llama.cpp's server, Ollama, vLLM or a hosted provider)."); }
    QString baseUrl() const override { return QStringLiteral("Base URL"); }
    QString baseUrlPlaceholder() const override { return QStringLiteral("http://127.0.0.1:8080/v1"); }
    QString model() const override { return QStringLiteral("Model"); }
    QString modelPlaceholder() const override { return QStringLiteral("Model name, e.g. qwen2.5:7b"); }
    QString key() const override { return QStringLiteral("Key (optional)"); }
    QString keyPlaceholder() const override { return QStringLiteral("Kept in the keyring, never in the settings file"); }
    QString keyStored() const override { return QStringLiteral("A key is stored in the keyring"); }
    QString save() const override { return QStringLiteral("Save"); }
    QString removeKey() const override { return QStringLiteral("Remove Key"); }
    QString saved() const override { return QStringLiteral("Saved"); }
    QString keySaveFailed() const override { return QStringLiteral("The key could not be stored in the keyring; nothing was saved"); }
    QString badUrl() const override { return QStringLiteral("The base URL must be an http or https address"); }
    QString modelMissing() const override { return QStringLiteral("Name the model the endpoint should run"); }
    QString signedInNote() const override { return QStringLiteral("You are signed in: the product server answers. This endpoint is used once you sign out."); }
    QString errorUnauthorized() const override { return QStringLiteral("The AI endpoint at %@ answered %@: check the key"); }
    QString errorNotFound() const override { return QStringLiteral("The AI endpoint at %@ answered 404: check the base URL and the model name “%@”"); }
    QString errorBusy() const override { return QStringLiteral("The AI endpoint at %@ answered 429: it is busy, try again shortly"); }
    QString errorStatus() const override { return QStringLiteral("The AI endpoint at %@ answered %@"); }
    QString errorUnreachable() const override { return QStringLiteral("The AI endpoint at %@ could not be reached: %@"); }
    QString errorTimeout() const override { return QStringLiteral("The AI endpoint at %@ did not answer in time"); }
    QString errorTooLarge() const override { return QStringLiteral("The AI endpoint at %@ sent a reply larger than %@ kB"); }
    QString errorNotJson() const override { return QStringLiteral("The AI endpoint at %@ sent a reply that is not chat-completions JSON"); }
    QString errorNoContent() const override { return QStringLiteral("The AI endpoint at %@ sent a reply with no text"); }
    QString errorRedirected() const override { return QStringLiteral("The AI endpoint at %@ redirected to another address, which is not followed"); }
    QString errorKeyOverHttp() const override { return QStringLiteral("The key is not sent to %@ over plain http: use https, or a server on this computer"); }
    QString errorBadUrl() const override { return QStringLiteral("The AI endpoint's base URL is not an http or https address"); }
    QString polishNeedsEndpoint() const override { return QStringLiteral("Polish needs an AI endpoint or an account: name one in Preferences, or sign in"); }
    QString skillsNeedEndpoint() const override { return QStringLiteral("Skills need an AI endpoint or an account: name one in Preferences, or sign in"); }
    QString polishOff() const override { return QStringLiteral("Polish is off: it needs an AI endpoint or an account. Name an endpoint under Preferences, AI Endpoint, or sign in. The recognised text is typed as it is."); }
};

class EnglishRemoteAsr final : public RemoteAsrStrings {
public:
    QString title() const override { return QStringLiteral("Speech Server"); }
    QString desc() const override { return QStringLiteral("Recognise dictation on a server you name that speaks the OpenAI transcription protocol (whisper.cpp's whisper-server, faster-whisper servers, vLLM, hosted providers), for a computer too slow for a good on-device model."); }
    QString useLabel() const override { return QStringLiteral("Use this server for dictation"); }
    QString useSubtitle() const override { return QStringLiteral("Each dictation is recorded whole and sent when you release the key"); }
    QString baseUrlPlaceholder() const override { return QStringLiteral("http://127.0.0.1:8080/v1"); }
    QString modelPlaceholder() const override { return QStringLiteral("Model name, e.g. whisper-1"); }
    QString test() const override { return QStringLiteral("Test"); }
    QString testing() const override { return QStringLiteral("Sending a second of silence…"); }
    QString testAnswered() const override { return QStringLiteral("The server answered: “%@”"); }
    QString testNoWords() const override { return QStringLiteral("The server answered and heard no words in a second of silence"); }
    QString privacyThere() const override { return QStringLiteral("The audio of each dictation goes to %@ and nowhere else"); }
    QString privacyWouldGo() const override { return QStringLiteral("While this is on, the audio of each dictation goes to %@ and nowhere else"); }
    QString privacyUnnamed() const override { return QStringLiteral("While this is on, the audio of each dictation goes to the server named here"); }
    QString needsServer() const override { return QStringLiteral("Name and save a server and its model first"); }
    QString errorBadUrl() const override { return QStringLiteral("The speech server's base URL is not an http or https address"); }
    QString errorPlainHttp() const override { return QStringLiteral("The audio is not sent to %@ over plain http, where it would cross the network in the clear: use https, or a server on this computer"); }
    QString errorNoModel() const override { return QStringLiteral("Name the model the speech server should run"); }
    QString errorUnreachable() const override { return QStringLiteral("The speech server at %@ could not be reached: %@"); }
    QString errorTimeout() const override { return QStringLiteral("The speech server at %@ stopped answering"); }
    QString errorUnauthorized() const override { return QStringLiteral("The speech server at %@ answered %@: check the key"); }
    QString errorTooLong() const override { return QStringLiteral("The speech server at %@ answered 413: the recording is too long for this server"); }
    QString errorBusy() const override { return QStringLiteral("The speech server at %@ answered 429: the server is busy, try again shortly"); }
    QString errorStatus() const override { return QStringLiteral("The speech server at %@ answered %@"); }
    QString errorTooLarge() const override { return QStringLiteral("The speech server at %@ sent a reply larger than %@ kB"); }
    QString errorNotJson() const override { return QStringLiteral("The speech server at %@ sent a reply that is not transcription JSON"); }
    QString errorNoText() const override { return QStringLiteral("The speech server at %@ sent a reply with no text"); }
    QString errorRedirected() const override { return QStringLiteral("The speech server at %@ redirected to another address, which is not followed"); }
};

class EnglishMenuBar final : public MenuBarStrings {
public:
    QString hotkeyPrefix() const override { return QStringLiteral("Hotkey: "); }
    QString hotkeyUnavailable() const override { return QStringLiteral(" (unavailable)"); }
    QString openDashboard() const override { return QStringLiteral("Open Dashboard"); }
    QString checkUpdate() const override { return QStringLiteral("Check for Updates..."); }
    QString accessibilityPerm() const override { return QStringLiteral("Accessibility Permission"); }
    QString accessibilityPermClick() const override { return QStringLiteral("Accessibility Permission (Click to Enable)"); }
    QString micPerm() const override { return QStringLiteral("Microphone Permission"); }
    QString micPermClick() const override { return QStringLiteral("Microphone Permission (Click to Enable)"); }
    QString waylandKeysLimited() const override { return QStringLiteral("Wayland: hotkey and paste work only in X11 apps"); }
    QString quit() const override { return QStringLiteral("Quit"); }
};

class EnglishOverlay final : public OverlayStrings {
public:
    QString thinking() const override { return QStringLiteral("Thinking..."); }
    QString listening() const override { return QStringLiteral("Listening..."); }
    QString listeningPlaceholder() const override { return QStringLiteral("__listening__"); }
    QString badgePolished() const override { return QStringLiteral("Polished"); }
    QString badgeTranslated() const override { return QStringLiteral("Translated"); }
    QString badgeSaved() const override { return QStringLiteral("Saved"); }
    QString defaultSkillName() const override { return QStringLiteral("Polish"); }
};

class EnglishAIPolishExamples final : public AIPolishExamplesStrings {
public:
    QString inSentenceInput1() const override { return QStringLiteral("I saw a puppy today add a puppy emoji and I wanted to pet it but it ran away crying face"); }
    QString inSentenceOutput1() const override { return QStringLiteral("I saw a puppy today 🐶 and I wanted to pet it but it ran away 😭"); }
    QString inSentenceInput2() const override { return QStringLiteral("password is capital A lowercase b number 1 number 2 at sign"); }
    QString inSentenceOutput2() const override { return QStringLiteral("Ab12@"); }
    QString inSentenceInput3() const override { return QStringLiteral("first we need a meeting new line second prepare materials new line third notify clients"); }
    QString inSentenceOutput3() const override { return QStringLiteral("First we need a meeting\nSecond prepare materials\nThird notify clients"); }
    QString triggerInput1() const override { return QStringLiteral("review Q3 report, update website copy, invoice Vexmoor, schedule design team 1-on-1 %@ make a to-do list"); }
    QString triggerOutput1() const override { return QStringLiteral("- [ ] Review Q3 report\n- [ ] Update website copy\n- [ ] Invoice Vexmoor Corp\n- [ ] Schedule design team 1-on-1"); }
    QString triggerInput2() const override { return QStringLiteral("hey this deadline isn't gonna work for us %@ recipient is my VP, keep it professional"); }
    QString triggerOutput2() const override { return QStringLiteral("Hi Dorvel, I wanted to flag a concern regarding the current timeline. Given the scope, it may be worth discussing an adjusted deadline to ensure quality."); }
    QString triggerInput3() const override { return QStringLiteral("this plan has issues %@ recipient is a senior government official, make it diplomatic"); }
    QString triggerOutput3() const override { return QStringLiteral("Regarding this matter, after comprehensive evaluation, there are indeed some practical challenges at the implementation level that may require further deliberation."); }
};

class EnglishSkillContext final : public SkillContextStrings {
public:
    QString profileHeader() const override { return QStringLiteral("User Personality Profile"); }
    QString profileLevel() const override { return QStringLiteral("Level"); }
    QString profileFullText() const override { return QStringLiteral("Full Profile"); }
    QString noCalibrationRecords() const override { return QStringLiteral("No calibration records"); }
    QString customAnswer() const override { return QStringLiteral("Custom"); }
    QString optionPrefix() const override { return QStringLiteral("Option "); }
    QString noNewCorpus() const override { return QStringLiteral("No new corpus"); }
};

class EnglishMemoSync final : public MemoSyncStrings {
public:
    QString title() const override { return QStringLiteral("Note Sync"); }
    QString subtitle() const override { return QStringLiteral("Auto-sync Quick Memo to note apps"); }
    QString enableSync() const override { return QStringLiteral("Enable Sync"); }
    QString obsidian() const override { return QStringLiteral("Obsidian"); }
    QString appleNotes() const override { return QStringLiteral("Apple Notes"); }
    QString notion() const override { return QStringLiteral("Notion"); }
    QString bear() const override { return QStringLiteral("Bear"); }
    QString perNote() const override { return QStringLiteral("Per Note"); }
    QString perDay() const override { return QStringLiteral("Per Day"); }
    QString perWeek() const override { return QStringLiteral("Per Week"); }
    QString groupingMode() const override { return QStringLiteral("Grouping Mode"); }
    QString titleTemplate() const override { return QStringLiteral("Title Template"); }
    QString titleTemplatePlaceholder() const override { return QStringLiteral("e.g. ORLUNE Memo {date}"); }
    QString templateVariables() const override { return QStringLiteral("Variables: {date}  {time}  {year}  {weekNumber}"); }
    QString templateExample() const override { return QStringLiteral("Example: ORLUNE Memo {date} → ORLUNE Memo 2026-02-20"); }
    QString vaultPath() const override { return QStringLiteral("Vault Directory"); }
    QString selectVault() const override { return QStringLiteral("Select Directory"); }
    QString folderName() const override { return QStringLiteral("Folder Name"); }
    QString databaseId() const override { return QStringLiteral("Database ID"); }
    QString defaultTag() const override { return QStringLiteral("Default Tag"); }
    QString token() const override { return QStringLiteral("Token"); }
    QString testConnection() const override { return QStringLiteral("Test Connection"); }
    QString connected() const override { return QStringLiteral("Connected"); }
    QString disconnected() const override { return QStringLiteral("Disconnected"); }
    QString linkOpenerMissing() const override { return QStringLiteral("%1 is missing: links to Bear cannot be opened"); }
    QString testing() const override { return QStringLiteral("Testing..."); }
    QString synced() const override { return QStringLiteral("Synced"); }
    QString syncFailed() const override { return QStringLiteral("Sync Failed"); }
    QString syncSuccess() const override { return QStringLiteral("Sync Success"); }
    QString notionSetupTitle() const override { return QStringLiteral("Notion Setup Wizard"); }
    QString notionStep1() const override { return QStringLiteral("Open Notion Developer Portal"); }
    QString notionStep2() const override { return QStringLiteral("Create Internal Integration"); }
    QString notionStep3() const override { return QStringLiteral("Copy Integration Token"); }
    QString notionStep4() const override { return QStringLiteral("Paste Token below"); }
    QString notionStep5() const override { return QStringLiteral("Select target database"); }
    QString openNotionPortal() const override { return QStringLiteral("Open Notion Developer Portal"); }
};

class EnglishWhisper final : public WhisperStrings {
public:
    QString whisperSectionTitle() const override { return QStringLiteral("Speech Recognition"); }
    QString whisperModelLabel() const override { return QStringLiteral("Model"); }
    QString whisperLanguageLabel() const override { return QStringLiteral("Language"); }
    QString whisperLanguageAuto() const override { return QStringLiteral("Auto Detect"); }
    QString whisperTemperatureLabel() const override { return QStringLiteral("Accuracy"); }
    QString whisperDownload() const override { return QStringLiteral("Download"); }
    QString whisperCancelDownload() const override { return QStringLiteral("Cancel"); }
    QString whisperDownloaded() const override { return QStringLiteral("Downloaded"); }
    QString whisperDownloadError() const override { return QStringLiteral("Download Failed"); }
    QString whisperDiskFull() const override { return QStringLiteral("Disk Full"); }
    QString whisperChecking() const override { return QStringLiteral("Checking…"); }
    QString whisperNotPublishedFile() const override { return QStringLiteral("Not the Published File"); }
    QString whisperNoModelWarning() const override { return QStringLiteral("Please download a Whisper model first"); }
    QString whisperPickDownloadedModel() const override { return QStringLiteral("The selected model is not downloaded: pick a downloaded model, or download this one"); }
    QString whisperOwnFile() const override { return QStringLiteral("Your own file"); }
    QString whisperOwnFileInUse() const override { return QStringLiteral("Your own file, in use"); }
    QString whisperModelRefused() const override { return QStringLiteral("Could not be loaded"); }
    QString whisperReplaceOwnFileTitle() const override { return QStringLiteral("Replace your own file?"); }
    QString whisperReplaceOwnFileMessage() const override { return QStringLiteral("%@ in this model's folder is not the published file. Downloading puts the published model in its place and deletes your file."); }
    QString whisperReplace() const override { return QStringLiteral("Replace"); }
    QString whisperAppleSiliconTip() const override { return QStringLiteral("Local recognition runs on the processor and can be slow on older computers."); }
    QString whisperBatchModeTip() const override { return QStringLiteral("Local mode does not support streaming — recognition starts after you release the key"); }
    QString whisperModelLoading() const override { return QStringLiteral("Loading model…"); }
    QString whisperModelReady() const override { return QStringLiteral("Model ready"); }
    QString whisperModelLoadFailed() const override { return QStringLiteral("Model load failed, please delete and re-download"); }
    QString whisperLocalToggleLabel() const override { return QStringLiteral("Local Speech Recognition"); }
    QString whisperLocalToggleSubtitle() const override { return QStringLiteral("Use on-device Whisper model — audio never leaves this computer"); }
    QString whisperCloudNeedsAccount() const override { return QStringLiteral("Cloud recognition needs an account: signed out, speech is recognised on this computer"); }
    QString whisperNoEngineNote() const override { return QStringLiteral("This build has no engine to run on-device models: models can be downloaded, but not used for recognition."); }
    QString whisperModelFileUnreadable() const override { return QStringLiteral("The model file cannot be read."); }
    QString whisperModelFileTruncated() const override { return QStringLiteral("The model file is incomplete: its download was cut short. Download the model again."); }
    QString whisperModelFileWrongKind() const override { return QStringLiteral("This file is not a Whisper model in the ggml format."); }
    QString whisperModelFileNoTensors() const override { return QStringLiteral("The model file holds no weights, only a header and a vocabulary. Download the model again."); }
    QString whisperModelFileF32Weights() const override { return QStringLiteral("The model stores its weights as 32-bit floats, which the on-device engine cannot run. Use a Whisper model in f16."); }
    QString whisperModelFileMissingToken() const override { return QStringLiteral("The model's vocabulary lacks the token %@ that the on-device engine needs."); }
    QString whisperModelFileUnsupportedType() const override { return QStringLiteral("The model is stored as %@, which the on-device engine cannot run. Use a Whisper model in f16."); }
    QString whisperModelFileDamaged() const override { return QStringLiteral("The model file is damaged. Delete it and download the model again."); }
};

class EnglishKeys final : public KeysStrings {
public:
    QString rightHand() const override { return QStringLiteral("Right %@"); }
};

class EnglishStrings final : public StringsTable {
public:
    const OnboardingStrings& onboarding() const override
    {
        static const EnglishOnboarding section;
        return section;
    }
    const AccountStrings& account() const override
    {
        static const EnglishAccount section;
        return section;
    }
    const NavStrings& nav() const override
    {
        static const EnglishNav section;
        return section;
    }
    const OverviewStrings& overview() const override
    {
        static const EnglishOverview section;
        return section;
    }
    const LibraryStrings& library() const override
    {
        static const EnglishLibrary section;
        return section;
    }
    const MemoStrings& memo() const override
    {
        static const EnglishMemo section;
        return section;
    }
    const AIPolishStrings& aiPolish() const override
    {
        static const EnglishAIPolish section;
        return section;
    }
    const PrefsStrings& prefs() const override
    {
        static const EnglishPrefs section;
        return section;
    }
    const CommonStrings& common() const override
    {
        static const EnglishCommon section;
        return section;
    }
    const AppPickerStrings& appPicker() const override
    {
        static const EnglishAppPicker section;
        return section;
    }
    const ProfileStrings& profile() const override
    {
        static const EnglishProfile section;
        return section;
    }
    const AuthStrings& auth() const override
    {
        static const EnglishAuth section;
        return section;
    }
    const QuotaStrings& quota() const override
    {
        static const EnglishQuota section;
        return section;
    }
    const IncubatorStrings& incubator() const override
    {
        static const EnglishIncubator section;
        return section;
    }
    const FloatingCardStrings& floatingCard() const override
    {
        static const EnglishFloatingCard section;
        return section;
    }
    const BannerStrings& banner() const override
    {
        static const EnglishBanner section;
        return section;
    }
    const SkillStrings& skill() const override
    {
        static const EnglishSkill section;
        return section;
    }
    const EndpointStrings& endpoint() const override
    {
        static const EnglishEndpoint section;
        return section;
    }
    const RemoteAsrStrings& remoteAsr() const override
    {
        static const EnglishRemoteAsr section;
        return section;
    }
    const MenuBarStrings& menuBar() const override
    {
        static const EnglishMenuBar section;
        return section;
    }
    const OverlayStrings& overlay() const override
    {
        static const EnglishOverlay section;
        return section;
    }
    const AIPolishExamplesStrings& aiPolishExamples() const override
    {
        static const EnglishAIPolishExamples section;
        return section;
    }
    const SkillContextStrings& skillContext() const override
    {
        static const EnglishSkillContext section;
        return section;
    }
    const MemoSyncStrings& memoSync() const override
    {
        static const EnglishMemoSync section;
        return section;
    }
    const WhisperStrings& whisper() const override
    {
        static const EnglishWhisper section;
        return section;
    }
    const KeysStrings& keys() const override
    {
        static const EnglishKeys section;
        return section;
    }
};
// clang-format on

}  // namespace

const StringsTable& englishStrings()
{
    static const EnglishStrings table;
    return table;
}

}  // namespace strings
