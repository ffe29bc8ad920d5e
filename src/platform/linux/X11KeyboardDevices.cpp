#include "platform/linux/X11KeyboardDevices.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>

namespace {

bool isVirtualDevice(const QString& name)
{
    return name.contains(QLatin1String("XTEST"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("Virtual core"), Qt::CaseInsensitive);
}

}  // namespace

void X11KeyboardDevices::refresh(void* display)
{
    Display* d = static_cast<Display*>(display);
    QList<KeyboardDevice> list;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &count);
    const Atom productAtom = XInternAtom(d, "Device Product ID", True);
    for (int i = 0; i < count; ++i) {
        if (info[i].use != XISlaveKeyboard || !info[i].enabled)
            continue;
        KeyboardDevice k;
        k.id = info[i].deviceid;
        k.name = QString::fromUtf8(info[i].name);
        if (isVirtualDevice(k.name))
            continue;
        if (productAtom != 0) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XIGetProperty(d, k.id, productAtom, 0, 2, False, AnyPropertyType, &type, &format, &items, &after,
                              &data) == Success &&
                data) {
                if (format == 32 && items >= 2) {
                    const auto* v = reinterpret_cast<const quint32*>(data);
                    k.vendorId = v[0];
                    k.productId = v[1];
                }
                XFree(data);
            }
        }
        list.append(k);
    }
    if (info)
        XIFreeDeviceInfo(info);
    m_keyboards = list;
}

std::optional<quint16> X11KeyboardDevices::remapped(int deviceId, quint16 keyCode) const
{
    const auto dev = std::find_if(m_keyboards.cbegin(), m_keyboards.cend(),
                                  [&](const KeyboardDevice& k) { return k.id == deviceId; });
    if (dev == m_keyboards.cend())
        return std::nullopt;
    for (const KeyRemap& r : m_remaps)
        if (r.vendorId == dev->vendorId && r.productId == dev->productId && r.sourceKeyCode == keyCode)
            return r.targetKeyCode;
    return std::nullopt;
}
