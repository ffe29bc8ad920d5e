#include "ui/dashboard/components/SignInProblemView.h"

#include "account/AuthManager.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/SharedViews.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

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

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_address = DS::plainField(QStringLiteral("signInAddress"), QString(), DS::Typography::caption(), this);
    m_address->setReadOnly(true);
    m_address->setAccessibleName(L::Account::browserUnavailable());
    m_address->setTextMargins(6, 0, 6, 0);
    DS::onAppearanceChange(m_address, [this]() {
        QPalette p = m_address->palette();
        p.setColor(QPalette::Base, DS::Colors::bg2());
        p.setColor(QPalette::Text, DS::Colors::text1());
        m_address->setPalette(p);
    });
    row->addWidget(m_address, 1);
    m_copy = new DSButton(L::Account::copyAddress(), DSButton::Style::secondary, this);
    m_copy->setObjectName(QStringLiteral("copySignInAddress"));
    connect(m_copy, &QAbstractButton::clicked, this, [this]() {
        QGuiApplication::clipboard()->setText(m_address->text());
        m_address->selectAll();
        m_address->setFocus();
    });
    row->addWidget(m_copy);
    v->addLayout(row);
    m_address->setFixedHeight(m_copy->sizeHint().height());

    connect(&m_auth, &AuthManager::pageProblemChanged, this, &SignInProblemView::refresh);
    refresh();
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
    m_address->setText(showAddress ? m_auth.pageAddress() : QString());
    m_address->setCursorPosition(0);
    m_address->setVisible(showAddress);
    m_copy->setVisible(showAddress);
    setVisible(problem != Problem::none);
    fitMessage();
}

void SignInProblemView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    fitMessage();
}

// The message wraps to as many lines as it needs at the width it is given; the layouts it sits
// in would otherwise size it from a guessed width and cut its last lines.
void SignInProblemView::fitMessage()
{
    const int w = width() > 0 ? width() : maximumWidth();
    if (w > 0 && w < QWIDGETSIZE_MAX && !m_message->text().isEmpty())
        m_message->setMinimumHeight(std::max(0, m_message->heightForWidth(w)));
}
