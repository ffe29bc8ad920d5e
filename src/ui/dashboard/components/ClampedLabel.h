#pragma once

#include "DS.h"

#include <QStringList>

// A text of at most `maxLines` lines at the width it is given, the last one ending in an
// ellipsis when the text goes on. Lines are measured from the laid-out text (fallback fonts
// included, so a Chinese line is as tall as its CJK glyphs), and the label is exactly as tall as
// the lines it shows: nothing is cut at the bottom. `maxLines` 0 shows every line. text() and
// the accessible name stay the whole text.
//
//   auto* note = new ClampedLabel(memo.content, 2, DS::Font::body, DS::Color::text1);
class ClampedLabel : public DS::Label {
    Q_OBJECT
public:
    ClampedLabel(const QString& text, int maxLines, DS::Font font, DS::Color color, QWidget* parent = nullptr);

    int maxLines() const { return m_maxLines; }
    // The lines as drawn at a width (the last one with its ellipsis when the text goes on).
    QStringList shownLines(int width) const;
    // Whether the text is cut at a width.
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
