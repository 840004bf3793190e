/*
 * Wraps atom lookup and a window check; the check runs under an error trap.
 */
#include "XHelpers.h"

#include "XErrorTrap.h"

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

}  // namespace platform
