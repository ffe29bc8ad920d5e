// The skills page and the AI polish page offscreen: what they show for a state, and that their
// controls reach the view models. With ORLUNE_SHOT_DIR set, each case also saves a picture of
// the page (Chinese and English, light and dark) for a person to look at.
#include "TestEnv.h"

#include "ai/AIPolishViewModel.h"
#include "settings/AppSettings.h"
#include "core/AppPaths.h"
#include "core/SharedInstance.h"
#include "skills/SkillManager.h"
#include "skills/SkillRequestClient.h"
#include "strings/L.h"
#include "ui/dashboard/components/AppPickerSheet.h"
#include "ui/dashboard/components/ClampedLabel.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/EmojiPicker.h"
#include "ui/dashboard/components/SharedViews.h"
#include "ui/dashboard/pages/aiskills/AIPolishPage.h"
#include "ui/dashboard/pages/aiskills/ColorPickerRow.h"
#include "ui/dashboard/pages/aiskills/SkillCardView.h"
#include "ui/dashboard/pages/aiskills/SkillColor.h"
#include "ui/dashboard/pages/aiskills/SkillKeyCapture.h"
#include "ui/dashboard/pages/aiskills/SkillPage.h"
#include "ui/dashboard/pages/aiskills/SkillSheets.h"
#include "ui/dashboard/pages/aiskills/SkillViewModel.h"

#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

constexpr int kUiTimeoutMs = 3000;

void saveShot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    const QString lang = LocalizationManager::shared().currentLanguage() == AppLanguage::chinese ? "zh" : "en";
    const QString look = DS::isDark() ? "dark" : "light";
    w->grab().save(QStringLiteral("%1/%2-%3-%4.png").arg(dir, name, lang, look));
}

template <typename T>
T* findByName(QWidget* root, const QString& accessibleName)
{
    for (T* w : root->findChildren<T*>())
        if (w->accessibleName() == accessibleName && w->isVisibleTo(root))
            return w;
    return nullptr;
}


// The colour most of an area of the window's grab shows: what lies behind a widget there.
QColor colourBehind(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(most))
            most = it.key();
    return QColor(most);
}

QRect areaIn(QWidget* window, QWidget* w)
{
    return {w->mapTo(window, QPoint(0, 0)), w->size()};
}

// A control's symbol as drawn, thin strokes and all: its strongest pixel against the button's
// face (the colour most of the button shows). `image` is a grab of `window`.
struct DrawnContrast {
    qreal best = 1;
    QString face;
};
DrawnContrast drawnContrast(const QImage& image, QWidget* window, QWidget* button)
{
    const qreal r = image.devicePixelRatio();
    const QRect box(button->mapTo(window, QPoint(0, 0)) * r, button->size() * r);
    const QColor face = colourBehind(image, box);
    DrawnContrast drawn{1, face.name()};
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            drawn.best = std::max(drawn.best, DS::contrastRatio(QColor(image.pixel(x, y)), face));
    return drawn;
}
}  // namespace

class TestAISkillPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void skillPageSectionsAndCards();
    void createThroughTheSheet();
    void bindingMovesBetweenCardsAndShowsOnTheChip();
    void bannerAndDeleteConfirmation();
    void editSheetForTheTranslateSkill();
    void comboControlsInComboMode();
    void keyChipsNameKeysAsOnAPcKeyboard_data();
    void keyChipsNameKeysAsOnAPcKeyboard();
    void colorChooser_data();
    void colorChooser();
    void polishPageStylesAndEditor();
    void editorSaveFollowsALookSwitch();
    void polishPageAppsAndSmartCommands();
    void polishPageWithAFullStyleList();
    void stylesBeyondTheLimitAreToldOnThePage_data();
    void stylesBeyondTheLimitAreToldOnThePage();
    void skillCardIconsReadAtRest_data();
    void skillCardIconsReadAtRest();
    void polishStyleControlsReadAtRest_data();
    void polishStyleControlsReadAtRest();
    void longStyleNamesEndInAnEllipsis_data();
    void longStyleNamesEndInAnEllipsis();
    void promptOverTheBoundIsNamedOnItsCard_data();
    void promptOverTheBoundIsNamedOnItsCard();
    void informationTextReadableInBothLooks_data();
    void informationTextReadableInBothLooks();
    void shots_data();
    void shots();

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<SkillManager> m_manager;
    std::optional<ScopedShared<SkillManager>> m_managerShared;
};

void TestAISkillPages::init()
{
    m_env = std::make_unique<TestEnv>();
    m_env->localization().setCurrentLanguage(AppLanguage::english);
    m_manager = std::make_unique<SkillManager>();
    m_managerShared.emplace(*m_manager);
    m_manager->ensureBuiltinSkills();
    m_manager->loadAllSkills();
    AIPolishViewModel::setAppInfoProvider([](const QString& id) -> std::optional<AppInfo> {
        if (id == "org.example.Editor")
            return AppInfo{"Editor", QIcon()};
        return std::nullopt;
    });
}

void TestAISkillPages::cleanup()
{
    AIPolishViewModel::setAppInfoProvider(nullptr);
    DS::setAppearanceOverride(std::nullopt);
    m_managerShared.reset();
    m_manager.reset();
    m_env.reset();
}

