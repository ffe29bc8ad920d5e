#include "overlay/OverlaySymbols.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QSvgRenderer>

// A resource of a static library must be registered by name, outside any namespace.
static void initOverlayResources()
{
    Q_INIT_RESOURCE(overlay);
}

namespace {
QString symbolPath(const QString& name)
{
    return QStringLiteral(":/overlay/icons/%1.svg").arg(name);
}

void ensureResources()
{
    static const bool loaded = [] {
        initOverlayResources();
        return true;
    }();
    Q_UNUSED(loaded);
}
}  // namespace

namespace OverlaySymbols {

bool has(const QString& name)
{
    ensureResources();
    return QFile::exists(symbolPath(name));
}

QImage render(const QString& name, const QSizeF& size, const QColor& color, qreal dpr)
{
    ensureResources();
    QSvgRenderer renderer(symbolPath(name));
    if (!renderer.isValid() || size.isEmpty())
        return {};
    QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), size));
    // Keep the drawing's coverage, take the colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(0, 0), size), color);
    return image;
}

}  // namespace OverlaySymbols

QFont overlaySystemFont(double size, int weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(QFont::Weight(weight));
    return font;
}
