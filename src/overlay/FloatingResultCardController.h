#pragma once

#include "skills/SkillModel.h"

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QUuid>
#include <QWidget>

#include <memory>

class ColorSchemeSetting;
class CompositorMonitor;
class Pasteboard;
class QScreen;
class QTimer;

// Each card is its own small window that never takes the keyboard focus or becomes the active
// window, so a card never pulls the focus from where the user types.
class FloatingResultCardController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int cardCount READ cardCount NOTIFY cardsChanged)
public:
    static constexpr int kCardSpacing = 8;
    static constexpr int kScreenMargin = 16;
    static constexpr int kAutoCloseMs = 10000;
    static inline const QString kDebugSeparator = QStringLiteral("\n---\nDebug:\n");
    // Each window keeps room for the shadow around the card.
    static constexpr double kShadowOpacity = 0.2;
    static constexpr double kShadowRadius = 12;
    static constexpr int kShadowOffsetY = 4;
    static constexpr QMargins kShadowMargins{16, 12, 16, 20};

    // All outlive this; Copy writes to `clipboard`.
    FloatingResultCardController(ColorSchemeSetting& colorScheme, CompositorMonitor& compositor, Pasteboard& clipboard,
                                 QObject* parent = nullptr);
    ~FloatingResultCardController() override;

    // Main thread.
    QUuid show(const SkillModel& skill, const QString& speechText, const QString& result, const QString& debugInfo);
    QUuid showText(const QString& text, const QString& debugInfo);
    // Holds words the user would otherwise lose, so it stays until Close, Copy or ESC.
    QUuid showKept(const QString& title, const QString& message, const QString& text);
    // A warning with nothing to copy: no Copy button; it stays until Close or ESC.
    QUuid showNotice(const QString& title, const QString& message);
    // An unknown id does nothing.
    void dismissCard(const QUuid& id);
    void dismissAll();

    int cardCount() const { return int(m_cards.size()); }
    QList<QUuid> cardIds() const;
    // Null once the card is closed.
    QWidget* cardWindow(const QUuid& id) const;
    // Without the shadow's room; null once closed.
    QRect cardFrame(const QUuid& id) const;
    static QString copyText(const QString& result, const QString& debugInfo);
    // Oldest first.
    static QList<QPoint> stackOrigins(const QRect& available, const QList<QSize>& cardSizes);


Q_SIGNALS:
    void cardsChanged();

private:
    QUuid open(const QString& icon, const QString& name, const QString& speechText, const QString& result,
               const QString& debugInfo, bool autoClose = true, bool copyable = true);
    void repositionAllCards();

    struct CardEntry;
    ColorSchemeSetting& m_colorScheme;
    CompositorMonitor& m_compositor;
    Pasteboard& m_clipboard;

    QList<std::shared_ptr<CardEntry>> m_cards;
};
