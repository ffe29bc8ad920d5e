#pragma once

#include "ai/InputMode.h"
#include "overlay/OverlayConfig.h"

#include <QColor>
#include <QHash>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;
class QVariantAnimation;

// The animation test window's content: a stand-alone preview of the capsule and its glow, and
// sliders over the twelve tuning values. Only "保存配置" writes the tuning file the overlay reads.
class OverlayAnimationTestView : public QWidget {
    Q_OBJECT
public:
    enum class GlowMode { breathing, orbiting, still };

    // The preview redraws the orbit at most this often.
    static constexpr int kOrbitFrameMs = 16;

    explicit OverlayAnimationTestView(QWidget* parent = nullptr);

    const OverlayConfig& config() const { return m_config; }
    // What a slider does: the value lands in the working configuration (and the slider follows).
    void setValue(const QString& key, double value);
    double value(const QString& key) const;
    GlowMode glowMode() const { return m_glowMode; }
    InputMode mode() const { return m_mode; }
    bool showsGlow() const { return m_showGlow; }
    double commitOffset() const { return m_commitOffset; }
    double commitOpacity() const { return m_commitOpacity; }
    double breathScale() const { return m_breathScale; }
    double breathOpacity() const { return m_breathOpacity; }
    QColor modeColor() const;

    // The buttons.
    void hidePreview();  // "隐藏"
    void showRecording();  // "录音中"
    void showProcessing();  // "处理中"
    void triggerCommit();  // "上屏"
    void applyBreathing();  // "应用呼吸参数"
    void saveConfig();  // "保存配置"
    void loadConfig();  // "加载配置"
    void resetDefaults();  // "重置默认"
    void setMode(InputMode mode);

    static QString glowModeLabel(GlowMode mode);

private:
    void resetAll();
    void startBreathing();
    void syncControls();
    void updateStatus();
    QWidget* buildControls();
    QWidget* buildSliderSection(const QString& title, int first, int count);
    friend class OverlayAnimationPreview;

    OverlayConfig m_config;
    InputMode m_mode = InputMode::polish;
    QString m_testText = QStringLiteral("这是一段测试文字");
    GlowMode m_glowMode = GlowMode::still;
    double m_commitOffset = 0;
    double m_commitOpacity = 1.0;
    bool m_showGlow = true;
    double m_breathScale = 1.0;
    double m_breathOpacity = 0.25;

    QWidget* m_preview = nullptr;
    QLabel* m_modeLine = nullptr;
    QLabel* m_glowLine = nullptr;
    QPushButton* m_applyBreathing = nullptr;
    QHash<QString, QSlider*> m_sliders;
    QHash<QString, QLabel*> m_values;
    QVariantAnimation* m_breathing = nullptr;
    QVariantAnimation* m_commit = nullptr;
    QTimer m_orbitTimer;
};