void TestAISkillPages::skillPageSectionsAndCards()
{
    SkillPage page(*m_manager, SkillRequestClient::standard());
    page.resize(900, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QStringList ids;
    for (SkillCardView* c : page.cards())
        ids << c->skill().id;
    ids.sort();
    QCOMPARE(ids,
             (QStringList{"builtin-kestrin-command", "builtin-kestrin-twin", "builtin-memo", "builtin-translate"}));
    QVERIFY(page.builtinSection()->isVisible());
    QVERIFY(page.addCard()->isVisible());
    QVERIFY(page.addCard()->height() >= 120);
    QVERIFY(!page.errorBanner()->isVisible());

    // A change made elsewhere shows without a reload.
    SkillModel s;
    s.id = "ELSEWHERE";
    s.name = "Elsewhere";
    s.icon = "🧪";
    s.colorHex = "#FF2D55";
    QVERIFY(!m_manager->createSkill(s));
    QTRY_COMPARE_WITH_TIMEOUT(page.cards().size(), 5, kUiTimeoutMs);
    QCOMPARE(page.cards().last()->skill().name, QStringLiteral("Elsewhere"));
}

void TestAISkillPages::createThroughTheSheet()
{
    SkillPage page(*m_manager, SkillRequestClient::standard());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTest::mouseClick(page.addCard(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page.createSheet() && page.createSheet()->isVisible(), kUiTimeoutMs);
    SkillCreateSheet* sheet = page.createSheet();
    // Cancel and Save stand the default 8 px apart, as laid out on the sheet.
    QCOMPARE(sheet->saveButton()->geometry().left() - sheet->cancelButton()->geometry().right() - 1, 8);
    QVERIFY(!sheet->saveButton()->isEnabled());
    QTest::keyClicks(sheet->nameField(), "   ");
    QVERIFY(!sheet->saveButton()->isEnabled());
    QTest::keyClicks(sheet->nameField(), "Tidy");
    QVERIFY(sheet->saveButton()->isEnabled());
    QTest::keyClicks(sheet->descriptionField(), "Tidies text");
    // The icon through the shell's emoji picker: the popover keeps the emoji typed into it.
    QCOMPARE(sheet->iconButton()->selectedEmoji(), QString::fromUtf8("\u2728"));
    QTest::mouseClick(sheet->iconButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(sheet->iconButton()->isPickerShown(), kUiTimeoutMs);
    EmojiPickerPopover* popover = sheet->iconButton()->popover();
    popover->field()->setText(QString::fromUtf8("ab\U0001F9F9"));  // as pasted
    QTest::mouseClick(popover->saveButton(), Qt::LeftButton);
    QCOMPARE(page.viewModel()->newIcon(), QString::fromUtf8("\U0001F9F9"));
    // Shown once, the chooser leaves the colour in its stored form.
    QCOMPARE(page.viewModel()->newColorHex(), QStringLiteral("#5AC8FA"));
    QTest::mouseClick(sheet->colorRow()->swatches().at(2), Qt::LeftButton);
    QCOMPARE(page.viewModel()->newColorHex(), QStringLiteral("#FF9500"));
    QCOMPARE(sheet->colorRow()->hexInput(), QStringLiteral("#FF9500"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page.createSheet(), kUiTimeoutMs);
    const SkillModel made = page.viewModel()->customSkills().last();
    QCOMPARE(made.name, QStringLiteral("   Tidy").trimmed());
    QCOMPARE(made.description, QStringLiteral("Tidies text"));
    QCOMPARE(made.colorHex, QStringLiteral("#FF9500"));
    QCOMPARE(made.icon, QString::fromUtf8("\U0001F9F9"));
    QTRY_COMPARE_WITH_TIMEOUT(page.cards().last()->skill().id, made.id, kUiTimeoutMs);

    // Cancel closes the sheet and creates nothing.
    page.viewModel()->startCreate();
    QTRY_VERIFY_WITH_TIMEOUT(page.createSheet(), kUiTimeoutMs);
    QTest::keyClicks(page.createSheet()->nameField(), "Other");
    QTest::mouseClick(page.createSheet()->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page.createSheet(), kUiTimeoutMs);
    QCOMPARE(page.viewModel()->customSkills().size(), 1);
}

void TestAISkillPages::bindingMovesBetweenCardsAndShowsOnTheChip()
{
    SkillPage page(*m_manager, SkillRequestClient::standard());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    SkillCardView* twin = nullptr;
    SkillCardView* translate = nullptr;
    for (SkillCardView* c : page.cards()) {
        if (c->skill().id == "builtin-kestrin-twin")
            twin = c;
        if (c->skill().id == "builtin-translate")
            translate = c;
    }
    QVERIFY(twin && translate);
    QCOMPARE(twin->keyChipText(), L::Skill::unboundKey());
    page.viewModel()->startKeyBinding(twin->skill().id);
    QTRY_COMPARE_WITH_TIMEOUT(twin->keyChipText(), L::Skill::pressKey(), kUiTimeoutMs);
    page.viewModel()->startKeyBinding(translate->skill().id);
    QTRY_COMPARE_WITH_TIMEOUT(translate->keyChipText(), L::Skill::pressKey(), kUiTimeoutMs);
    QCOMPARE(twin->keyChipText(), L::Skill::unboundKey());
    QVERIFY(page.keyCapture()->isInstalled());
    QTest::keyClick(&page, Qt::Key_F5);
    QVERIFY(!page.keyCapture()->isInstalled());
    QTRY_COMPARE_WITH_TIMEOUT(translate->keyChipText(), QStringLiteral("F5"), kUiTimeoutMs);
    QCOMPARE(m_manager->skillForKeyCode(96)->id, QStringLiteral("builtin-translate"));
}

void TestAISkillPages::bannerAndDeleteConfirmation()
{
    SkillModel s;
    s.id = "MINE";
    s.name = "Mine";
    s.icon = "🧪";
    s.colorHex = "#FF2D55";
    QVERIFY(!m_manager->createSkill(s));
    SkillPage page(*m_manager, SkillRequestClient::standard());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    page.viewModel()->startKeyBinding("MINE");
    page.viewModel()->completeKeyBinding(56, "⇧", true);  // the memo skill's key
    QTRY_VERIFY_WITH_TIMEOUT(page.errorBanner()->isVisible(), kUiTimeoutMs);
    auto* close = page.errorBanner()->findChild<DSButton*>();
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page.errorBanner()->isVisible(), kUiTimeoutMs);

    page.viewModel()->confirmDelete("MINE");
    QTRY_VERIFY_WITH_TIMEOUT(page.deleteConfirmation(), kUiTimeoutMs);
    QPushButton* del = nullptr;
    for (QAbstractButton* b : page.deleteConfirmation()->buttons())
        if (b->text() == L::Common::delete_())
            del = qobject_cast<QPushButton*>(b);
    QVERIFY(del);
    del->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->skill("MINE"), kUiTimeoutMs);
    QVERIFY(!page.viewModel()->showDeleteConfirm());
    QTRY_COMPARE_WITH_TIMEOUT(page.cards().size(), 4, kUiTimeoutMs);
}

void TestAISkillPages::editSheetForTheTranslateSkill()
{
    SkillPage page(*m_manager, SkillRequestClient::standard());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const SkillModel before = *m_manager->skill("builtin-translate");
    page.viewModel()->startEdit(before);
    QTRY_VERIFY_WITH_TIMEOUT(page.editSheet() && page.editSheet()->isVisible(), kUiTimeoutMs);
    SkillEditSheet* sheet = page.editSheet();
    QVERIFY(sheet->isTranslateSkill());
    // The description is shown from its first characters, however long.
    QVERIFY(sheet->descriptionField()->text().size() > 0);
    QCOMPARE(sheet->descriptionField()->cursorPosition(), 0);
    QVERIFY(sheet->descriptionField()->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() <
            sheet->descriptionField()->width() / 4);
    QVERIFY(!sheet->nameField()->isEnabled());
    QVERIFY(!sheet->instructionField()->isVisibleTo(sheet));
    QVERIFY(sheet->sourcePicker()->isVisibleTo(sheet));
    const bool hadTarget = before.config.contains("target_language");
    if (!hadTarget)
        QCOMPARE(sheet->targetPicker()->currentText(), L::Skill::langEnglish());

    // A pick stores the fixed Chinese name, in either interface language.
    const int japanese = sheet->targetPicker()->findData(QStringLiteral("日文"));
    sheet->targetPicker()->setCurrentIndex(japanese);
    Q_EMIT sheet->targetPicker()->activated(japanese);
    QCOMPARE(page.viewModel()->editingSkill()->config.value("target_language"), QStringLiteral("日文"));
    // Cancel leaves the stored skill as it was.
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page.editSheet(), kUiTimeoutMs);
    QCOMPARE(m_manager->skill("builtin-translate")->config, before.config);

    page.viewModel()->startEdit(before);
    QTRY_VERIFY_WITH_TIMEOUT(page.editSheet(), kUiTimeoutMs);
    const int german = page.editSheet()->targetPicker()->findData(QStringLiteral("德文"));
    Q_EMIT page.editSheet()->targetPicker()->activated(german);
    QTest::mouseClick(page.editSheet()->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page.editSheet(), kUiTimeoutMs);
    QCOMPARE(m_manager->skill("builtin-translate")->config.value("target_language"), QStringLiteral("德文"));
    QCOMPARE(m_manager->skill("builtin-translate")->config.contains("source_language"),
             before.config.contains("source_language"));

    // A value outside the table selects no row.
    SkillModel odd = *m_manager->skill("builtin-translate");
    odd.config.insert("target_language", "English");
    page.viewModel()->startEdit(odd);
    QTRY_VERIFY_WITH_TIMEOUT(page.editSheet(), kUiTimeoutMs);
    QCOMPARE(page.editSheet()->targetPicker()->currentIndex(), -1);
    page.viewModel()->cancelEdit();
}

void TestAISkillPages::comboControlsInComboMode()
{
    m_env->settings().setHotkeyMode(HotkeyMode::comboKey);
    QVERIFY(!m_manager->rebindComboKey("builtin-memo", ComboHotkey{59, 40}));
    SkillPage page(*m_manager, SkillRequestClient::standard());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    SkillCardView* memo = nullptr;
    for (SkillCardView* c : page.cards())
        if (c->skill().id == "builtin-memo")
            memo = c;
    QVERIFY(memo);
    QCOMPARE(memo->comboBoxTexts(), (QStringList{"Ctrl", "K"}));
    page.viewModel()->startComboKeyBinding("builtin-memo");
    QTRY_COMPARE_WITH_TIMEOUT(memo->comboBoxTexts(), (QStringList{L::Skill::comboKeyRecord(), "K"}), kUiTimeoutMs);
    QTest::keyClick(&page, Qt::Key_J);
    QTRY_COMPARE_WITH_TIMEOUT(memo->comboBoxTexts(), (QStringList{"J", L::Skill::comboKeyRecord()}), kUiTimeoutMs);
    QTest::keyClick(&page, Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(memo->comboBoxTexts(), (QStringList{"Ctrl", "K"}), kUiTimeoutMs);
    QCOMPARE(*m_manager->skill("builtin-memo")->comboHotkey, (ComboHotkey{59, 40}));
}

void TestAISkillPages::keyChipsNameKeysAsOnAPcKeyboard_data()
{
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("skillId");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<QString>("stored");  // the label the binding keeps
    QTest::addColumn<QString>("chip");
    QTest::newRow("memo: Shift") << AppLanguage::english << "builtin-memo" << 56 << "⇧"
                                 << "Shift";
    QTest::newRow("command skill: Control") << AppLanguage::english << "builtin-kestrin-command" << 59 << "⌃"
                                            << "Ctrl";
    QTest::newRow("Command is Super") << AppLanguage::english << "builtin-translate" << 55 << "⌘"
                                      << "Super";
    QTest::newRow("right Option") << AppLanguage::english << "builtin-translate" << 61 << "⌥R"
                                  << "Right Alt";
    QTest::newRow("right Option, Chinese") << AppLanguage::chinese << "builtin-translate" << 61 << "⌥R"
                                           << "右 Alt";
    QTest::newRow("memo, Chinese") << AppLanguage::chinese << "builtin-memo" << 56 << "⇧"
                                   << "Shift";
}

void TestAISkillPages::keyChipsNameKeysAsOnAPcKeyboard()
{
    QFETCH(AppLanguage, language);
    QFETCH(QString, skillId);
    QFETCH(int, keyCode);
    QFETCH(QString, stored);
    QFETCH(QString, chip);
    m_env->localization().setCurrentLanguage(language);
    if (skillId == "builtin-translate")
        QVERIFY(!m_manager->rebindKey(skillId, ModifierKeyBinding{quint16(keyCode), true, stored}));
    QCOMPARE(m_manager->skill(skillId)->modifierKey->displayName, stored);
    SkillPage page(*m_manager, SkillRequestClient::standard());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    SkillCardView* card = nullptr;
    for (SkillCardView* c : page.cards())
        if (c->skill().id == skillId)
            card = c;
    QVERIFY(card);
    QCOMPARE(card->keyChipText(), chip);
    QStringList names;
    for (QAbstractButton* b : card->findChildren<QAbstractButton*>())
        names << b->accessibleName();
    QVERIFY2(names.contains(card->skill().localizedName() + ": " + chip), qPrintable(names.join(" | ")));
    QVERIFY2(names.contains(L::Common::delete_() + " " + chip), qPrintable(names.join(" | ")));
}

void TestAISkillPages::colorChooser_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");  // the owner's text once the chooser is shown
    QTest::addColumn<QString>("typed");  // typed into the hex field
    QTest::addColumn<bool>("pressReturn");
    QTest::addColumn<QString>("after");

    QTest::newRow("lower case becomes upper case") << "#5ac8fa"
                                                   << "#5AC8FA"
                                                   << "" << false << "#5AC8FA";
    QTest::newRow("three digits widen") << "#fa0"
                                        << "#FFAA00"
                                        << "" << false << "#FFAA00";
    QTest::newRow("eight digits lose alpha") << "#80FF9500"
                                             << "#FF9500"
                                             << "" << false << "#FF9500";
    QTest::newRow("not a colour reads as black") << "blue"
                                                 << "#000000"
                                                 << "" << false << "#000000";
    QTest::newRow("seven characters apply live") << "#007AFF"
                                                 << "#007AFF"
                                                 << "#34c759" << false << "#34C759";
    QTest::newRow("without # only on Return") << "#007AFF"
                                              << "#007AFF"
                                              << "34c759" << false << "#007AFF";
    QTest::newRow("without #, Return") << "#007AFF"
                                       << "#007AFF"
                                       << " 34c759 " << true << "#34C759";
    QTest::newRow("letter beyond F refused") << "#007AFF"
                                             << "#007AFF"
                                             << "#00GG00" << true << "#007AFF";
    QTest::newRow("three digits refused when typed") << "#007AFF"
                                                     << "#007AFF"
                                                     << "#fa0" << true << "#007AFF";
}

void TestAISkillPages::colorChooser()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(bool, pressReturn);
    QFETCH(QString, after);
    QString owner = stored;
    ColorPickerRow row([&] { return owner; }, [&](const QString& v) { owner = v; });
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QCOMPARE(owner, shown);
    QCOMPARE(row.hexInput(), shown);
    if (!typed.isEmpty()) {
        row.hexField()->clear();
        QTest::keyClicks(row.hexField(), typed);
        if (pressReturn)
            QTest::keyClick(row.hexField(), Qt::Key_Return);
    }
    QCOMPARE(owner, after);
    // A colour from the well, even one out of the sRGB range, is written clamped.
    row.pickColor(QColor::fromRgbF(1.2f, -0.1f, 0.5f));
    QCOMPARE(owner, QStringLiteral("#FF0080"));
    QCOMPARE(row.hexInput(), QStringLiteral("#FF0080"));
    QCOMPARE(SkillColor::toHex(QColor(0x5A, 0xC8, 0xFA)), std::optional<QString>("#5AC8FA"));
    QVERIFY(!SkillColor::toHex(QColor()));
}

