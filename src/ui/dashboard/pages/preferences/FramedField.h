#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;

// A one-line field on the card's own rounded fill, as the search fields are drawn.
class FramedField : public QWidget {
public:
    FramedField(const QString& objectName, const QString& hint, QWidget* parent);
    QLineEdit* edit() const { return m_edit; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLineEdit* m_edit = nullptr;
};
