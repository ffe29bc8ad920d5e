#include "platform/WindowPixelWriter.h"

#include "core/Log.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QRegion>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
// Requests are kept well under the server's limit, so that a write never waits for the server
// to drain the connection.
constexpr quint32 kMaxRequestBytes = 64 * 1024;

template <typename T>
struct Freed {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Freed<T>>;

// The MIT-SHM requests this writer sends, in their wire form (the extension's own client library
// is not part of the build). The first four bytes of each are filled in by xcb_send_request().
xcb_extension_t shmExtension = {"MIT-SHM", 0};
constexpr quint8 kShmAttach = 1, kShmDetach = 2, kShmPutImage = 3;
struct ShmAttachRequest {
    quint8 major = 0, minor = 0;
    quint16 length = 0;
    quint32 shmseg = 0, shmid = 0;
    quint8 readOnly = 0, pad[3] = {};
};
struct ShmDetachRequest {
    quint8 major = 0, minor = 0;
    quint16 length = 0;
    quint32 shmseg = 0;
};
struct ShmPutImageRequest {
    quint8 major = 0, minor = 0;
    quint16 length = 0;
    quint32 drawable = 0, gc = 0;
    quint16 totalWidth = 0, totalHeight = 0, srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
    qint16 dstX = 0, dstY = 0;
    quint8 depth = 0, format = 0, sendEvent = 0, pad = 0;
    quint32 shmseg = 0, offset = 0;
};
static_assert(sizeof(ShmAttachRequest) == 16 && sizeof(ShmDetachRequest) == 8 && sizeof(ShmPutImageRequest) == 40);

template <typename Request>
unsigned int sendShmRequest(xcb_connection_t* c, quint8 opcode, Request& body, int flags = 0)
{
    const xcb_protocol_request_t request = {1, &shmExtension, opcode, 1};
    iovec parts[3];
    parts[2].iov_base = &body;
    parts[2].iov_len = sizeof body;
    return xcb_send_request(c, flags, parts + 2, &request);
}

// Core PutImage on the application's own X connection (Qt's), so that writes are ordered with
// the toolkit's own drawing into the same window.
class X11WindowPixelWriter : public WindowPixelWriter {
public:
    explicit X11WindowPixelWriter(xcb_connection_t* c) : m_connection(c) {}
    ~X11WindowPixelWriter() override
    {
        for (const Target& t : std::as_const(m_targets))
            if (t.gc)
                xcb_free_gc(m_connection, t.gc);
        for (SharedBuffer& b : m_shared)
            release(b);
        xcb_flush(m_connection);
    }

    bool write(quintptr window, const QImage& image, QPoint at, const QRegion& rects) override
    {
        const bool opaque32 =
            image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
        if (window == 0 || !opaque32 || xcb_connection_has_error(m_connection))
            return false;
        Target& target = targetFor(xcb_window_t(window));
        if (!target.usable)
            return false;
        if (writeShared(target, image, at, rects))
            return true;
        const QRect bounds = image.rect();
        for (QRect r : rects) {
            r &= bounds;
            if (r.isEmpty())
                continue;
            const quint32 rowBytes = quint32(r.width()) * 4;
            const int rowsPerRequest = std::max(1, int(kMaxRequestBytes / rowBytes));
            for (int top = r.top(); top <= r.bottom(); top += rowsPerRequest) {
                const int rows = std::min(rowsPerRequest, r.bottom() + 1 - top);
                const uchar* data = image.constScanLine(top) + r.left() * 4;
                if (qsizetype(rowBytes) != image.bytesPerLine() && rows > 1) {
                    m_packed.resize(qsizetype(rowBytes) * rows);
                    for (int y = 0; y < rows; ++y)
                        std::memcpy(m_packed.data() + qsizetype(y) * rowBytes,
                                    image.constScanLine(top + y) + r.left() * 4, rowBytes);
                    data = reinterpret_cast<const uchar*>(m_packed.constData());
                }
                const auto x = qint16(at.x() + r.left()), y = qint16(at.y() + top);
                const auto w = quint16(r.width()), h = quint16(rows);
                const quint32 length = rowBytes * quint32(rows);
                if (!target.checked) {
                    // The first write to a window is checked once: a window the server will not
                    // take these pixels for is left to the toolkit from then on.
                    target.checked = true;
                    xcb_generic_error_t* error = xcb_request_check(
                        m_connection, xcb_put_image_checked(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, target.window,
                                                            target.gc, w, h, x, y, 0, target.depth, length, data));
                    if (error) {
                        qCWarning(lcPlatform).noquote()
                            << "[Pixels] the window takes no direct writes (X error" << error->error_code << ")";
                        std::free(error);
                        target.usable = false;
                        return false;
                    }
                    continue;
                }
                xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, target.window, target.gc, w, h, x, y, 0,
                              target.depth, length, data);
            }
        }
        xcb_flush(m_connection);
        return true;
    }

