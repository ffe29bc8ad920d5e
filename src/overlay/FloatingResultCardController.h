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

class CompositorMonitor;
class QScreen;
class QTimer;

// The floating cards that show skill answers near the bottom-right corner of the primary screen.
// Each card is its own small window that never takes the keyboard focus or becomes the active
// window; cards stack upward (oldest lowest) and close after 10 s, on ESC, on Close or after Copy.
class FloatingResultCardController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int cardCount READ cardCount NOTIFY cardsChanged)
public:
    static constexpr int kCardSpacing = 8;
    static constexpr int kScreenMargin = 16;
    static constexpr int kAutoCloseMs = 10000;
    static inline const QString kDebugSeparator = QStringLiteral("\n---\nDebug:\n");
    // The card's shadow: black at 0.2, blurred by a radius of 12, 4 px down. Each window keeps
    // room for it around the card.
    static constexpr double kShadowOpacity = 0.2;
    static constexpr double kShadowRadius = 12;
    static constexpr int kShadowOffsetY = 4;
    static constexpr QMargins kShadowMargins{16, 12, 16, 20};

    static FloatingResultCardController& shared();
    // Points shared() at an instance the caller owns (the composition root, tests) until it is
    // destroyed; nullptr restores the process-wide one.
    static void setSharedOverride(FloatingResultCardController* instance);

    explicit FloatingResultCardController(QObject* parent = nullptr);
    ~FloatingResultCardController() override;

    // Opens a card with the skill's icon and name; returns its id. Main thread.
    QUuid show(const SkillModel& skill, const QString& speechText, const QString& result, const QString& debugInfo);
    // A card without a skill: no icon, no name, no spoken text.
    QUuid showText(const QString& text, const QString& debugInfo);
    // A card that holds words the user would otherwise lose (not typed, or a failed dictation):
    // the title, a line saying why, and the text Copy takes. It stays until Close, Copy or ESC.
    QUuid showKept(const QString& title, const QString& message, const QString& text);
    // Closes the card with that id and restacks the others; an unknown id does nothing.
    void dismissCard(const QUuid& id);
    void dismissAll();

    int cardCount() const { return int(m_cards.size()); }
    QList<QUuid> cardIds() const;
    // The card's window (the card and the room for its shadow), or nullptr once it is closed.
    QWidget* cardWindow(const QUuid& id) const;
    // Where the card itself is on screen (its window without the shadow's room); null once closed.
    QRect cardFrame(const QUuid& id) const;
    // The text Copy puts on the pasteboard: the answer, then the separator and the debug text.
    static QString copyText(const QString& result, const QString& debugInfo);
    // Top-left of each card, oldest first, stacked in an available screen area.
    static QList<QPoint> stackOrigins(const QRect& available, const QList<QSize>& cardSizes);

    // Compositor for the windows' shapes (tests); nullptr = the platform's.
    void setCompositorMonitor(CompositorMonitor* monitor) { m_compositor = monitor; }

Q_SIGNALS:
    void cardsChanged();

private:
    QUuid open(const QString& icon, const QString& name, const QString& speechText, const QString& result,
               const QString& debugInfo, bool autoClose = true);
    void repositionAllCards();

    struct CardEntry;
    CompositorMonitor* m_compositor = nullptr;

    QList<std::shared_ptr<CardEntry>> m_cards;
};
