#pragma once

#include "DS.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

// The settings card and its rows, shared by several pages. Stateless: the page owns every value
// and passes texts in the current language. The card adds no separators between rows.

// Clips its rows to the card's corners.
class MinimalSettingsSection : public QWidget {
    Q_OBJECT
public:
    MinimalSettingsSection(const QString& title, const QString& icon, QWidget* parent = nullptr);

    // Takes ownership.
    void addRow(QWidget* row);
    QVBoxLayout* contentLayout() const { return m_content; }
    QWidget* card() const { return m_card; }
    QString title() const { return m_title; }

private:
    QString m_title;
    QWidget* m_card = nullptr;
    QVBoxLayout* m_content = nullptr;
};

// Its accessible name is the row's title, set by the row.
class MinimalSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit MinimalSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// Only the switch reacts to the mouse.
class MinimalToggleRow : public QWidget {
    Q_OBJECT
public:
    MinimalToggleRow(const QString& title, const QString& subtitle, const QString& icon, bool isOn,
                     QWidget* parent = nullptr);

    bool isOn() const;
    MinimalSwitch* toggle() const { return m_switch; }

public Q_SLOTS:
    // Emits nothing.
    void setOn(bool on);

Q_SIGNALS:
    // Write it through at once.
    void toggled(bool on);

private:
    MinimalSwitch* m_switch = nullptr;
};

// The whole row is the button (accessible name = title).
class MinimalNavigationRow : public QAbstractButton {
    Q_OBJECT
public:
    MinimalNavigationRow(const QString& title, const QString& subtitle, const QString& icon,
                         std::function<void()> action, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

namespace SettingsRowParts {
// For pages that build rows of their own shape.
QWidget* iconTile(const QString& symbol, QWidget* parent = nullptr, int tileSize = 28, int symbolSize = 14);
QWidget* textColumn(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
}  // namespace SettingsRowParts
