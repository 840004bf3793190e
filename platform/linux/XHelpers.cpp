#include "XHelpers.h"

#include "XErrorTrap.h"
#include "XPropertyReply.h"

namespace platform {

Atom internAtom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

Atom existingAtom(Display* display, const char* name) {
    return XInternAtom(display, name, True);
}

bool windowExists(Display* display, Window window) {
    XErrorTrap trap(display);
    XWindowAttributes attributes;
    // For a destroyed window the server answers BadWindow; the trap takes that error and the
    // result is false.
    return XGetWindowAttributes(display, window, &attributes) != 0 && !trap.failed();
}

std::optional<long> windowManagerState(Display* display, Window window) {
    Atom wmState = existingAtom(display, "WM_STATE");
    if (wmState == 0) {
        return std::nullopt;  // no manager ever ran on this display
    }
    XPropertyReply reply(display, window, wmState, wmState, 2);
    if (!reply.ok() || reply.format() != 32 || reply.count() < 1) {
        return std::nullopt;
    }
    return static_cast<long>(reply.longs()[0]);
}

}  // namespace platform
