#include "platform/UrlOpener.h"

#include <QDesktopServices>

namespace {

// xdg-open (through Qt's desktop services) hands the address to the default handler.
class DesktopUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

UrlOpener* g_override = nullptr;

}  // namespace

UrlOpener& UrlOpener::shared()
{
    static DesktopUrlOpener platformOpener;
    return g_override ? *g_override : platformOpener;
}

void UrlOpener::setSharedOverride(UrlOpener* instance)
{
    g_override = instance;
}
