#pragma once

// The one list of interface-text keys. Both string tables implement every key listed here
// (each key is a pure virtual accessor of its section interface), so a text missing from one
// language fails to compile. The order of sections and keys is the order of the tables.
//
// ORLUNE_STRING_SECTIONS(S) calls S(Section, tableProperty) once per section.
// ORLUNE_STRING_KEYS_<Section>(TEXT, LIST) calls TEXT(key) for a text key and LIST(key) for a
// list key. The key "delete" of Common is spelt delete_ because delete is a C++ keyword.

// clang-format off
#define ORLUNE_STRING_SECTIONS(S) \
    S(Onboarding, onboarding) \
    S(Account, account) \
    S(Nav, nav) \
    S(Overview, overview) \
    S(Library, library) \
    S(Memo, memo) \
    S(AIPolish, aiPolish) \
    S(Prefs, prefs) \
    S(Common, common) \
    S(AppPicker, appPicker) \
    S(Profile, profile) \
    S(Auth, auth) \
    S(Quota, quota) \
    S(Incubator, incubator) \
    S(FloatingCard, floatingCard) \
    S(Banner, banner) \
    S(Skill, skill) \
    S(Endpoint, endpoint) \
    S(RemoteAsr, remoteAsr) \
    S(MenuBar, menuBar) \
    S(Overlay, overlay) \
    S(AIPolishExamples, aiPolishExamples) \
    S(SkillContext, skillContext) \
    S(MemoSync, memoSync) \
    S(Whisper, whisper) \
    S(Keys, keys)

#define ORLUNE_STRING_KEYS_Onboarding(TEXT, LIST) \
    TEXT(next) \
    TEXT(back) \
    TEXT(start) \
    TEXT(hotkeyTitle) \
    TEXT(hotkeyDesc) \
    TEXT(hotkeyRecording) \
    TEXT(hotkeyHint) \
    TEXT(hotkeyEscReserved) \
    TEXT(permTitle) \
    TEXT(permDesc) \
    TEXT(permAccessibility) \
    TEXT(permAccessibilityDesc) \
    TEXT(permMicrophone) \
    TEXT(permMicrophoneDesc) \
    TEXT(permWaylandNote) \
    TEXT(permCompositorBindingNote) \
    TEXT(authorize) \
    TEXT(waitingLogin) \
    TEXT(waitingLoginDesc) \
    TEXT(openInBrowser) \
    TEXT(useOnDevice) \
    TEXT(useOnDeviceDesc) \
    TEXT(modelTitle) \
    TEXT(modelDesc) \
    TEXT(modelUseFile) \
    TEXT(modelFileDialogTitle) \
    TEXT(modelLeft) \
    TEXT(modelReady) \
    TEXT(modelImportFailed) \
    TEXT(modelNoteTiny) \
    TEXT(modelNoteSmall) \
    TEXT(modelNoteMedium) \
    TEXT(modelNoteLargeTurbo) \
    TEXT(settingsUnreadableTitle) \
    TEXT(settingsUnreadableMsg)

#define ORLUNE_STRING_KEYS_Account(TEXT, LIST) \
    TEXT(title) \
    TEXT(welcomeTitle) \
    TEXT(welcomeDesc) \
    TEXT(login) \
    TEXT(signUp) \
    TEXT(deviceIdHint) \
    TEXT(modeLocalTitle) \
    TEXT(profile) \
    TEXT(loggedIn) \
    TEXT(logout) \
    TEXT(quota) \
    TEXT(plan) \
    TEXT(used) \
    TEXT(freePlan) \
    TEXT(proPlan) \
    TEXT(lifetimeVipPlan) \
    TEXT(lifetimeVipBadge) \
    TEXT(permanent) \
    TEXT(upgradePro) \
    TEXT(manageSubscription) \
    TEXT(expiresAt) \
    TEXT(activated) \
    TEXT(subscription) \
    TEXT(siteNotConfigured) \
    TEXT(siteInvalid) \
    TEXT(browserUnavailable) \
    TEXT(copyAddress) \
    TEXT(signInNotRestored) \
    TEXT(signInTimedOut) \
    TEXT(signInWaitingForKeyring)

