#include "PermissionReminderBanner.h"

#include "components/DS.h"
#include "components/SharedViews.h"
#include "strings/L.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

PermissionReminderBanner::PermissionReminderBanner(bool isAccessibilityGranted, bool isMicrophoneGranted,
                                                   std::function<void()> onDismiss,
                                                   std::function<void()> onRequestAccessibility,
                                                   std::function<void()> onRequestMicrophone, QWidget* parent)
    : QWidget(parent), m_ax(isAccessibilityGranted), m_mic(isMicrophoneGranted)
{
    setObjectName(QStringLiteral("PermissionReminderBanner"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    row->addWidget(DS::symbolLabel(QStringLiteral("exclamationmark.triangle"), 14, DS::Color::statusWarning, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new DS::Label(L::Banner::permissionTitle(), DS::Font::body, DS::Color::text1, this));
    m_message = new DS::Label(QString(), DS::Font::caption, DS::Color::text2, this);
    m_message->setObjectName(QStringLiteral("bannerMessage"));
    texts->addWidget(m_message);
    row->addLayout(texts);
    row->addStretch();

    auto pill = [this](const QString& text, std::function<void()> action) {
        auto* b = new DSButton(text, DSButton::Style::pill, this);
        b->setPadding(12, 8);
        connect(b, &QAbstractButton::clicked, this, [action]() {
            if (action)
                action();
        });
        return b;
    };
    m_accessibility = pill(L::Banner::grantAccessibility(), std::move(onRequestAccessibility));
    m_microphone = pill(L::Banner::grantMicrophone(), std::move(onRequestMicrophone));
    row->addWidget(m_accessibility);
    row->addWidget(m_microphone);
    m_dismiss = new DSButton(QString(), DSButton::Style::symbol, this);
    m_dismiss->setSymbol(QStringLiteral("xmark"), 11, DS::Color::text2);
    m_dismiss->setToolTip(L::Common::close());
    connect(m_dismiss, &QAbstractButton::clicked, this, [onDismiss]() {
        if (onDismiss)
            onDismiss();
    });
    row->addWidget(m_dismiss);
    DS::onAppearanceChange(this, [this]() { update(); });
    setGranted(m_ax, m_mic);
}

QString PermissionReminderBanner::permissionMessage(bool accessibility, bool microphone)
{
    QStringList missing;
    if (!accessibility)
        missing << L::Prefs::accessibility();
    if (!microphone)
        missing << L::Prefs::microphone();
    return L::Banner::permissionMissing() + QStringLiteral(": ") + missing.join(QStringLiteral("、"));
}

QString PermissionReminderBanner::message() const
{
    return m_message->text();
}

void PermissionReminderBanner::setGranted(bool accessibility, bool microphone)
{
    m_ax = accessibility;
    m_mic = microphone;
    m_message->setText(permissionMessage(accessibility, microphone));
    m_accessibility->setVisible(!accessibility);
    m_microphone->setVisible(!microphone);
}

void PermissionReminderBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), DS::Colors::bg2());
    p.fillRect(QRect(0, height() - 2, width(), 2), DS::Colors::statusWarning());
}
