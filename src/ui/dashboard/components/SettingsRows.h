#pragma once

#include "DS.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

// The settings card and its rows, shared by the account, AI polish, preferences, memo sync and
// debug pages. Stateless: the page owns every value and passes texts in the current language.
//
//   auto* card = new MinimalSettingsSection(L::Prefs::general(), "gearshape", page);
//   auto* row = new MinimalToggleRow(L::Prefs::launchAtLogin(), L::Prefs::launchAtLoginDesc(),
//                                    "power", vm->launchAtLogin());
//   QObject::connect(row, &MinimalToggleRow::toggled, vm, &PrefsViewModel::setLaunchAtLogin);
//   QObject::connect(vm, &PrefsViewModel::launchAtLoginChanged, row, &MinimalToggleRow::setOn);
//   card->addRow(row);
//   card->addRow(new MinimalDivider(false, 44));   // the section adds no separators itself
//   card->addRow(new MinimalNavigationRow(title, subtitle, "folder", [] { ... }));

// A titled card: the title line (12-px symbol in DS icon, title in caption text2, not
// upper-cased), 12 px above a card filled bg2 with a 1-px border outline and 4-px corners that
// clips its rows. Rows stack without gaps.
class MinimalSettingsSection : public QWidget {
    Q_OBJECT
public:
    MinimalSettingsSection(const QString& title, const QString& icon, QWidget* parent = nullptr);

    // Appends a row (or any widget) to the card; the card takes ownership.
    void addRow(QWidget* row);
    // The card's own vertical layout (no spacing, no margins), for pages that lay out more.
    QVBoxLayout* contentLayout() const { return m_content; }
    QWidget* card() const { return m_card; }
    QString title() const { return m_title; }

private:
    QString m_title;
    QWidget* m_card = nullptr;
    QVBoxLayout* m_content = nullptr;
};

// The switch of a toggle row: a small track with a knob, drawn with the tokens. Checkable; its
// accessible name is given by the row (the row's title).
class MinimalSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit MinimalSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A row: 28-px icon tile, title (body text1) over subtitle (caption text2, always present even
// when empty), flexible space, a switch. Only the switch reacts to the mouse. Padded 16 x 12.
class MinimalToggleRow : public QWidget {
    Q_OBJECT
public:
    MinimalToggleRow(const QString& title, const QString& subtitle, const QString& icon, bool isOn,
                     QWidget* parent = nullptr);

    bool isOn() const;
    MinimalSwitch* toggle() const { return m_switch; }

public Q_SLOTS:
    // Shows a value the owner changed (emits nothing).
    void setOn(bool on);

Q_SIGNALS:
    // The user flipped the switch: write it through at once.
    void toggled(bool on);

private:
    MinimalSwitch* m_switch = nullptr;
};

// A row of the same look that runs `action` when clicked anywhere on it, with a chevron at the
// trailing end. It is itself the button (accessible name = title).
class MinimalNavigationRow : public QAbstractButton {
    Q_OBJECT
public:
    MinimalNavigationRow(const QString& title, const QString& subtitle, const QString& icon,
                         std::function<void()> action, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

namespace SettingsRowParts {
// The 28-px icon tile (symbol at 14 px in DS icon on highlight, 4-px corners). Exposed for pages
// that build rows of their own shape.
QWidget* iconTile(const QString& symbol, QWidget* parent = nullptr, int tileSize = 28, int symbolSize = 14);
// Title over subtitle, 2 px apart.
QWidget* textColumn(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
}  // namespace SettingsRowParts