#define ORLUNE_STRING_KEYS_Nav(TEXT, LIST) \
    TEXT(account) \
    TEXT(overview) \
    TEXT(incubator) \
    TEXT(skills) \
    TEXT(library) \
    TEXT(memo) \
    TEXT(aiPolish) \
    TEXT(preferences)

#define ORLUNE_STRING_KEYS_Overview(TEXT, LIST) \
    TEXT(title) \
    TEXT(subtitle) \
    TEXT(wordCount) \
    TEXT(today) \
    TEXT(chars) \
    TEXT(charsOne) \
    TEXT(total) \
    TEXT(timeSaved) \
    TEXT(energyRing) \
    TEXT(used) \
    TEXT(remaining) \
    TEXT(appDist) \
    TEXT(recentNotes) \
    TEXT(noNotes) \
    TEXT(apps) \
    TEXT(noData)

#define ORLUNE_STRING_KEYS_Library(TEXT, LIST) \
    TEXT(title) \
    TEXT(subtitle) \
    TEXT(search) \
    TEXT(searchPlaceholder) \
    TEXT(all) \
    TEXT(polish) \
    TEXT(translate) \
    TEXT(memo) \
    TEXT(recordCount) \
    TEXT(recordCountOne) \
    TEXT(unknownApp) \
    TEXT(copyBtn) \
    TEXT(copiedToast) \
    TEXT(selectRecord) \
    TEXT(categoryGeneral) \
    TEXT(emptySearchTitle) \
    TEXT(emptySearchMsg) \
    TEXT(searchingTitle) \
    TEXT(searchingMsg) \
    TEXT(emptyCategoryTitle) \
    TEXT(emptyCategoryMsg) \
    TEXT(emptyTitle) \
    TEXT(emptyMsg) \
    TEXT(seconds) \
    TEXT(minutes) \
    TEXT(minuteSeconds) \
    TEXT(exportPrefix) \
    TEXT(confirmDeleteTitle) \
    TEXT(confirmDeleteMsg) \
    TEXT(originalText) \
    TEXT(processedText) \
    TEXT(skillDeleted) \
    TEXT(storeReplacedTitle) \
    TEXT(storeReplacedMsg) \
    TEXT(storeSaveFailsTitle) \
    TEXT(storeSaveFailsMsg) \
    TEXT(storeNewerTitle) \
    TEXT(storeNewerMsg)

#define ORLUNE_STRING_KEYS_Memo(TEXT, LIST) \
    TEXT(title) \
    TEXT(empty) \
    TEXT(noteCount) \
    TEXT(noteCountOne) \
    TEXT(search) \
    TEXT(noMatch) \
    TEXT(emptyHint) \
    TEXT(emptyHintCombo) \
    TEXT(emptyHintNoKey) \
    TEXT(searchHint) \
    TEXT(editNote) \
    TEXT(createdAt) \
    TEXT(confirmDelete) \
    TEXT(confirmDeleteMsg) \
    TEXT(charCount)

#define ORLUNE_STRING_KEYS_AIPolish(TEXT, LIST) \
    TEXT(title) \
    TEXT(basicSettings) \
    TEXT(enable) \
    TEXT(enableDesc) \
    TEXT(styleSection) \
    TEXT(createCustomStyle) \
    TEXT(editCustomStyle) \
    TEXT(styleName) \
    TEXT(styleNamePlaceholder) \
    TEXT(promptLabel) \
    TEXT(appProfile) \
    TEXT(appProfileDesc) \
    TEXT(noAppProfile) \
    TEXT(smartCommands) \
    TEXT(inSentence) \
    TEXT(inSentenceDesc) \
    TEXT(examples) \
    TEXT(trigger) \
    TEXT(triggerDesc) \
    TEXT(triggerWord) \
    TEXT(triggerWordDesc) \
    TEXT(triggerExamplesTitle) \
    TEXT(punctuation) \
    TEXT(punctuationDesc) \
    TEXT(punctuationFull) \
    TEXT(punctuationNoEnd) \
    TEXT(punctuationSpaces) \
    TEXT(customStyleLimit) \
    TEXT(customStylesKeptAside)

