#pragma once

#include "ai/InputMode.h"
#include "overlay/OverlayConfig.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QSlider;

// The size test window's content: the capsule built from the overlay's own icon and badge at
// the geometry being tuned, its computed widths, and sliders over the eight size values.
class OverlaySizeTestView : public QWidget {
    Q_OBJECT
public:
    struct Widths {
        double minimum = 0;
        double maximum = 0;
        double capsule = 0;
    };
    // The capsule's width rule. `textWidth` measures a text in the capsule's font. A character
    // count outside 0...500 (a hand-edited file) is held to that range.
    static Widths widths(const OverlaySizeConfig& config, const QString& displayText, const QString& listeningText,
                         bool showBadge, const std::function<double(const QString&)>& textWidth);

    static constexpr int kMinimumWidth = 520;
    static constexpr int kStageInset = 20;

    explicit OverlaySizeTestView(QWidget* parent = nullptr);

    const OverlaySizeConfig& config() const { return m_config; }
    void setValue(const QString& key, double value);  // what a slider does
    double value(const QString& key) const;
    void setTestText(const QString& text);
    void setShowBadge(bool show);
    void setMode(InputMode mode);
    QString displayText() const;
    Widths currentWidths() const;
    QString figuresText() const;

    void save();  // "Save"
    void reset();  // "Reset": the defaults, written at once
    void reload();  // "Reload"

    // The preview capsule and the dark stage it is centred on.
    QWidget* previewCapsule() const;
    QWidget* stage() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void placeCapsule();
    void syncControls();
    QWidget* buildControls();

    OverlaySizeConfig m_config;
    QString m_testText = QStringLiteral("这是一段测试文字用来预览宽度");
    bool m_showBadge = true;
    InputMode m_mode = InputMode::polish;

    class SizePreviewCapsule* m_capsule = nullptr;
    QWidget* m_stage = nullptr;
    QLabel* m_figures = nullptr;
    QLineEdit* m_textField = nullptr;
    QHash<QString, QSlider*> m_sliders;
    QHash<QString, QLabel*> m_values;
};
