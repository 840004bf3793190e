#pragma once

#include <X11/Xlib.h>

namespace platform {

// Catches X protocol errors of one display while it lives, so that a request on a window that
// another client has just destroyed reports a failure instead of ending the process through
// Xlib's default handler. Errors of other displays go to the handler that was installed before.
// The error handler is process-wide: traps of all threads are serialised; a thread may nest them.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server to handle every request sent so far; true when one of them failed.
    bool failed();

private:
    static int handleError(Display* display, XErrorEvent* event);

    Display* _display;
    XErrorTrap* _outer;
    int (*_previousHandler)(Display*, XErrorEvent*);
    bool _failed = false;
};

}  // namespace platform
