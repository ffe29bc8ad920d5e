#pragma once

#include "ReceiptSlipView.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class CRTEffectsLayer;
class DotMatrixView;
class FileLogger;
class IncubatorViewModel;
class LevelInfoBar;
class PersonaFlows;
class QLabel;
class QPainter;
class QRegion;
class QVariantAnimation;

class RPGDialogView;
class UserDefaults;

namespace DS {
class Label;
}

// The persona page: title, status strip and a retro monitor whose screen shows the dot matrix,
// level bar, dialog box, level-up flash and the calibration slip. The view model outlives the
// page until the server work it started has finished.
class IncubatorPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int frameWidth = 530, frameHeight = 482;
    static constexpr int screenX = 83, screenY = 81, screenWidth = 324, screenHeight = 244;
    static constexpr int fadeMs = 300;
    static constexpr int replyShownMs = 2000;
    static constexpr double flashOpacity = 0.3;
    static constexpr const char* frameResource = ":/incubator/CRTFrame.png";

    // What the dialog box shows (first match wins).
    enum class DialogRow { error, reply, coldStart, calibratePrompt, idleText, none };

    IncubatorPage(PersonaFlows& flows, FileLogger& log, UserDefaults& defaults, QWidget* parent = nullptr);
    ~IncubatorPage() override;

    IncubatorViewModel& viewModel() { return *m_viewModel; }
    DialogRow dialogRow() const;
    RPGDialogView* dialog() const { return m_dialog; }
    ReceiptSlipView* slip() const { return m_slip; }
    DotMatrixView* dotMatrix() const { return m_matrix; }
    LevelInfoBar* levelBar() const { return m_levelBar; }
    bool isShowingKestrinResponse() const { return m_showKestrinResponse; }
    // Minimised: frames and idle lines wait.
    bool isPaused() const { return m_paused; }
    double flashLevel() const { return m_flashLevel; }
    // Level, XP, challenges, personality, as shown.
    QStringList statusValues() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildStatusStrip();
    QWidget* buildMonitor();
    void refresh();
    void refreshDialog();
    void refreshSlip();
    void refreshMatrix();
    void startCalibration();
    void answer(std::optional<int> option, std::optional<QString> custom);
    void setFlashVisible(bool visible);
    void setPaused(bool paused);
    void paintScreenLayers(QPainter& p, const QRegion& dirty);

    IncubatorViewModel* m_viewModel;
    QLabel* m_levelValue = nullptr;
    QLabel* m_xpValue = nullptr;
    QLabel* m_challengesValue = nullptr;
    QLabel* m_personalityValue = nullptr;
    QWidget* m_screen = nullptr;
    DotMatrixView* m_matrix = nullptr;
    LevelInfoBar* m_levelBar = nullptr;
    RPGDialogView* m_dialog = nullptr;
    std::unique_ptr<CRTEffectsLayer> m_effects;
    QPointer<ReceiptSlipView> m_slip;
    QVariantAnimation* m_flashFade = nullptr;
    double m_flashLevel = 0;
    bool m_showKestrinResponse = false;
    bool m_flashOn = false;
    bool m_paused = false;
    QString m_shownSummary;
    bool m_summaryShown = false;
    QPointer<QWidget> m_watchedWindow;
    std::optional<DialogRow> m_lastDialogRow;
    QTimer m_replyTimer;
    // Ceremony phase and experience of the last active pixels.
    std::pair<int, qint64> m_matrixKey{-1, -1};
};
