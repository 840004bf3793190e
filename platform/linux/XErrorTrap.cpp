#include "XErrorTrap.h"

#include <mutex>

namespace platform {

namespace {

std::recursive_mutex& trapMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

XErrorTrap* innermostTrap = nullptr;  // guarded by trapMutex()

// Waits for the server only when a request may still come back with an error: one whose
// serial is above the last that a reply, event or error has accounted for.
void settle(Display* display) {
    if (NextRequest(display) - 1 != LastKnownRequestProcessed(display)) {
        XSync(display, False);
    }
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : _display(display) {
    trapMutex().lock();
    settle(_display);  // errors of earlier requests are not ours
    _outer = innermostTrap;
    innermostTrap = this;
    _previousHandler = XSetErrorHandler(&XErrorTrap::handleError);
}

XErrorTrap::~XErrorTrap() {
    settle(_display);
    XSetErrorHandler(_previousHandler);
    innermostTrap = _outer;
    trapMutex().unlock();
}

bool XErrorTrap::failed() {
    settle(_display);
    return _failed;
}

int XErrorTrap::handleError(Display* display, XErrorEvent* event) {
    for (XErrorTrap* trap = innermostTrap; trap != nullptr; trap = trap->_outer) {
        if (trap->_display == display) {
            trap->_failed = true;
            return 0;
        }
    }
    XErrorTrap* outermost = innermostTrap;
    while (outermost->_outer != nullptr) {
        outermost = outermost->_outer;
    }
    return outermost->_previousHandler ? outermost->_previousHandler(display, event) : 0;
}

}  // namespace platform