// The editor's Save, off while the fields are blank, drawn after a switch of the look as an
// editor opened in that look draws it.
void TestAISkillPages::editorSaveFollowsALookSwitch()
{
    const auto restore = qScopeGuard([] { DS::setAppearanceOverride(std::nullopt); });
    m_env->settings().setEnableAIPolish(true);
    auto saveAsDrawn = [this](bool switchFromOther, bool dark) -> QImage {
        DS::setAppearanceOverride(dark == switchFromOther ? DS::Appearance::light : DS::Appearance::dark);
        if (!switchFromOther)
            DS::setAppearanceOverride(dark ? DS::Appearance::dark : DS::Appearance::light);
        auto page = std::make_unique<AIPolishPage>(m_env->settings());
        page->resize(900, 1200);
        page->show();
        QTest::mouseClick(page->addStyleCard(), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return page->editorSheet() && page->editorSheet()->isVisible(); }, kUiTimeoutMs))
            return {};
        CustomStyleEditorSheet* editor = page->editorSheet();
        if (switchFromOther)
            DS::setAppearanceOverride(dark ? DS::Appearance::dark : DS::Appearance::light);
        if (editor->saveButton()->isEnabled())
            return {};
        const QImage image = editor->grab().toImage();
        const QImage save =
            image.copy(QRect(editor->saveButton()->mapTo(editor, QPoint(0, 0)) * image.devicePixelRatio(),
                             editor->saveButton()->size() * image.devicePixelRatio()));
        if (const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR"); !dir.isEmpty())
            image.save(QStringLiteral("%1/polish-style-editor-%2%3.png")
                           .arg(dir, dark ? "dark" : "light", switchFromOther ? "-switched" : ""));
        editor->close();
        return save;
    };
    for (const bool dark : {false, true}) {
        const QImage fresh = saveAsDrawn(false, dark);
        const QImage switched = saveAsDrawn(true, dark);
        QVERIFY(!fresh.isNull());
        QCOMPARE(switched, fresh);
    }
}

