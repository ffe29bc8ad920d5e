#include "RemoteAsrCard.h"

#include "FramedField.h"
#include "RemoteAsrSettings.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/SharedViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
constexpr int kFieldLabelWidth = 120;
}  // namespace

RemoteAsrCard::RemoteAsrCard(RemoteAsrSettings& settings, QWidget* parent)
    : MinimalSettingsSection(L::RemoteAsr::title(), QStringLiteral("desktopcomputer"), parent), m_settings(settings)
{
    setObjectName(QStringLiteral("remoteAsrCard"));
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(16, 12, 16, 14);
    v->setSpacing(10);

    auto* desc = new DS::Label(L::RemoteAsr::desc(), DS::Font::caption, DS::Color::text2, body);
    desc->setWordWrap(true);
    v->addWidget(desc);
    m_use = new MinimalToggleRow(L::RemoteAsr::useLabel(), L::RemoteAsr::useSubtitle(), QStringLiteral("globe"),
                                 m_settings.isInUse(), body);
    m_use->setObjectName(QStringLiteral("remoteAsrUse"));
    v->addWidget(m_use);

    auto addField = [&](const QString& label, const QString& name, const QString& hint) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* title = new DS::Label(label, DS::Font::body, DS::Color::text1, body);
        title->setFixedWidth(kFieldLabelWidth);
        row->addWidget(title);
        auto* field = new FramedField(name, hint, body);
        field->edit()->setAccessibleName(label);
        row->addWidget(field, 1);
        v->addLayout(row);
        return field->edit();
    };
    m_url = addField(L::Endpoint::baseUrl(), QStringLiteral("remoteAsrUrl"), L::RemoteAsr::baseUrlPlaceholder());
    m_model = addField(L::Endpoint::model(), QStringLiteral("remoteAsrModel"), L::RemoteAsr::modelPlaceholder());
    m_key = addField(L::Endpoint::key(), QStringLiteral("remoteAsrKey"), L::Endpoint::keyPlaceholder());
    m_key->setEchoMode(QLineEdit::Password);
    m_url->setText(m_settings.baseUrl());
    m_model->setText(m_settings.model());

    m_privacy = new QLabel(body);
    m_privacy->setObjectName(QStringLiteral("remoteAsrPrivacy"));
    m_privacy->setFont(DS::Typography::caption());
    m_privacy->setTextFormat(Qt::PlainText);
    m_privacy->setWordWrap(true);
    v->addWidget(m_privacy);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_status = new QLabel(body);
    m_status->setObjectName(QStringLiteral("remoteAsrStatus"));
    m_status->setFont(DS::Typography::caption());
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    actions->addWidget(m_status, 1);
    m_removeKey = new DSButton(L::Endpoint::removeKey(), DSButton::Style::pill, body);
    m_removeKey->setObjectName(QStringLiteral("remoteAsrRemoveKey"));
    actions->addWidget(m_removeKey);
    m_test = new DSButton(L::RemoteAsr::test(), DSButton::Style::pill, body);
    m_test->setObjectName(QStringLiteral("remoteAsrTest"));
    actions->addWidget(m_test);
    m_save = new DSButton(L::Endpoint::save(), DSButton::Style::pill, body);
    m_save->setObjectName(QStringLiteral("remoteAsrSave"));
    actions->addWidget(m_save);
    v->addLayout(actions);
    addRow(body);

    connect(m_save, &QAbstractButton::clicked, this, &RemoteAsrCard::save);
    connect(m_test, &QAbstractButton::clicked, this, [this] {
        showStatus(L::RemoteAsr::testing(), false);
        m_settings.test();
    });
    connect(&m_settings, &RemoteAsrSettings::tested, this,
            [this](bool ok, const QString& message) { showStatus(message, !ok); });
    connect(m_use, &MinimalToggleRow::toggled, this, [this](bool on) {
        if (on && !m_settings.isConfigured()) {
            m_use->setOn(false);
            showStatus(L::RemoteAsr::needsServer(), true);
            return;
        }
        m_settings.setInUse(on);
    });
    connect(m_removeKey, &QAbstractButton::clicked, this, [this] {
        if (!m_settings.removeKey())
            showStatus(L::Endpoint::keySaveFailed(), true);
        sync();
    });
    connect(&m_settings, &RemoteAsrSettings::changed, this, &RemoteAsrCard::sync);
    DS::onAppearanceChange(this, [this] { sync(); });
}

QString RemoteAsrCard::statusText() const
{
    return m_status->text();
}

QString RemoteAsrCard::privacyText() const
{
    return m_privacy->text();
}

void RemoteAsrCard::showStatus(const QString& text, bool isError)
{
    m_statusIsError = isError;
    m_status->setText(text);
    sync();
}

void RemoteAsrCard::save()
{
    const RemoteAsrSettings::Outcome outcome = m_settings.save(m_url->text(), m_model->text(), m_key->text());
    const bool saved = outcome == RemoteAsrSettings::Outcome::saved;
    if (saved) {
        m_key->clear();
        m_url->setText(m_settings.baseUrl());
        m_model->setText(m_settings.model());
        // A server cleared cannot stay the recogniser.
        if (!m_settings.isConfigured())
            m_settings.setInUse(false);
    }
    showStatus(RemoteAsrSettings::describe(outcome, m_url->text()), !saved);
}

void RemoteAsrCard::sync()
{
    m_use->setOn(m_settings.isInUse());
    m_removeKey->setVisible(m_settings.hasKey());
    m_test->setEnabled(m_settings.isConfigured() && !m_settings.isTesting());
    if (!m_statusIsError && m_settings.hasKey() && m_status->text().isEmpty())
        m_status->setText(L::Endpoint::keyStored());
    const QString host = RemoteAsrSettings::hostOf(m_settings.baseUrl());
    if (!m_settings.isConfigured())
        m_privacy->setText(L::RemoteAsr::privacyUnnamed());
    else
        m_privacy->setText(
            L::format(m_settings.isInUse() ? L::RemoteAsr::privacyThere() : L::RemoteAsr::privacyWouldGo(), host));
    QPalette p = m_status->palette();
    p.setColor(QPalette::WindowText, m_statusIsError ? DS::Colors::statusError() : DS::Colors::text2());
    m_status->setPalette(p);
    QPalette privacy = m_privacy->palette();
    privacy.setColor(QPalette::WindowText, DS::Colors::text2());
    m_privacy->setPalette(privacy);
}
