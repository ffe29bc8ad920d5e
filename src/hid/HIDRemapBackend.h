#pragma once

#include "hid/HIDMappingStore.h"

// A system tool that remaps one key of one keyboard model below the key capture. Linux has no
// such tool: there the remap is applied in the key adaptor and the manager has no backend, so no
// mode switch ever starts a tool that cannot exist.
class HIDRemapBackend {
public:
    virtual ~HIDRemapBackend() = default;
    virtual void applyRemap(const HIDMapping& mapping, quint32 dstUsagePage, quint32 dstUsage) = 0;
    virtual void clearRemaps(qint64 vendorID, qint64 productID) = 0;
};
