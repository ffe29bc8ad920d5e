#include "NotionSetupWizard.h"

#include "MemoSyncWidgets.h"
#include "account/KeychainHelper.h"
#include "memosync/adapters/NotionAdapter.h"
#include "platform/UrlOpener.h"
#include "strings/L.h"
#include "ui/dashboard/components/SharedViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QSize kWizardSize(500, 400);
constexpr int kDotSize = 8;
constexpr int kDotSpacing = 8;
constexpr int kCloseSize = 24;
constexpr int kCloseSymbol = 12;
constexpr double kEarlierDotOpacity = 0.4;
constexpr double kLaterDotOpacity = 0.3;

QString tokenKey()
{
    return QString::fromLatin1(NotionAdapter::kTokenKey);
}

// The row of step dots: current green, earlier green faded, later grey faded.
class StepIndicator : public QWidget {
public:
    StepIndicator(const int& current, QWidget* parent) : QWidget(parent), m_current(current)
    {
        setFixedSize(NotionSetupWizard::kTotalSteps * kDotSize + (NotionSetupWizard::kTotalSteps - 1) * kDotSpacing,
                     kDotSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int step = 1; step <= NotionSetupWizard::kTotalSteps; ++step) {
            QColor c = step <= m_current ? DS::Colors::statusSuccess() : DS::Colors::text3();
            if (step < m_current)
                c.setAlphaF(c.alphaF() * kEarlierDotOpacity);
            else if (step > m_current)
                c.setAlphaF(c.alphaF() * kLaterDotOpacity);
            p.setBrush(c);
            p.drawEllipse(QRectF((step - 1) * (kDotSize + kDotSpacing), 0, kDotSize, kDotSize));
        }
    }

private:
    const int& m_current;
};

QLineEdit* wizardField(const QString& placeholder, QWidget* parent)
{
    QLineEdit* field = MemoSync::plainField(placeholder, parent);
    field->setTextMargins(8, 8, 8, 8);
    field->setAutoFillBackground(false);
    // The bg2 box with 4-px corners behind the text.
    field->setStyleSheet(QString());
    DS::onAppearanceChange(field, [field] {
        field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: none; border-radius: 4px; }")
                                 .arg(DS::Colors::bg2().name(QColor::HexArgb)));
    });
    return field;
}

}  // namespace

const QUrl& NotionSetupWizard::notionPortalURL()
{
    static const QUrl url(QStringLiteral("https://www.notion.so/my-integrations"));
    return url;
}

NotionSetupWizard::NotionSetupWizard(OnComplete onComplete, QWidget* parent)
    : QDialog(parent), m_onComplete(std::move(onComplete)), m_previousToken(KeychainHelper::get(tokenKey()))
{
    setWindowTitle(L::MemoSync::notionSetupTitle());
    setFixedSize(kWizardSize);
    setWindowModality(Qt::WindowModal);
    DS::fillWithPageColor(this);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(header());
    v->addWidget(new MinimalDivider(false, 0, this));

    auto* body = new QWidget(this);
    auto* bv = new QVBoxLayout(body);
    bv->setContentsMargins(24, 24, 24, 24);
    bv->setSpacing(24);
    m_indicator = new StepIndicator(m_currentStep, body);
    bv->addWidget(m_indicator, 0, Qt::AlignHCenter);

    m_steps = new QStackedWidget(body);
    auto* portal = new DSButton(L::MemoSync::openNotionPortal(), DSButton::Style::pill);
    portal->setFontToken(DS::Font::body);
    portal->setTextColorToken(DS::Color::text1);
    portal->setSymbol(QStringLiteral("arrow.up.right.square"), DS::Typography::body().pixelSize(), DS::Color::text1);
    portal->setPadding(16, 8);
    connect(portal, &QAbstractButton::clicked, this, [] { UrlOpener::shared().openUrl(notionPortalURL()); });
    m_portal = portal;
    m_steps->addWidget(stepView(L::MemoSync::notionStep1(), portal));
    m_steps->addWidget(stepView(L::MemoSync::notionStep2(), nullptr));
    m_steps->addWidget(stepView(L::MemoSync::notionStep3(), nullptr));
    m_steps->addWidget(stepView(L::MemoSync::notionStep4(), tokenStep()));
    m_databaseId = wizardField(L::MemoSync::databaseId(), nullptr);
    m_steps->addWidget(stepView(L::MemoSync::notionStep5(), m_databaseId));
    bv->addWidget(m_steps);
    bv->addStretch(1);

    auto* nav = new QWidget(body);
    auto* nh = new QHBoxLayout(nav);
    nh->setContentsMargins(0, 0, 0, 0);
    auto* back = new DSButton(L::Onboarding::back(), DSButton::Style::text, nav);
    back->setTextColorToken(DS::Color::text2);
    back->setSymbol(QStringLiteral("chevron.left"), DS::Typography::body().pixelSize(), DS::Color::text2);
    connect(back, &QAbstractButton::clicked, this, &NotionSetupWizard::handleBack);
    m_back = back;
    m_next = new MemoSync::ChipButton(L::Onboarding::next(), DS::Font::body, nav);
    m_next->setTrailingSymbol(QStringLiteral("chevron.right"));
    m_next->setPadding(16, 8);
    connect(m_next, &QAbstractButton::clicked, this, &NotionSetupWizard::handleNext);
    m_done = new MemoSync::ChipButton(L::Common::done(), DS::Font::body, nav);
    m_done->setPadding(16, 8);
    connect(m_done, &QAbstractButton::clicked, this, &NotionSetupWizard::handleFinish);
    nh->addWidget(m_back);
    nh->addStretch(1);
    nh->addWidget(m_next);
    nh->addWidget(m_done);
    bv->addWidget(nav);
    v->addWidget(body, 1);

    connect(m_token, &QLineEdit::textChanged, this, [this] { m_done->setEnabled(!m_token->text().isEmpty()); });
    showStep();
    setState(ConnectionState::idle);
}

