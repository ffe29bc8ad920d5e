#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class QScreen;

// Owns the floating overlay panel at the bottom centre of the primary screen: a window that
// never takes the keyboard focus or becomes the active window, stays on top and lets clicks
// through. What it shows follows OverlayStateManager; the content view is replaceable.
class OverlayWindowManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kPanelHeight = 100;
    // Gap between the panel's bottom edge and the bottom of the screen's available area.
    static constexpr int kBottomMargin = 20;

    // Makes the view shown inside the panel; the default shows the phase as plain text.
    using ContentFactory = std::function<QWidget*(QWidget* parent)>;

    explicit OverlayWindowManager(QObject* parent = nullptr);
    ~OverlayWindowManager() override;

    void setContentFactory(ContentFactory factory) { m_contentFactory = std::move(factory); }

    // Builds the panel on the primary screen (nothing when there is no screen). Not shown.
    void setup();
    // Centres the panel on the primary screen, 20 px above the bottom of its available area.
    void positionAtBottom();

    // Absent until setup() built it; callers treat an absent panel as nothing to show.
    QWidget* overlayWindow() const { return m_panel.data(); }
    // Shows the panel without activating it / hides it; both do nothing without a panel.
    void orderFront();
    void orderOut();
    bool isShown() const;

    // Top-left of the panel for a screen geometry, its available area and the panel's size.
    static QPoint bottomCentreOrigin(const QRect& screenGeometry, const QRect& available,
                                     const QSize& panelSize);

private:
    QPointer<QWidget> m_panel;
    ContentFactory m_contentFactory;
};