#define ORLUNE_STRING_KEYS_Prefs(TEXT, LIST) \
    TEXT(title) \
    TEXT(general) \
    TEXT(launchAtLogin) \
    TEXT(launchAtLoginDesc) \
    TEXT(soundFeedback) \
    TEXT(soundFeedbackDesc) \
    TEXT(language) \
    TEXT(languageDesc) \
    TEXT(permissions) \
    TEXT(accessibility) \
    TEXT(accessibilityDesc) \
    TEXT(microphone) \
    TEXT(microphoneDesc) \
    TEXT(refreshStatus) \
    TEXT(authorize) \
    TEXT(hotkey) \
    TEXT(hotkeyTrigger) \
    TEXT(hotkeyDesc) \
    TEXT(hotkeyHint) \
    TEXT(hotkeyRecording) \
    TEXT(contactsHotwords) \
    TEXT(contactsHotwordsEnable) \
    TEXT(contactsHotwordsDesc) \
    TEXT(authStatus) \
    TEXT(hotwordsCount) \
    TEXT(hotwordsCountOne) \
    TEXT(authorizeAccess) \
    TEXT(openSettings) \
    TEXT(autoSend) \
    TEXT(autoSendEnable) \
    TEXT(autoSendDesc) \
    TEXT(automationPermission) \
    TEXT(automationPermissionDesc) \
    TEXT(enabledApps) \
    TEXT(addApp) \
    TEXT(noAppsHint) \
    TEXT(checkUpdate) \
    TEXT(currentVersion) \
    TEXT(reset) \
    TEXT(hidDevices) \
    TEXT(hidDevicesTitle) \
    TEXT(hidDevicesDesc) \
    TEXT(hidAddDevice) \
    TEXT(hidDisconnected) \
    TEXT(hidPickerTitle) \
    TEXT(hidPickerHint) \
    TEXT(hidNoDevices) \
    TEXT(hidPressKey) \
    TEXT(hidBluetoothNotSupported) \
    TEXT(hotkeyModeSingle) \
    TEXT(hotkeyModeCombo) \
    TEXT(comboKeyHint) \
    TEXT(defaultComboKey) \
    TEXT(defaultComboKeyDesc) \
    TEXT(hotkeyTakenByDesktop) \
    TEXT(compositorBindingDesc) \
    TEXT(updatesFromPackageManager) \
    TEXT(contactsSource) \
    TEXT(hidMappingLimit)

#define ORLUNE_STRING_KEYS_Common(TEXT, LIST) \
    TEXT(cancel) \
    TEXT(done) \
    TEXT(save) \
    TEXT(delete_) \
    TEXT(close) \
    TEXT(ok) \
    TEXT(custom) \
    TEXT(loading) \
    TEXT(characters) \
    TEXT(characterOne) \
    TEXT(clearSearch) \
    TEXT(proxyRefused) \
    TEXT(proxyNeedsSignIn)

#define ORLUNE_STRING_KEYS_AppPicker(TEXT, LIST) \
    TEXT(title) \
    TEXT(noApps)

#define ORLUNE_STRING_KEYS_Profile(TEXT, LIST) \
    TEXT(standard) \
    TEXT(professional) \
    TEXT(casual) \
    TEXT(concise) \
    TEXT(creative) \
    TEXT(standardDesc) \
    TEXT(professionalDesc) \
    TEXT(casualDesc) \
    TEXT(conciseDesc) \
    TEXT(creativeDesc)

#define ORLUNE_STRING_KEYS_Auth(TEXT, LIST) \
    TEXT(unknown) \
    TEXT(notDetermined) \
    TEXT(authorized) \
    TEXT(denied) \
    TEXT(restricted) \
    TEXT(sessionExpiredTitle) \
    TEXT(sessionExpiredDesc) \
    TEXT(reLogin) \
    TEXT(later) \
    TEXT(loginRequired) \
    TEXT(keyringLocked) \
    TEXT(tokenUnusable) \
    TEXT(errorUnauthorized) \
    TEXT(errorQuotaExceeded) \
    TEXT(errorInvalidRequest) \
    TEXT(errorServer) \
    TEXT(errorNetwork) \
    TEXT(errorTimeout)