void TestAISkillPages::polishPageStylesAndEditor()
{
    m_env->settings().setEnableAIPolish(true);
    auto page = std::make_unique<AIPolishPage>(m_env->settings());
    page->resize(900, 1200);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    QCOMPARE(page->styleCards().size(), 6);
    QVERIFY(!page->punctuationRow());  // English: no punctuation row

    // A new style through the editor: blank fields keep Save off, text is saved trimmed.
    QTest::mouseClick(page->addStyleCard(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page->editorSheet() && page->editorSheet()->isVisible(), kUiTimeoutMs);
    CustomStyleEditorSheet* editor = page->editorSheet();
    QVERIFY(!editor->saveButton()->isEnabled());
    QTest::keyClicks(editor->nameField(), "  Poet ");
    editor->promptField()->setPlainText(" \n ");
    QVERIFY(!editor->saveButton()->isEnabled());
    editor->promptField()->setPlainText(" Rhyme it ");
    QVERIFY(editor->saveButton()->isEnabled());
    QCOMPARE(editor->counterText(), QStringLiteral("10 ") + L::Common::characters());
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(page->styleCards().size(), 7, kUiTimeoutMs);
    const CustomProfile poet = m_env->settings().customProfiles().last();
    QCOMPARE(poet.name, QStringLiteral("Poet"));
    QCOMPARE(poet.prompt, QStringLiteral("Rhyme it"));

    // A tap selects; deleting the selected style falls back to standard.
    QTest::mouseClick(page->styleCards().at(5), Qt::LeftButton);
    QCOMPARE(m_env->settings().selectedProfileId(), AIPolishViewModel::profileIdFor(QUuid(poet.id)));
    QCOMPARE(m_env->settings().defaultProfile(), m_env->settings().selectedProfileId());
    QTRY_VERIFY_WITH_TIMEOUT(page->styleCards().size() == 7, kUiTimeoutMs);
    page->viewModel()->deleteCustomProfile(QUuid(poet.id));
    QTRY_COMPARE_WITH_TIMEOUT(page->styleCards().size(), 6, kUiTimeoutMs);
    QCOMPARE(m_env->settings().selectedProfileId(), QStringLiteral("standard"));

    // Off: the three lower sections ignore the user.
    page->viewModel()->setEnableAIPolish(false);
    QTRY_VERIFY_WITH_TIMEOUT(!page->dimmedSections().first()->isEnabled(), kUiTimeoutMs);
    for (QWidget* s : page->dimmedSections())
        QVERIFY(!s->isEnabled());

    // Chinese: the punctuation row is there, dimmed but usable while polish is off.
    page.reset();
    m_env->localization().setCurrentLanguage(AppLanguage::chinese);
    AIPolishPage zh(m_env->settings());
    zh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&zh));
    QVERIFY(zh.punctuationRow() && zh.punctuationRow()->isEnabled());
    auto* picker = zh.punctuationRow()->findChild<QComboBox*>();
    const int spaces = picker->findData(QStringLiteral("spaces"));
    picker->setCurrentIndex(spaces);
    Q_EMIT picker->activated(spaces);
    QCOMPARE(m_env->settings().punctuationMode(), QStringLiteral("spaces"));
}

