#include "platform/SystemPermissions.h"

#include <QElapsedTimer>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

namespace {
struct Listing {
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
    bool listed = false;
    int inputs = 0;
};

// False when the time ran out.
template <typename Done>
bool iterateUntil(pa_mainloop* loop, const QElapsedTimer& clock, int timeoutMs, Done done)
{
    while (!done()) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        if (pa_mainloop_prepare(loop, int(left) * 1000) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0)
            return false;
    }
    return true;
}
}  // namespace

bool soundServerListsAnInput(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return false;
    Listing listing;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "orlune");
    bool ready = false;
    if (context) {
        pa_context_set_state_callback(
            context, [](pa_context* c, void* data) { static_cast<Listing*>(data)->state = pa_context_get_state(c); },
            &listing);
        const auto settled = [&listing] {
            return !PA_CONTEXT_IS_GOOD(listing.state) || listing.state == PA_CONTEXT_READY;
        };
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0)
            ready = iterateUntil(loop, clock, timeoutMs, settled) && listing.state == PA_CONTEXT_READY;
    }
    if (ready) {
        pa_operation* op = pa_context_get_source_info_list(
            context,
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
                auto* l = static_cast<Listing*>(data);
                if (eol) {
                    l->listed = true;
                    return;
                }
                // An output's monitor plays back what the machine plays; it is no microphone.
                if (info && info->monitor_of_sink == PA_INVALID_INDEX)
                    ++l->inputs;
            },
            &listing);
        if (op) {
            iterateUntil(loop, clock, timeoutMs,
                         [&listing] { return listing.listed || !PA_CONTEXT_IS_GOOD(listing.state); });
            pa_operation_unref(op);
        }
    }
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return listing.listed && listing.inputs > 0;
}