#define ORLUNE_STRING_KEYS_Quota(TEXT, LIST) \
    TEXT(monthlyQuota) \
    TEXT(characters) \
    TEXT(characterOne) \
    TEXT(unlimited) \
    TEXT(resetPrefix) \
    TEXT(resetSuffix) \
    TEXT(daysUnit) \
    TEXT(dayUnit) \
    TEXT(hoursUnit) \
    TEXT(hourUnit) \
    TEXT(expired)

#define ORLUNE_STRING_KEYS_Incubator(TEXT, LIST) \
    TEXT(title) \
    TEXT(subtitle) \
    TEXT(tapToCalibrate) \
    TEXT(statusLevel) \
    TEXT(statusXP) \
    TEXT(statusChallenges) \
    TEXT(statusPersonality) \
    TEXT(statusNone) \
    LIST(idleTextsLevel1to3) \
    LIST(idleTextsLevel4to6) \
    LIST(idleTextsLevel7to9) \
    LIST(idleTextsLevel10) \
    TEXT(coldStartGuide) \
    TEXT(customAnswerButton) \
    TEXT(customAnswerPlaceholder) \
    TEXT(customAnswerSubmit) \
    TEXT(profileUnreadableTitle) \
    TEXT(profileUnreadableMsg)

#define ORLUNE_STRING_KEYS_FloatingCard(TEXT, LIST) \
    TEXT(copy) \
    TEXT(hotkeyConflict) \
    TEXT(notTyped) \
    TEXT(notTypedDesc) \
    TEXT(notTypedClipboardDesc) \
    TEXT(notTypedNotFetchedDesc) \
    TEXT(notTypedElsewhereDesc) \
    TEXT(notTypedCopiedDesc) \
    TEXT(notTypedKeyboardDesc) \
    TEXT(notTypedStalledDesc) \
    TEXT(notTypedKeysDesc) \
    TEXT(notRecorded) \
    TEXT(notRecordedEarlyReleaseDesc) \
    TEXT(clipboardPartlyKept) \
    TEXT(clipboardPartlyKeptDesc) \
    TEXT(formatImage) \
    TEXT(formatFileList) \
    TEXT(formatPlainText) \
    TEXT(formatListSeparator) \
    TEXT(dictationFailed) \
    TEXT(speechConnectFailed) \
    TEXT(speechInterrupted) \
    TEXT(speechNoFinal) \
    TEXT(speechServiceError) \
    TEXT(speechSignIn) \
    TEXT(speechCredentialsFailed) \
    TEXT(speechCredentialsPending) \
    TEXT(speechMicrophone) \
    TEXT(speechNoModel) \
    TEXT(speechModelNotPicked) \
    TEXT(speechNoEngine) \
    TEXT(speechModelFailed) \
    TEXT(speechTranscriptionFailed)

#define ORLUNE_STRING_KEYS_Banner(TEXT, LIST) \
    TEXT(permissionTitle) \
    TEXT(permissionMissing) \
    TEXT(grantAccessibility) \
    TEXT(grantMicrophone)

#define ORLUNE_STRING_KEYS_Skill(TEXT, LIST) \
    TEXT(title) \
    TEXT(subtitle) \
    TEXT(addSkill) \
    TEXT(editSkill) \
    TEXT(keyConflict) \
    TEXT(unboundKey) \
    TEXT(pressKey) \
    TEXT(skillName) \
    TEXT(skillDescription) \
    TEXT(builtin) \
    TEXT(custom) \
    TEXT(confirmDelete) \
    TEXT(confirmDeleteMsg) \
    TEXT(createSkill) \
    TEXT(namePlaceholder) \
    TEXT(descPlaceholder) \
    TEXT(skillColor) \
    TEXT(translateLanguage) \
    TEXT(sourceLang) \
    TEXT(targetLang) \
    TEXT(autoDetect) \
    TEXT(hexPlaceholder) \
    TEXT(generatingPrompt) \
    TEXT(skillInstruction) \
    TEXT(instructionPlaceholder) \
    TEXT(hotkeyConflictNote) \
    TEXT(emojiInputHint) \
    TEXT(openEmojiPanel) \
    TEXT(builtinKestrinCommandName) \
    TEXT(builtinKestrinCommandDesc) \
    TEXT(builtinKestrinTwinName) \
    TEXT(builtinKestrinTwinDesc) \
    TEXT(builtinMemoName) \
    TEXT(builtinMemoDesc) \
    TEXT(builtinTranslateName) \
    TEXT(builtinTranslateDesc) \
    TEXT(langChinese) \
    TEXT(langEnglish) \
    TEXT(langJapanese) \
    TEXT(langKorean) \
    TEXT(langFrench) \
    TEXT(langGerman) \
    TEXT(langSpanish) \
    TEXT(langRussian) \
    TEXT(comboKeyRecord) \
    TEXT(comboKeyConflict) \
    TEXT(comboKeyClear) \
    TEXT(comboKeyEmpty) \
    TEXT(comboKeyPlus) \
    TEXT(promptTooLarge)