    QImage buffer(quintptr window, QSize size) override
    {
        if (window == 0 || size.isEmpty() || xcb_connection_has_error(m_connection))
            return {};
        const Target& target = targetFor(xcb_window_t(window));
        if (!target.usable || !target.checked || !sharedMemoryUsable())
            return {};
        SharedBuffer& b = m_shared[m_nextShared];
        if (!isFree(b) || !fits(b, qsizetype(size.width()) * 4 * size.height()))
            return {};
        return QImage(b.memory, size.width(), size.height(), qsizetype(size.width()) * 4,
                      QImage::Format_ARGB32_Premultiplied);
    }

private:
    struct Target {
        xcb_window_t window = 0;
        xcb_gcontext_t gc = 0;
        quint8 depth = 0;
        bool usable = false;
        bool checked = false;
    };

    // Memory shared with the server, written here and read by it; a buffer is written again only
    // once the server has answered a request sent after its last read, so the server has
    // finished with it. Frames alternate between two, and one such request follows every second
    // write, for both: that answer is in long before either is written again, and the answer
    // (which wakes the connection's reader) comes once per two frames.
    struct SharedBuffer {
        uchar* memory = nullptr;
        quint32 segment = 0;
        qsizetype size = 0;
        unsigned int fence = 0;  // the request whose answer frees the buffer; 0 when free
        bool unfenced = false;  // read by the server since the last such request
    };

    // One request after every buffer's last read, answered once the server has handled them.
    void fenceWritten()
    {
        const unsigned int fence = xcb_get_input_focus(m_connection).sequence;
        for (SharedBuffer& b : m_shared) {
            if (b.unfenced) {
                if (b.fence && b.fence != fence)
                    xcb_discard_reply(m_connection, b.fence);
                b.fence = fence;
                b.unfenced = false;
            }
        }
    }

