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
class IncubatorViewModel;
class LevelInfoBar;
class QLabel;
class QPainter;
class QRegion;
class QVariantAnimation;

class RPGDialogView;

namespace DS {
class Label;
}

// The persona page of the dashboard: title, a status strip (level, experience within the level,
// calibrations left today, personality summary) and a retro monitor whose screen shows the
// persona's dot matrix under scan lines, the level bar, the persona's dialog box, the level-up
// flash and, while a question is open, the calibration slip.
//
// The page owns its view model for as long as it lives; when the page goes, the view model stays
// until the server work it started has finished.
class IncubatorPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int frameWidth = 530, frameHeight = 482;
    static constexpr int screenX = 83, screenY = 81, screenWidth = 324, screenHeight = 244;
    static constexpr int fadeMs = 300;
    static constexpr int replyShownMs = 2000;
    static constexpr double flashOpacity = 0.3;
    static constexpr const char* frameResource = ":/incubator/CRTFrame.png";

    // What the dialog box shows, decided from the view model's state (first match wins).
    enum class DialogRow { error, reply, coldStart, calibratePrompt, idleText, none };

    explicit IncubatorPage(QWidget* parent = nullptr);
    ~IncubatorPage() override;

    IncubatorViewModel& viewModel() { return *m_viewModel; }
    DialogRow dialogRow() const;
    RPGDialogView* dialog() const { return m_dialog; }
    ReceiptSlipView* slip() const { return m_slip; }
    DotMatrixView* dotMatrix() const { return m_matrix; }
    LevelInfoBar* levelBar() const { return m_levelBar; }
    bool isShowingKestrinResponse() const { return m_showKestrinResponse; }
    // The window is minimised: the screen's frames and the idle lines wait until it comes back.
    bool isPaused() const { return m_paused; }
    double flashLevel() const { return m_flashLevel; }
    // The status strip's values as shown: level, XP, challenges, personality.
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
    // The screen's layers over the dot matrix, drawn in the matrix view's own paint.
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
    // Key of the last active-pixel computation: ceremony phase and experience.
    std::pair<int, qint64> m_matrixKey{-1, -1};
};
