#pragma once

#include "memosync/MemoSyncService.h"
#include "memosync/SyncModel.h"
#include "ui/dashboard/components/Motion.h"
#include "ui/dashboard/components/SharedViews.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPainter;
class QTimer;

namespace MemoSync {

// The page and every sheet keep their own value; none of it is stored.
enum class ConnectionState { idle, testing, connected, disconnected };

StatusDot::Status dotStatus(ConnectionState state);
QString stateText(ConnectionState state);

// `done` runs on the main thread unless `context` is gone; the adapter lives until it answers.
void testConnection(SyncServiceType service, const SyncAdapterConfig& config, QObject* context,
                    std::function<void(const SyncResult&)> done);

// Only for failures a user can act on outside the page (a program missing); empty otherwise.
QString failureReason(const SyncResult& result);

class ConnectionStatusLine : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionStatusLine(QWidget* parent = nullptr);
    void setState(ConnectionState state);
    ConnectionState state() const { return m_state; }
    QString text() const;
    StatusDot* dot() const { return m_dot; }

private:
    ConnectionState m_state = ConnectionState::idle;
    StatusDot* m_dot;
    QLabel* m_text;
};

class BusySpinner : public Spinner {
    Q_OBJECT
public:
    static constexpr qreal kScale = 0.7;
    explicit BusySpinner(QWidget* parent = nullptr) : Spinner(Spinner::ControlSize::small, kScale, parent) {}
};

// Busy also disables it.
class ChipButton : public QAbstractButton {
    Q_OBJECT
public:
    ChipButton(const QString& text, DS::Font font, QWidget* parent = nullptr);
    void setTrailingSymbol(const QString& symbol)
    {
        m_trailing = symbol;
        updateGeometry();
    }
    void setPadding(int horizontal, int vertical);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

    void resizeEvent(QResizeEvent*) override;

private:
    BusySpinner* m_spinner = nullptr;
    QString m_trailing;
    int m_padH = 12;
    int m_padV = 4;
    bool m_busy = false;
    bool m_refocus = false;
};

class TestConnectionButton : public ChipButton {
    Q_OBJECT
public:
    explicit TestConnectionButton(QWidget* parent = nullptr);
    void setTesting(bool testing) { setBusy(testing); }
};

class ConnectionRow : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionRow(QWidget* parent = nullptr);
    // `reason` (failureReason()) is shown under a disconnected state.
    void setState(ConnectionState state, const QString& reason = QString());
    ConnectionState state() const { return m_status->state(); }
    ConnectionStatusLine* statusLine() const { return m_status; }
    TestConnectionButton* button() const { return m_button; }
    QLabel* reasonLabel() const { return m_reason; }

Q_SIGNALS:
    void testRequested();

private:
    ConnectionStatusLine* m_status;
    TestConnectionButton* m_button;
    QLabel* m_reason;
};

// Its accessible name is the placeholder.
QLineEdit* plainField(const QString& placeholder, QWidget* parent);

}  // namespace MemoSync