#define ORLUNE_STRING_KEYS_Endpoint(TEXT, LIST) \
    TEXT(title) \
    TEXT(desc) \
    TEXT(baseUrl) \
    TEXT(baseUrlPlaceholder) \
    TEXT(model) \
    TEXT(modelPlaceholder) \
    TEXT(key) \
    TEXT(keyPlaceholder) \
    TEXT(keyStored) \
    TEXT(save) \
    TEXT(removeKey) \
    TEXT(saved) \
    TEXT(keySaveFailed) \
    TEXT(badUrl) \
    TEXT(modelMissing) \
    TEXT(signedInNote) \
    TEXT(errorUnauthorized) \
    TEXT(errorNotFound) \
    TEXT(errorBusy) \
    TEXT(errorStatus) \
    TEXT(errorUnreachable) \
    TEXT(errorTimeout) \
    TEXT(errorTooLarge) \
    TEXT(errorNotJson) \
    TEXT(errorNoContent) \
    TEXT(errorRedirected) \
    TEXT(errorKeyOverHttp) \
    TEXT(errorBadUrl) \
    TEXT(polishNeedsEndpoint) \
    TEXT(skillsNeedEndpoint) \
    TEXT(polishOff)

#define ORLUNE_STRING_KEYS_RemoteAsr(TEXT, LIST) \
    TEXT(title) \
    TEXT(desc) \
    TEXT(useLabel) \
    TEXT(useSubtitle) \
    TEXT(baseUrlPlaceholder) \
    TEXT(modelPlaceholder) \
    TEXT(test) \
    TEXT(testing) \
    TEXT(testAnswered) \
    TEXT(testNoWords) \
    TEXT(privacyThere) \
    TEXT(privacyWouldGo) \
    TEXT(privacyUnnamed) \
    TEXT(needsServer) \
    TEXT(errorBadUrl) \
    TEXT(errorPlainHttp) \
    TEXT(errorNoModel) \
    TEXT(errorUnreachable) \
    TEXT(errorTimeout) \
    TEXT(errorUnauthorized) \
    TEXT(errorTooLong) \
    TEXT(errorBusy) \
    TEXT(errorStatus) \
    TEXT(errorTooLarge) \
    TEXT(errorNotJson) \
    TEXT(errorNoText) \
    TEXT(errorRedirected)

#define ORLUNE_STRING_KEYS_MenuBar(TEXT, LIST) \
    TEXT(hotkeyPrefix) \
    TEXT(hotkeyUnavailable) \
    TEXT(openDashboard) \
    TEXT(checkUpdate) \
    TEXT(accessibilityPerm) \
    TEXT(accessibilityPermClick) \
    TEXT(micPerm) \
    TEXT(micPermClick) \
    TEXT(waylandKeysLimited) \
    TEXT(quit)

#define ORLUNE_STRING_KEYS_Overlay(TEXT, LIST) \
    TEXT(thinking) \
    TEXT(listening) \
    TEXT(listeningPlaceholder) \
    TEXT(badgePolished) \
    TEXT(badgeTranslated) \
    TEXT(badgeSaved) \
    TEXT(defaultSkillName)

