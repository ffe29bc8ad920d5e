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

// The pieces the memo sync page, its sheets and the Notion wizard share.
namespace MemoSync {

// Where a connection check stands. The page and every sheet keep their own value; nothing of it
// is stored.
enum class ConnectionState { idle, testing, connected, disconnected };

// The dot and the text of a state: idle neutral "Disconnected", testing warning "Testing...",
// connected success "Connected", disconnected error "Disconnected".
StatusDot::Status dotStatus(ConnectionState state);
QString stateText(ConnectionState state);

// Runs a fresh adapter's connection check for `service` with `config` and hands the outcome to
// `done` on the main thread, unless `context` is gone by then. The adapter lives until it answers.
void testConnection(SyncServiceType service, const SyncAdapterConfig& config, QObject* context,
                    std::function<void(const SyncResult&)> done);

// Why a failed check failed, in the interface language, for the failures a user can act on
// outside the page (a program missing); empty for the others, whose state says enough.
QString failureReason(const SyncResult& result);

// The status line of a connection row: an 8-px dot and the state text (caption, text2), 8 apart.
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

// The shared spinner at the platform's small size scaled to 0.7, turning while shown.
class BusySpinner : public Spinner {
    Q_OBJECT
public:
    static constexpr qreal kScale = 0.7;
    explicit BusySpinner(QWidget* parent = nullptr) : Spinner(Spinner::ControlSize::small, kScale, parent) {}
};

// A chip button: text on highlight, 12 x 4 padding, 4-px corners, with an optional trailing
// symbol (the wizard's Next) and, while busy, a small turning arc before the text (the
// platform's small progress indicator at 0.7). Busy also disables it.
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

// The "Test Connection" chip in the caption font; busy while a check runs.
class TestConnectionButton : public ChipButton {
    Q_OBJECT
public:
    explicit TestConnectionButton(QWidget* parent = nullptr);
    void setTesting(bool testing) { setBusy(testing); }
};

// The row of a connection state and its test button, 12 px apart, with a spacer between.
class ConnectionRow : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionRow(QWidget* parent = nullptr);
    // `reason` (see failureReason) is shown under a disconnected state.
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

// A frameless one-line text field in body text1 (the sheets' and the wizard's fields). Its
// accessible name is the placeholder.
QLineEdit* plainField(const QString& placeholder, QWidget* parent);

}  // namespace MemoSync