    bool sharedMemoryUsable()
    {
        if (!m_sharedTried) {
            m_sharedTried = true;
            const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_connection, &shmExtension);
            m_sharedUsable = ext && ext->present;
        }
        return m_sharedUsable;
    }

    bool isFree(SharedBuffer& b)
    {
        if (b.unfenced) {
            // Not the order frames come in; asked now, it is free by a later write.
            fenceWritten();
            xcb_flush(m_connection);
            return false;
        }
        if (b.fence == 0)
            return true;
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        const unsigned int fence = b.fence;
        if (!xcb_poll_for_reply(m_connection, fence, &reply, &error))
            return false;
        std::free(reply);
        std::free(error);
        // The one answer frees every buffer it was asked for.
        for (SharedBuffer& other : m_shared)
            if (other.fence == fence)
                other.fence = 0;
        return true;
    }

    void release(SharedBuffer& b)
    {
        if (!b.memory)
            return;
        if (b.fence) {
            // Another buffer may wait on the same answer: it is left to that one.
            bool shared = false;
            for (const SharedBuffer& other : m_shared)
                shared = shared || (&other != &b && other.fence == b.fence);
            if (!shared)
                xcb_discard_reply(m_connection, b.fence);
        }
        ShmDetachRequest detach;
        detach.shmseg = b.segment;
        sendShmRequest(m_connection, kShmDetach, detach);
        // The server keeps its own mapping until it has handled the detach.
        shmdt(b.memory);
        b = SharedBuffer();
    }

    bool allocate(SharedBuffer& b, qsizetype size)
    {
        release(b);
        const int id = shmget(IPC_PRIVATE, size_t(size), IPC_CREAT | 0600);
        if (id == -1)
            return false;
        void* memory = shmat(id, nullptr, 0);
        shmctl(id, IPC_RMID, nullptr);  // gone once both sides have let go of it
        if (memory == reinterpret_cast<void*>(-1))
            return false;
        ShmAttachRequest attach;
        attach.shmseg = xcb_generate_id(m_connection);
        attach.shmid = quint32(id);
        attach.readOnly = 1;
        xcb_generic_error_t* error =
            xcb_request_check(m_connection, {sendShmRequest(m_connection, kShmAttach, attach, XCB_REQUEST_CHECKED)});
        if (error) {
            std::free(error);
            shmdt(memory);
            return false;
        }
        b.memory = static_cast<uchar*>(memory);
        b.segment = attach.shmseg;
        b.size = size;
        return true;
    }

    // Whether `b` holds `size` bytes, made larger if need be; false when the server shares no
    // memory, and from then on.
    bool fits(SharedBuffer& b, qsizetype size)
    {
        if (b.size >= size)
            return true;
        if (allocate(b, size))
            return true;
        m_sharedUsable = false;
        qCInfo(lcPlatform).noquote() << "[Pixels] no shared memory with the X server: pixels go over the connection";
        return false;
    }

    // The write through shared memory: false leaves it to the plain requests.
    bool writeShared(const Target& target, const QImage& image, QPoint at, const QRegion& rects)
    {
        if (!target.checked || !sharedMemoryUsable())
            return false;
        SharedBuffer& b = m_shared[m_nextShared];
        if (!isFree(b))
            return false;  // the server is behind: this one goes the plain way
        const qsizetype rowBytes = qsizetype(image.width()) * 4;
        if (!fits(b, rowBytes * image.height()))
            return false;
        m_nextShared = (m_nextShared + 1) % kSharedBuffers;
        // An image composed in the buffer itself (see buffer()) is there already.
        const bool inPlace = image.constBits() == b.memory && image.bytesPerLine() == rowBytes;
        const QRect bounds = image.rect();
        for (QRect r : rects) {
            r &= bounds;
            if (r.isEmpty())
                continue;
            for (int y = r.top(); y <= r.bottom() && !inPlace; ++y)
                std::memcpy(b.memory + y * rowBytes + r.left() * 4, image.constScanLine(y) + r.left() * 4,
                            size_t(r.width()) * 4);
            ShmPutImageRequest put;
            put.drawable = target.window;
            put.gc = target.gc;
            put.totalWidth = quint16(image.width());
            put.totalHeight = quint16(image.height());
            put.srcX = quint16(r.left());
            put.srcY = quint16(r.top());
            put.srcWidth = quint16(r.width());
            put.srcHeight = quint16(r.height());
            put.dstX = qint16(at.x() + r.left());
            put.dstY = qint16(at.y() + r.top());
            put.depth = target.depth;
            put.format = XCB_IMAGE_FORMAT_Z_PIXMAP;
            put.shmseg = b.segment;
            sendShmRequest(m_connection, kShmPutImage, put);
        }
        // Answered once the server has handled every request before it, the reads of this
        // buffer among them; nothing waits for it here.
        b.unfenced = true;
        if (m_nextShared == 0)
            fenceWritten();
        xcb_flush(m_connection);
        return true;
    }


    Target& targetFor(xcb_window_t window)
    {
        auto it = m_targets.find(window);
        if (it != m_targets.end())
            return *it;
        // Windows come and go with the dashboard; forget the ones that went.
        if (m_targets.size() > 8) {
            for (const Target& t : std::as_const(m_targets))
                if (t.gc)
                    xcb_free_gc(m_connection, t.gc);
            m_targets.clear();
        }
        Target t;
        t.window = window;
        const auto geometryCookie = xcb_get_geometry(m_connection, window);
        const auto attributesCookie = xcb_get_window_attributes(m_connection, window);
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(m_connection, geometryCookie, nullptr));
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(m_connection, attributesCookie, nullptr));
        if (geometry && attributes && takesRgb32(geometry->depth, attributes->visual)) {
            t.depth = geometry->depth;
            t.gc = xcb_generate_id(m_connection);
            const quint32 noExposures = 0;
            xcb_create_gc(m_connection, t.gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
            t.usable = true;
        }
        return *m_targets.insert(window, t);
    }

    // Whether pixels of a 32-bit 0xAARRGGBB image, as they lie in memory, are this window's own:
    // a true-colour visual of depth 24 or 32 with 8-bit red, green and blue in that order, 32 bits
    // a pixel, least significant byte first.
    bool takesRgb32(quint8 depth, xcb_visualid_t visual) const
    {
        if (depth != 24 && depth != 32)
            return false;
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || QSysInfo::ByteOrder != QSysInfo::LittleEndian)
            return false;
        bool format = false;
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
            if (f.data->depth == depth)
                format = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
        if (!format)
            return false;
        for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
            for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
                for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                    if (v.data->visual_id == visual)
                        return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                               v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
        return false;
    }

    xcb_connection_t* m_connection;
    QHash<xcb_window_t, Target> m_targets;
    QByteArray m_packed;
    static constexpr int kSharedBuffers = 2;
    SharedBuffer m_shared[kSharedBuffers];
    int m_nextShared = 0;
    bool m_sharedTried = false;
    bool m_sharedUsable = false;
};
}  // namespace

QImage WindowPixelWriter::buffer(quintptr, QSize)
{
    return {};
}

std::unique_ptr<WindowPixelWriter> WindowPixelWriter::create()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    return std::make_unique<X11WindowPixelWriter>(x11->connection());
}