#define ORLUNE_STRING_KEYS_AIPolishExamples(TEXT, LIST) \
    TEXT(inSentenceInput1) \
    TEXT(inSentenceOutput1) \
    TEXT(inSentenceInput2) \
    TEXT(inSentenceOutput2) \
    TEXT(inSentenceInput3) \
    TEXT(inSentenceOutput3) \
    TEXT(triggerInput1) \
    TEXT(triggerOutput1) \
    TEXT(triggerInput2) \
    TEXT(triggerOutput2) \
    TEXT(triggerInput3) \
    TEXT(triggerOutput3)

#define ORLUNE_STRING_KEYS_SkillContext(TEXT, LIST) \
    TEXT(profileHeader) \
    TEXT(profileLevel) \
    TEXT(profileFullText) \
    TEXT(noCalibrationRecords) \
    TEXT(customAnswer) \
    TEXT(optionPrefix) \
    TEXT(noNewCorpus)

#define ORLUNE_STRING_KEYS_MemoSync(TEXT, LIST) \
    TEXT(title) \
    TEXT(subtitle) \
    TEXT(enableSync) \
    TEXT(obsidian) \
    TEXT(appleNotes) \
    TEXT(notion) \
    TEXT(bear) \
    TEXT(perNote) \
    TEXT(perDay) \
    TEXT(perWeek) \
    TEXT(groupingMode) \
    TEXT(titleTemplate) \
    TEXT(titleTemplatePlaceholder) \
    TEXT(templateVariables) \
    TEXT(templateExample) \
    TEXT(vaultPath) \
    TEXT(selectVault) \
    TEXT(folderName) \
    TEXT(databaseId) \
    TEXT(defaultTag) \
    TEXT(token) \
    TEXT(testConnection) \
    TEXT(connected) \
    TEXT(disconnected) \
    TEXT(linkOpenerMissing) \
    TEXT(testing) \
    TEXT(synced) \
    TEXT(syncFailed) \
    TEXT(syncSuccess) \
    TEXT(notionSetupTitle) \
    TEXT(notionStep1) \
    TEXT(notionStep2) \
    TEXT(notionStep3) \
    TEXT(notionStep4) \
    TEXT(notionStep5) \
    TEXT(openNotionPortal)

#define ORLUNE_STRING_KEYS_Whisper(TEXT, LIST) \
    TEXT(whisperSectionTitle) \
    TEXT(whisperModelLabel) \
    TEXT(whisperLanguageLabel) \
    TEXT(whisperLanguageAuto) \
    TEXT(whisperTemperatureLabel) \
    TEXT(whisperDownload) \
    TEXT(whisperCancelDownload) \
    TEXT(whisperDownloaded) \
    TEXT(whisperDownloadError) \
    TEXT(whisperDiskFull) \
    TEXT(whisperChecking) \
    TEXT(whisperNotPublishedFile) \
    TEXT(whisperNoModelWarning) \
    TEXT(whisperPickDownloadedModel) \
    TEXT(whisperOwnFile) \
    TEXT(whisperOwnFileInUse) \
    TEXT(whisperModelRefused) \
    TEXT(whisperReplaceOwnFileTitle) \
    TEXT(whisperReplaceOwnFileMessage) \
    TEXT(whisperReplace) \
    TEXT(whisperAppleSiliconTip) \
    TEXT(whisperBatchModeTip) \
    TEXT(whisperModelLoading) \
    TEXT(whisperModelReady) \
    TEXT(whisperModelLoadFailed) \
    TEXT(whisperLocalToggleLabel) \
    TEXT(whisperLocalToggleSubtitle) \
    TEXT(whisperCloudNeedsAccount) \
    TEXT(whisperNoEngineNote) \
    TEXT(whisperModelFileUnreadable) \
    TEXT(whisperModelFileTruncated) \
    TEXT(whisperModelFileWrongKind) \
    TEXT(whisperModelFileNoTensors) \
    TEXT(whisperModelFileF32Weights) \
    TEXT(whisperModelFileMissingToken) \
    TEXT(whisperModelFileUnsupportedType) \
    TEXT(whisperModelFileDamaged)

// The names of keys that differ by language (strings/KeyNames.h).
#define ORLUNE_STRING_KEYS_Keys(TEXT, LIST) \
    TEXT(rightHand)

// clang-format on