// With as many custom styles as are kept, the add card is off and the note under the grid says
// why; a click on the card opens no editor. Deleting one turns the card on again.
void TestAISkillPages::polishPageWithAFullStyleList()
{
    QList<CustomProfile> full;
    for (qsizetype i = 0; i < CustomProfile::kMaxStored; ++i)
        full.append({CustomProfile::canonicalId(QUuid::createUuid()), QStringLiteral("Style %1").arg(i), "p"});
    m_env->settings().setCustomProfiles(full);
    m_env->settings().setEnableAIPolish(true);
    auto page = std::make_unique<AIPolishPage>(m_env->settings());
    page->resize(900, 1200);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    QCOMPARE(page->styleCards().size(), 5 + full.size() + 1);
    QVERIFY(!page->addStyleCard()->isEnabled());
    QVERIFY(page->styleLimitNote()->isVisible());
    QCOMPARE(page->styleLimitNote()->text(), L::format(L::AIPolish::customStyleLimit(), {CustomProfile::kMaxStored}));
    QTest::mouseClick(page->addStyleCard(), Qt::LeftButton);
    page->openEditor(std::nullopt);
    QVERIFY(!page->editorSheet());

    page->viewModel()->deleteCustomProfile(QUuid(full.first().id));
    QTRY_VERIFY_WITH_TIMEOUT(page->addStyleCard()->isEnabled(), kUiTimeoutMs);
    QVERIFY(!page->styleLimitNote()->isVisible());
}

void TestAISkillPages::stylesBeyondTheLimitAreToldOnThePage_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<AppLanguage>("language");
    QTest::newRow("300 stored, English") << 300 << AppLanguage::english;
    QTest::newRow("300 stored, Chinese") << 300 << AppLanguage::chinese;
    QTest::newRow("as many as are kept") << int(CustomProfile::kMaxStored) << AppLanguage::english;
}
// A settings file with more custom styles than are kept: the page shows the first ones and says
// once, under the grid, how many were kept aside and in which file.
void TestAISkillPages::stylesBeyondTheLimitAreToldOnThePage()
{
    QFETCH(int, stored);
    QFETCH(AppLanguage, language);
    m_env->localization().setCurrentLanguage(language);
    QJsonArray styles;
    for (int i = 0; i < stored; ++i)
        styles.append(CustomProfile{CustomProfile::canonicalId(QUuid::createUuid()), QStringLiteral("Style %1").arg(i),
                                    QStringLiteral("p")}
                          .toJson());
    m_env->defaults().set(QStringLiteral("customProfiles"), QJsonDocument(styles).toJson(QJsonDocument::Compact));
    AppSettings settings(m_env->defaults());
    QCOMPARE(settings.customProfiles().size(), CustomProfile::kMaxStored);
    const qsizetype leftOut = stored - CustomProfile::kMaxStored;
    QCOMPARE(settings.customProfilesLeftOut(), leftOut);
    AIPolishPage page(settings);
    page.resize(900, 1200);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QString file = QDir::toNativeSeparators(m_env->defaults().filePath());
    int saying = 0;
    for (QLabel* label : page.findChildren<QLabel*>())
        if (label->text().contains(file))
            ++saying;
    if (leftOut == 0) {
        QVERIFY(!page.keptAsideNote());
        QCOMPARE(saying, 0);
        return;
    }
    QVERIFY(page.keptAsideNote() && page.keptAsideNote()->isVisible());
    QCOMPARE(page.keptAsideNote()->text(),
             L::format(L::AIPolish::customStylesKeptAside(), CustomProfile::kMaxStored, leftOut, file));
    QCOMPARE(saying, 1);
    saveShot(page.keptAsideNote()->parentWidget(), QStringLiteral("polish-styles-kept-aside"));
}

