#pragma once

#include <QProxyStyle>

namespace DS {

// Scroll bars drawn with the tokens: a rounded thumb at 3:1 on the page and card colours in
// either look, no groove or arrows. The platform's light thumb is near 1.1:1 on the light page.
class ScrollBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    // text2 in light, text3 in dark: the first token at 3:1 on bg1 and bg2.
    static QColor thumbColor();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

// Makes the application's style a ScrollBarStyle over the platform's own; once, before windows.
void installScrollBarStyle();

}  // namespace DS