NotionSetupWizard::~NotionSetupWizard()
{
    // Destroyed without a close (its owner went away): the same rule as a close.
    if (!m_completed)
        restorePreviousToken();
}

QWidget* NotionSetupWizard::header()
{
    auto* header = new QWidget(this);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(24, 16, 24, 16);
    h->addWidget(new DS::Label(L::MemoSync::notionSetupTitle(), DS::Font::title, DS::Color::text1, header));
    h->addStretch(1);
    auto* close = new DSButton(QString(), DSButton::Style::symbol, header);
    close->setSymbol(QStringLiteral("xmark"), kCloseSymbol, DS::Color::text2);
    close->setFillColor(DS::Colors::highlight());
    close->setFixedSize(kCloseSize, kCloseSize);
    close->setToolTip(L::Common::close());
    DS::onAppearanceChange(close, [close] { close->setFillColor(DS::Colors::highlight()); });
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    m_close = close;
    h->addWidget(close);
    return header;
}

QWidget* NotionSetupWizard::stepView(const QString& description, QWidget* action)
{
    auto* step = new QWidget;
    auto* v = new QVBoxLayout(step);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    auto* text = new DS::Label(description, DS::Font::body, DS::Color::text1, step);
    text->setWordWrap(true);
    v->addWidget(text);
    if (action) {
        action->setParent(step);
        v->addWidget(action, 0, Qt::AlignLeft);
        if (qobject_cast<QLineEdit*>(action) || action->property("fullWidth").toBool())
            v->itemAt(v->count() - 1)->setAlignment(Qt::Alignment());
    }
    v->addStretch(1);
    return step;
}

QWidget* NotionSetupWizard::tokenStep()
{
    auto* box = new QWidget;
    box->setProperty("fullWidth", true);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    m_token = wizardField(L::MemoSync::token(), box);
    m_token->setEchoMode(QLineEdit::Password);
    v->addWidget(m_token);

    m_statusRow = new QWidget(box);
    auto* h = new QHBoxLayout(m_statusRow);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    m_spinnerBox = new MemoSync::BusySpinner(m_statusRow);
    m_dot = new StatusDot(StatusDot::Status::neutral, kDotSize, m_statusRow);
    m_statusLabel = new DS::Label(QString(), DS::Font::caption, DS::Color::text2, m_statusRow);
    h->addWidget(m_spinnerBox, 0, Qt::AlignVCenter);
    h->addWidget(m_dot, 0, Qt::AlignVCenter);
    h->addWidget(m_statusLabel, 0, Qt::AlignVCenter);
    h->addStretch(1);
    v->addWidget(m_statusRow);
    return box;
}

