#pragma once

#include "DS.h"

#include <QStringList>

// Lines are measured from the laid-out text, fallback fonts included, so a Chinese line is as tall
// as its CJK glyphs and nothing is cut at the bottom. `maxLines` 0 shows every line; text() and
// the accessible name stay the whole text.
class ClampedLabel : public DS::Label {
    Q_OBJECT
public:
    ClampedLabel(const QString& text, int maxLines, DS::Font font, DS::Color color, QWidget* parent = nullptr);

    int maxLines() const { return m_maxLines; }
    QStringList shownLines(int width) const;
    bool isClipped(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    struct Layout {
        QStringList lines;
        QList<qreal> heights;
        bool clipped = false;
    };
    Layout layoutAt(int width) const;

    int m_maxLines;
};