void TestAISkillPages::skillCardIconsReadAtRest_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}
// A skill card's Edit and Delete at rest (not hovered): their symbols as drawn, thin strokes and
// all, stand out from the button's face at 3:1.
void TestAISkillPages::skillCardIconsReadAtRest()
{
    QFETCH(bool, dark);
    DS::setAppearanceOverride(dark ? DS::Appearance::dark : DS::Appearance::light);
    // A custom skill, whose card has a Delete too.
    SkillModel custom;
    custom.id = "MINE";
    custom.name = "Mine";
    custom.icon = "🧪";
    custom.colorHex = "#FF2D55";
    QVERIFY(!m_manager->createSkill(custom));
    SkillPage page(*m_manager, SkillRequestClient::standard());
    page.resize(900, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_VERIFY_WITH_TIMEOUT(page.cards().size() == 5, kUiTimeoutMs);
    SkillCardView* card = page.cards().last();
    QCOMPARE(card->skill().name, QStringLiteral("Mine"));
    const QImage image = card->grab().toImage();
    if (const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR"); !dir.isEmpty())
        image.save(QStringLiteral("%1/skill-card-custom-%2.png").arg(dir, dark ? "dark" : "light"));
    for (const QString& name : {L::Skill::editSkill(), L::Common::delete_()}) {
        DSButton* button = nullptr;
        for (DSButton* b : card->findChildren<DSButton*>())
            if (b->accessibleName() == name && b->isVisibleTo(card))
                button = b;
        QVERIFY2(button, qPrintable(name));
        const DrawnContrast drawn = drawnContrast(image, card, button);
        QVERIFY2(drawn.best >= 3.0,
                 qPrintable(QStringLiteral("%1: %2 on %3").arg(name).arg(drawn.best).arg(drawn.face)));
    }
}

void TestAISkillPages::polishStyleControlsReadAtRest_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}
// A custom style's Edit and Delete and an app row's Delete, as drawn, stand out from what is
// behind them at 3:1.
void TestAISkillPages::polishStyleControlsReadAtRest()
{
    QFETCH(bool, dark);
    DS::setAppearanceOverride(dark ? DS::Appearance::dark : DS::Appearance::light);
    m_env->settings().setEnableAIPolish(true);
    m_env->settings().setAppProfileMapping({{"org.example.Editor", "professional"}});
    m_env->settings().setCustomProfiles({{CustomProfile::canonicalId(QUuid::createUuid()), "Pirate", "p"}});
    AIPolishPage page(m_env->settings());
    page.resize(900, 1200);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QImage image = page.grab().toImage();
    QList<QPair<QString, DSButton*>> controls;
    for (DSButton* b : page.styleCards().at(5)->findChildren<DSButton*>())
        controls.append({b->accessibleName(), b});
    QVERIFY(!page.appRows().isEmpty());
    for (DSButton* b : page.appRows().first()->findChildren<DSButton*>())
        controls.append({b->accessibleName(), b});
    QCOMPARE(controls.size(), 3);
    for (const auto& [name, button] : controls) {
        const DrawnContrast drawn = drawnContrast(image, &page, button);
        QVERIFY2(drawn.best >= 3.0,
                 qPrintable(QStringLiteral("%1: %2 on %3").arg(name).arg(drawn.best).arg(drawn.face)));
    }
}

void TestAISkillPages::longStyleNamesEndInAnEllipsis_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Latin") << QStringLiteral("A very long custom style name number twelve");
    QTest::newRow("CJK") << QStringLiteral("很长的名字用于测试风格卡片的宽度");
}
// A name longer than its card is one line inside the card, cut at its end with "…", its start
// shown; the card's accessible name keeps the whole name.
void TestAISkillPages::longStyleNamesEndInAnEllipsis()
{
    QFETCH(QString, name);
    m_env->settings().setCustomProfiles({{CustomProfile::canonicalId(QUuid::createUuid()), name, "p"}});
    m_env->settings().setEnableAIPolish(true);
    AIPolishPage page(m_env->settings());
    page.resize(900, 1200);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QAbstractButton* card = page.styleCards().at(5);
    QCOMPARE(card->accessibleName(), name);
    auto* label = card->findChild<ClampedLabel*>(QStringLiteral("customStyleName"));
    QVERIFY(label);
    const QStringList lines = label->shownLines(label->width());
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith(u'…') && name.startsWith(lines.first().chopped(1).trimmed()),
             qPrintable(lines.first()));
    QVERIFY(QFontMetrics(label->font()).horizontalAdvance(lines.first()) <= label->width());
    const QRect inCard(label->mapTo(card, QPoint(0, 0)), label->size());
    QVERIFY2(QRect(QPoint(0, 0), card->size()).contains(inCard), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                                                .arg(inCard.x())
                                                                                .arg(inCard.y())
                                                                                .arg(inCard.width())
                                                                                .arg(inCard.height())
                                                                                .arg(card->width())
                                                                                .arg(card->height())));
    saveShot(card, QStringLiteral("polish-long-style-name"));
}

