/*
 * Writes, reads, deletes and tests window properties by name, with single unsigned 32-bit numbers
 * as the values.
 */
#include "platform/WindowProperty.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "XErrorTrap.h"
#include "XHelpers.h"
#include "XPropertyReply.h"

namespace platform {

bool setCardinalProperty(Display* display, WindowId window, const char* name, uint32_t value) {
    XErrorTrap trap(display);
    // Xlib reads a format 32 item through a pointer to long, so passing the address of the
    // uint32_t would overrun it where long has 64 bits.
    long item = static_cast<long>(value);
    XChangeProperty(display, window, internAtom(display, name), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&item), 1);
    return !trap.failed();
}

std::optional<uint32_t> getCardinalProperty(Display* display, WindowId window, const char* name) {
    XPropertyReply reply(display, window, existingAtom(display, name), XA_CARDINAL, 1);
    // A property of another type or format is reported as missing.
    if (!reply.ok() || reply.type() != XA_CARDINAL || reply.format() != 32 || reply.count() < 1) {
        return std::nullopt;
    }
    // The cast drops any sign extension: 0xFFFFFFFF may arrive as -1 in a 64-bit long.
    return static_cast<uint32_t>(reply.longs()[0]);
}

bool deleteWindowProperty(Display* display, WindowId window, const char* name) {
    Atom property = existingAtom(display, name);
    // The name was never interned, so there is nothing to delete and only a missing window is a
    // failure.
    if (property == 0) {
        return windowExists(display, window);
    }
    XErrorTrap trap(display);
    XDeleteProperty(display, window, property);
    return !trap.failed();
}

bool hasWindowProperty(Display* display, WindowId window, const char* name) {
    return XPropertyReply(display, window, existingAtom(display, name), AnyPropertyType, 0).ok();
}

}  // namespace platform
