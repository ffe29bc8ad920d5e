#include "ui/dashboard/components/SignInProblemView.h"

#include "account/AuthManager.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/SharedViews.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
// A read-only address as tall as its wrapped lines: an address has no spaces, so it may break
// anywhere; nothing scrolls out of sight.
class AddressText : public QTextEdit {
public:
    explicit AddressText(QWidget* parent) : QTextEdit(parent)
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTabChangesFocus(true);
        document()->setDocumentMargin(6);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        connect(document(), &QTextDocument::contentsChanged, this, &QWidget::updateGeometry);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        std::unique_ptr<QTextDocument> doc(document()->clone());
        doc->setDefaultFont(font());
        doc->setTextWidth(std::max(1, width - 2 * frameWidth()));
        return int(std::ceil(doc->size().height())) + 2 * frameWidth();
    }
    QSize sizeHint() const override
    {
        const int w = QTextEdit::sizeHint().width();
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width() > 0 ? width() : sizeHint().width())}; }
};
}  // namespace

SignInProblemView::SignInProblemView(AuthManager& auth, QWidget* parent) : QWidget(parent), m_auth(auth)
{
    setObjectName(QStringLiteral("signInProblem"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    m_message = new DS::Label(QString(), DS::Font::caption, DS::Color::warningText, this);
    m_message->setObjectName(QStringLiteral("signInProblemMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    v->addWidget(m_message);

    m_address = new AddressText(this);
    m_address->setObjectName(QStringLiteral("signInAddress"));
    m_address->setFont(DS::Typography::caption());
    m_address->setAccessibleName(L::Account::browserUnavailable());
    DS::onAppearanceChange(m_address, [this]() {
        QPalette p = m_address->palette();
        p.setColor(QPalette::Base, DS::Colors::bg2());
        p.setColor(QPalette::Text, DS::Colors::text1());
        m_address->setPalette(p);
    });
    v->addWidget(m_address);
    m_copy = new DSButton(L::Account::copyAddress(), DSButton::Style::secondary, this);
    m_copy->setObjectName(QStringLiteral("copySignInAddress"));
    connect(m_copy, &QAbstractButton::clicked, this, [this]() {
        QGuiApplication::clipboard()->setText(m_address->toPlainText());
        m_address->selectAll();
        m_address->setFocus();
    });
    v->addWidget(m_copy);

    connect(&m_auth, &AuthManager::pageProblemChanged, this, &SignInProblemView::refresh);
    connect(&m_auth, &AuthManager::restoreFailedChanged, this, &SignInProblemView::refresh);
    refresh();
}

bool SignInProblemView::canOpenPages()
{
    return AuthManager::siteProblem() == AuthManager::PageProblem::none;
}

void SignInProblemView::refresh()
{
    using Problem = AuthManager::PageProblem;
    // Without a server address no attempt can help; otherwise the last attempt's outcome counts.
    Problem problem = AuthManager::siteProblem();
    if (problem == Problem::none)
        problem = m_auth.pageProblem();
    const bool showAddress = problem == Problem::noBrowser;
    switch (problem) {
    case Problem::none: break;
    case Problem::siteNotConfigured: m_message->setText(L::Account::siteNotConfigured()); break;
    case Problem::siteInvalid: m_message->setText(L::Account::siteInvalid()); break;
    case Problem::noBrowser: m_message->setText(L::Account::browserUnavailable()); break;
    }
    // Otherwise a sign-in the keyring kept but would not give back: say why it is gone.
    const bool notRestored = problem == Problem::none && (m_auth.restoreFailed() || m_auth.restoreWaiting());
    if (notRestored && m_auth.restoreWaiting())
        m_message->setText(L::Account::signInWaitingForKeyring());
    else if (notRestored)
        m_message->setText(m_auth.restoreTimedOut() ? L::Account::signInTimedOut() : L::Account::signInNotRestored());
    m_address->setPlainText(showAddress ? m_auth.pageAddress() : QString());
    m_address->setVisible(showAddress);
    m_copy->setVisible(showAddress);
    setVisible(problem != Problem::none || notRestored);
    fitMessage();
}

void SignInProblemView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    fitMessage();
}

// The layouts around would size the texts from a guessed width and cut their last lines.
void SignInProblemView::fitMessage()
{
    const int w = width() > 0 ? width() : maximumWidth();
    if (w <= 0 || w >= QWIDGETSIZE_MAX)
        return;
    if (!m_message->text().isEmpty())
        m_message->setMinimumHeight(std::max(0, m_message->heightForWidth(w)));
    m_address->setFixedHeight(m_address->heightForWidth(w));
}