QAbstractButton* NotionSetupWizard::backButton() const
{
    return m_back;
}
QAbstractButton* NotionSetupWizard::nextButton() const
{
    return m_next;
}
QAbstractButton* NotionSetupWizard::doneButton() const
{
    return m_done;
}
QAbstractButton* NotionSetupWizard::closeButton() const
{
    return m_close;
}
QAbstractButton* NotionSetupWizard::portalButton() const
{
    return m_portal;
}

QString NotionSetupWizard::statusText() const
{
    return m_state == ConnectionState::idle ? QString() : m_statusLabel->text();
}

void NotionSetupWizard::showStep()
{
    m_steps->setCurrentIndex(m_currentStep - 1);
    m_back->setVisible(m_currentStep > 1);
    m_next->setVisible(m_currentStep < kTotalSteps);
    m_done->setVisible(m_currentStep == kTotalSteps);
    m_done->setEnabled(!m_token->text().isEmpty());
    m_indicator->update();
    // The step's field takes the typing at once, not the Next button that was just pressed.
    if (QLineEdit* field = m_currentStep == 4 ? m_token : m_currentStep == 5 ? m_databaseId : nullptr)
        field->setFocus(Qt::OtherFocusReason);
}

void NotionSetupWizard::setState(ConnectionState state)
{
    m_state = state;
    m_statusRow->setVisible(state != ConnectionState::idle);
    m_spinnerBox->setVisible(state == ConnectionState::testing);
    m_dot->setVisible(state == ConnectionState::connected || state == ConnectionState::failed);
    auto* label = static_cast<DS::Label*>(m_statusLabel);
    switch (state) {
    case ConnectionState::idle: label->setText(QString()); break;
    case ConnectionState::testing:
        label->setText(L::MemoSync::testing());
        label->setColorToken(DS::Color::text2);
        break;
    case ConnectionState::connected:
        m_dot->setStatus(StatusDot::Status::success);
        label->setText(L::MemoSync::connected());
        label->setColorToken(DS::Color::statusSuccess);
        break;
    case ConnectionState::failed:
        m_dot->setStatus(StatusDot::Status::error);
        label->setText(L::MemoSync::disconnected());
        label->setColorToken(DS::Color::statusError);
        break;
    }
}

void NotionSetupWizard::handleNext()
{
    if (m_currentStep == 4 && !m_token->text().isEmpty())
        testToken();
    if (m_currentStep < kTotalSteps)
        ++m_currentStep;
    showStep();
}

void NotionSetupWizard::handleBack()
{
    if (m_currentStep > 1)
        --m_currentStep;
    showStep();
}

void NotionSetupWizard::testToken()
{
    const QString token = m_token->text();
    if (token.isEmpty())
        return;
    setState(ConnectionState::testing);
    // The check reads the token from the keychain; a close without Done puts the old one back.
    m_tokenWritten = true;
    KeychainHelper::save(tokenKey(), token);
    SyncAdapterConfig config = SyncAdapterConfig::makeDefault();
    const QString databaseId = m_databaseId->text();
    if (!databaseId.isEmpty())
        config.notionDatabaseId = databaseId;
    const int generation = ++m_testGeneration;
    MemoSync::testConnection(SyncServiceType::notion, config, this, [this, generation](const SyncResult& result) {
        if (generation == m_testGeneration)
            setState(result.isSuccess() ? ConnectionState::connected : ConnectionState::failed);
    });
}

void NotionSetupWizard::handleFinish()
{
    const QString token = m_token->text();
    if (token.isEmpty())
        return;
    KeychainHelper::save(tokenKey(), token);
    m_completed = true;
    const QString databaseId = m_databaseId->text();
    if (m_onComplete)
        m_onComplete(token, databaseId.isEmpty() ? std::nullopt : std::optional<QString>(databaseId));
    accept();
}

void NotionSetupWizard::done(int result)
{
    if (!m_completed)
        restorePreviousToken();
    QDialog::done(result);
}

void NotionSetupWizard::restorePreviousToken()
{
    if (!m_tokenWritten)
        return;
    m_tokenWritten = false;
    if (m_previousToken)
        KeychainHelper::save(tokenKey(), *m_previousToken);
    else
        KeychainHelper::remove(tokenKey());
}
