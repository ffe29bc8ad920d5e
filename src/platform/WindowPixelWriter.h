#pragma once

#include <QPoint>
#include <QSize>
#include <QtGlobal>

#include <memory>

class QImage;
class QRegion;

// Writes pixels straight into a window on screen, past the toolkit's backing store: a picture
// that changes at every frame is then sent once, with no shared buffer to wait on before the
// next frame is drawn. What is written is not kept by the toolkit: its own repaints and exposes
// of that area show what its backing store holds, so a caller writes only what the toolkit
// would paint the same, and writes again after an expose.
class WindowPixelWriter {
public:
    virtual ~WindowPixelWriter() = default;

    // Writes the rectangles `rects` of `image` (device pixels of the image; opaque pixels,
    // Format_RGB32 or Format_ARGB32_Premultiplied)
    // into `window` (a native window handle), with the image's top-left at `at` in the window's
    // device pixels. False when this window takes no such writes; nothing is drawn then, and a
    // later call for the same window is false too.
    virtual bool write(quintptr window, const QImage& image, QPoint at, const QRegion& rects) = 0;

    // An image of `size` device pixels to compose the next write into `window` in, held in
    // memory the window system reads itself: write() of that image then sends no pixels. Null
    // where there is none, or none free yet; any image can be written all the same. The image is
    // the writer's: valid until the writer goes or hands out the same memory again, which is
    // never by the next call.
    virtual QImage buffer(quintptr window, QSize size);

    // The writer of this session's window system; null where there is none (offscreen, Wayland).
    static std::unique_ptr<WindowPixelWriter> create();
};
