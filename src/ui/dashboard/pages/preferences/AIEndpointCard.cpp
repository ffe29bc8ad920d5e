#include "AIEndpointCard.h"

#include "AIEndpointSettings.h"
#include "FramedField.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/SharedViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kFieldLabelWidth = 120;

}  // namespace

AIEndpointCard::AIEndpointCard(AIEndpointSettings& settings, QWidget* parent)
    : MinimalSettingsSection(L::Endpoint::title(), QStringLiteral("cpu"), parent), m_settings(settings)
{
    setObjectName(QStringLiteral("aiEndpointCard"));
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(16, 12, 16, 14);
    v->setSpacing(10);

    auto* desc = new DS::Label(L::Endpoint::desc(), DS::Font::caption, DS::Color::text2, body);
    desc->setWordWrap(true);
    v->addWidget(desc);
    if (m_settings.isSignedIn()) {
        auto* note = new DS::Label(L::Endpoint::signedInNote(), DS::Font::caption, DS::Color::accent, body);
        note->setObjectName(QStringLiteral("aiEndpointSignedIn"));
        note->setWordWrap(true);
        v->addWidget(note);
    }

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
    m_url = addField(L::Endpoint::baseUrl(), QStringLiteral("aiEndpointUrl"), L::Endpoint::baseUrlPlaceholder());
    m_model = addField(L::Endpoint::model(), QStringLiteral("aiEndpointModel"), L::Endpoint::modelPlaceholder());
    m_key = addField(L::Endpoint::key(), QStringLiteral("aiEndpointKey"), L::Endpoint::keyPlaceholder());
    m_key->setEchoMode(QLineEdit::Password);
    m_url->setText(m_settings.baseUrl());
    m_model->setText(m_settings.model());

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_status = new QLabel(body);
    m_status->setObjectName(QStringLiteral("aiEndpointStatus"));
    m_status->setFont(DS::Typography::caption());
    m_status->setWordWrap(true);
    actions->addWidget(m_status, 1);
    m_removeKey = new DSButton(L::Endpoint::removeKey(), DSButton::Style::pill, body);
    m_removeKey->setObjectName(QStringLiteral("aiEndpointRemoveKey"));
    actions->addWidget(m_removeKey);
    m_save = new DSButton(L::Endpoint::save(), DSButton::Style::pill, body);
    m_save->setObjectName(QStringLiteral("aiEndpointSave"));
    actions->addWidget(m_save);
    v->addLayout(actions);
    addRow(body);

    connect(m_save, &QAbstractButton::clicked, this, &AIEndpointCard::save);
    connect(m_removeKey, &QAbstractButton::clicked, this, [this] {
        m_statusIsError = !m_settings.removeKey();
        if (m_statusIsError)
            m_status->setText(L::Endpoint::keySaveFailed());
        syncKeyState();
    });
    connect(&m_settings, &AIEndpointSettings::changed, this, &AIEndpointCard::syncKeyState);
    DS::onAppearanceChange(this, [this] { syncKeyState(); });
}

QString AIEndpointCard::statusText() const
{
    return m_status->text();
}

void AIEndpointCard::save()
{
    const AIEndpointSettings::Outcome outcome = m_settings.save(m_url->text(), m_model->text(), m_key->text());
    m_statusIsError = outcome != AIEndpointSettings::Outcome::saved;
    if (!m_statusIsError) {
        m_key->clear();
        m_url->setText(m_settings.baseUrl());
        m_model->setText(m_settings.model());
    }
    m_status->setText(AIEndpointSettings::describe(outcome, m_url->text()));
    syncKeyState();
}

void AIEndpointCard::syncKeyState()
{
    m_removeKey->setVisible(m_settings.hasKey());
    if (!m_statusIsError && m_settings.hasKey() && m_status->text() != L::Endpoint::saved())
        m_status->setText(L::Endpoint::keyStored());
    QPalette p = m_status->palette();
    p.setColor(QPalette::WindowText, m_statusIsError ? DS::Colors::statusError() : DS::Colors::text2());
    m_status->setPalette(p);
}