void TestAISkillPages::polishPageAppsAndSmartCommands()
{
    m_env->settings().setEnableAIPolish(true);
    m_env->settings().setTriggerWord("Kestrin");
    m_env->settings().setEnableTriggerCommands(true);
    AIPolishPage page(m_env->settings());
    page.resize(900, 1400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(page.appRows().isEmpty());

    // The add button opens the shell's application picker over the user's applications folder;
    // a pick adds the application with the standard style and closes the picker.
    const QString apps = m_env->dataHome() + "/applications";
    QVERIFY(QDir().mkpath(apps));
    QFile entry(apps + "/org.example.Editor.desktop");
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n");
    entry.close();
    QTest::mouseClick(page.addAppButton(), Qt::LeftButton);
    QPointer<AppPickerSheet> picker = page.appPicker();
    QVERIFY(picker);
    QTRY_VERIFY_WITH_TIMEOUT(!picker->isLoading(), kUiTimeoutMs);
    QVERIFY(picker->chooseApp("org.example.Editor"));
    QTRY_VERIFY_WITH_TIMEOUT(!picker, kUiTimeoutMs);
    QCOMPARE(m_env->settings().appProfileMapping().value("org.example.Editor"), QStringLiteral("standard"));
    QTRY_COMPARE_WITH_TIMEOUT(page.appRows().size(), 1, kUiTimeoutMs);
    QCOMPARE(page.appRows().first()->accessibleName(), QStringLiteral("Editor"));
    auto* menu = page.appRows().first()->findChild<QComboBox*>();
    QCOMPARE(menu->count(), 5);  // no custom styles, no divider
    const int concise = menu->findData(QStringLiteral("concise"));
    Q_EMIT menu->activated(concise);
    QCOMPARE(m_env->settings().appProfileMapping().value("org.example.Editor"), QStringLiteral("concise"));

    // The trigger word: the examples follow the field, OK stores it trimmed.
    QLineEdit* field = page.triggerWordField();
    QCOMPARE(field->text(), QStringLiteral("Kestrin"));
    QVERIFY(!page.triggerOkButton()->isVisibleTo(&page));
    field->setText("  Nova ");
    QVERIFY(page.triggerOkButton()->isVisibleTo(&page));
    QVERIFY(page.triggerExampleTexts().join('|').contains("  Nova "));
    QTest::mouseClick(page.triggerOkButton(), Qt::LeftButton);
    QCOMPARE(m_env->settings().triggerWord(), QStringLiteral("Nova"));
    QCOMPARE(field->text(), QStringLiteral("Nova"));
    QVERIFY(!page.triggerOkButton()->isVisibleTo(&page));
    field->setText("   ");
    QTest::mouseClick(page.triggerOkButton(), Qt::LeftButton);
    QCOMPARE(field->text(), QStringLiteral("Nova"));
    QCOMPARE(m_env->settings().triggerWord(), QStringLiteral("Nova"));
}

// A skill file of 124 kB that names a 100 kB value 2,000 times would expand to 200 M characters:
// its card says it cannot run, in the interface language, and the laid-out card shows the whole
// notice. A skill that fits shows none.
void TestAISkillPages::promptOverTheBoundIsNamedOnItsCard_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("zh") << "zh";
    QTest::newRow("en") << "en";
}

void TestAISkillPages::promptOverTheBoundIsNamedOnItsCard()
{
    QFETCH(QString, language);
    m_env->localization().setCurrentLanguage(language == "zh" ? AppLanguage::chinese : AppLanguage::english);
    const QString folder = m_manager->storageDirectory() + "/HUGE";
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + "/SKILL.md");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("---\nname: \"Huge\"\ndescription: \"Names one value many times\"\nconfig:\n  v: \"" +
               QByteArray(100 * 1000, 'x') + "\"\n---\n\n" + QByteArray("{{config.v}} ").repeated(2000));
    file.close();
    QVERIFY(file.size() > 120 * 1000);
    m_manager->loadAllSkills();
    QVERIFY(m_manager->skill("HUGE"));

    SkillPage page(*m_manager, SkillRequestClient::standard());
    page.resize(900, 900);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    SkillCardView* huge = nullptr;
    for (SkillCardView* c : page.cards()) {
        if (c->skill().id == "HUGE")
            huge = c;
        else
            QCOMPARE(c->noticeText(), QString());
    }
    QVERIFY(huge);
    const QString expected = L::Skill::promptTooLarge().arg("4,194,304");
    QCOMPARE(huge->noticeText(), expected);
    DS::Label* notice = findByName<DS::Label>(huge, expected);
    QVERIFY(notice);
    QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), kUiTimeoutMs);
    // The whole notice is drawn inside the card: its label has the height its text needs.
    QVERIFY2(notice->height() >= notice->heightForWidth(notice->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(notice->height()).arg(notice->heightForWidth(notice->width()))));
    QVERIFY(notice->geometry().bottom() <= huge->rect().bottom());
    saveShot(&page, "skills-prompt-too-large");
}

void TestAISkillPages::informationTextReadableInBothLooks_data()
{
    QTest::addColumn<DS::Appearance>("look");
    QTest::addColumn<QString>("what");
    for (DS::Appearance look : {DS::Appearance::light, DS::Appearance::dark})
        for (const char* what : {"hotkey note", "selected style description", "style edit icon"})
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(look == DS::Appearance::light ? "light" : "dark",
                                                                  QString::fromLatin1(what))))
                << look << QString::fromLatin1(what);
}

// Text that tells the user something at 4.5:1 (WCAG AA) against what the page paints behind
// it, a control's symbol at 3:1, in both looks.
void TestAISkillPages::informationTextReadableInBothLooks()
{
    QFETCH(DS::Appearance, look);
    QFETCH(QString, what);
    DS::setAppearanceOverride(look);
    std::unique_ptr<QWidget> page;
    if (what == u"hotkey note") {
        page = std::make_unique<SkillPage>(*m_manager, SkillRequestClient::standard());
        page->resize(900, 900);
    } else {
        m_env->settings().setEnableAIPolish(true);
        auto* polish = new AIPolishPage(m_env->settings());
        polish->viewModel()->addCustomProfile(QStringLiteral("Poet"), QStringLiteral("Rhyme it"));
        page.reset(polish);
        page->resize(900, 1200);
    }
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    QCoreApplication::processEvents();
    const QImage image = page->grab().toImage();
    QList<QPair<QString, qreal>> measured;
    qreal minimum = 4.5;
    if (what == u"hotkey note") {
        for (DS::Label* l : page->findChildren<DS::Label*>())
            if (l->text() == L::Skill::hotkeyConflictNote() && l->isVisible())
                measured << qMakePair(l->text(), DS::contrastRatio(DS::color(l->colorToken()),
                                                                   colourBehind(image, areaIn(page.get(), l))));
    } else {
        auto* polish = static_cast<AIPolishPage*>(page.get());
        if (what == u"selected style description") {
            QAbstractButton* selected = polish->styleCards().first();  // standard, the default
            QCOMPARE(polish->viewModel()->selectedProfileId(), QStringLiteral("standard"));
            for (DS::Label* l : selected->findChildren<DS::Label*>())
                if (l->colorToken() != DS::Color::text1)
                    measured << qMakePair(l->text(), DS::contrastRatio(DS::color(l->colorToken()),
                                                                       colourBehind(image, areaIn(page.get(), l))));
        } else {
            minimum = 3.0;
            QAbstractButton* edit = findByName<QAbstractButton>(page.get(), L::AIPolish::editCustomStyle());
            QVERIFY(edit);
            const QRect area = areaIn(page.get(), edit);
            const QColor behind = colourBehind(image, area);
            qreal strongest = 1;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    strongest = std::max(strongest, DS::contrastRatio(QColor(image.pixel(x, y)), behind));
            measured << qMakePair(what, strongest);
        }
    }
    QVERIFY(!measured.isEmpty());
    for (const auto& [part, ratio] : std::as_const(measured))
        QVERIFY2(ratio >= minimum, qPrintable(QStringLiteral("\"%1\": %2:1").arg(part).arg(ratio, 0, 'f', 2)));
}

void TestAISkillPages::shots_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::newRow("zh light") << "zh" << false;
    QTest::newRow("en light") << "en" << false;
    QTest::newRow("zh dark") << "zh" << true;
    QTest::newRow("en dark") << "en" << true;
}

void TestAISkillPages::shots()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    if (qEnvironmentVariableIsEmpty("ORLUNE_SHOT_DIR"))
        QSKIP("set ORLUNE_SHOT_DIR to save the pictures");
    m_env->localization().setCurrentLanguage(language == "zh" ? AppLanguage::chinese : AppLanguage::english);
    DS::setAppearanceOverride(dark ? DS::Appearance::dark : DS::Appearance::light);
    m_env->settings().setEnableAIPolish(true);
    m_env->settings().setEnableInSentencePatterns(true);
    m_env->settings().setEnableTriggerCommands(true);
    m_env->settings().setAppProfileMapping({{"org.example.Editor", "professional"}});
    m_env->settings().setCustomProfiles({{"6F9619FF-8B86-D011-B42D-00C04FC964FF", "Pirate", "talk like a pirate"}});
    SkillModel s;
    s.id = "MINE";
    s.name = language == "zh" ? "邮件助手" : "Mail helper";
    s.description = language == "zh" ? "把口述整理成得体的邮件" : "Turns speech into a polite mail";
    s.icon = "✉️";
    s.colorHex = "#34C759";
    s.modifierKey = ModifierKeyBinding{96, false, "F5"};
    QVERIFY(!m_manager->createSkill(s));

    SkillPage skills(*m_manager, SkillRequestClient::standard());
    skills.resize(900, 900);
    skills.show();
    QVERIFY(QTest::qWaitForWindowExposed(&skills));
    skills.viewModel()->startKeyBinding("builtin-translate");
    skills.viewModel()->setNewName("x");  // any change: the page redraws
    skills.viewModel()->clearError();
    QTest::qWait(50);
    saveShot(&skills, "skills-page");
    skills.viewModel()->cancelKeyBinding();

    skills.viewModel()->startCreate();
    QTRY_VERIFY_WITH_TIMEOUT(skills.createSheet(), kUiTimeoutMs);
    skills.viewModel()->setNewName(language == "zh" ? "会议纪要" : "Minutes");
    QTest::qWait(50);
    saveShot(skills.createSheet(), "skills-create-sheet");
    QTest::mouseClick(skills.createSheet()->iconButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(skills.createSheet()->iconButton()->isPickerShown(), kUiTimeoutMs);
    skills.createSheet()->iconButton()->popover()->field()->setText(QString::fromUtf8("\U0001F4DD"));
    QTest::qWait(50);
    saveShot(skills.createSheet()->iconButton()->popover(), "skills-emoji-popover");
    skills.createSheet()->iconButton()->popover()->close();
    skills.viewModel()->cancelCreate();
    skills.viewModel()->startEdit(*m_manager->skill("builtin-translate"));
    QTRY_VERIFY_WITH_TIMEOUT(skills.editSheet(), kUiTimeoutMs);
    QTest::qWait(50);
    saveShot(skills.editSheet(), "skills-edit-sheet");
    skills.viewModel()->cancelEdit();
    skills.viewModel()->confirmDelete("MINE");
    QTRY_VERIFY_WITH_TIMEOUT(skills.deleteConfirmation() && skills.deleteConfirmation()->isVisible(), kUiTimeoutMs);
    QTest::qWait(50);
    saveShot(skills.deleteConfirmation(), "skills-delete-confirmation");
    skills.viewModel()->cancelDelete();

    AIPolishPage polish(m_env->settings());
    polish.resize(900, 1500);
    polish.show();
    QVERIFY(QTest::qWaitForWindowExposed(&polish));
    QTest::qWait(50);
    saveShot(&polish, "aipolish-page");
    polish.openEditor(std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(polish.editorSheet(), kUiTimeoutMs);
    QTest::qWait(50);
    saveShot(polish.editorSheet(), "aipolish-style-editor");
    polish.editorSheet()->close();
    QTest::mouseClick(polish.addAppButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(polish.appPicker() && !polish.appPicker()->isLoading(), kUiTimeoutMs);
    QTest::qWait(50);
    saveShot(polish.appPicker(), "aipolish-app-picker");
}

QTEST_MAIN(TestAISkillPages)
#include "tst_aiskillpages.moc"
