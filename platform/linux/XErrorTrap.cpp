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

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
    trapMutex().lock();
    settle(display_);  // errors of earlier requests are not ours
    outer_ = innermostTrap;
    innermostTrap = this;
    previousHandler_ = XSetErrorHandler(&XErrorTrap::handleError);
}

XErrorTrap::~XErrorTrap() {
    settle(display_);
    XSetErrorHandler(previousHandler_);
    innermostTrap = outer_;
    trapMutex().unlock();
}

bool XErrorTrap::failed() {
    settle(display_);
    return failed_;
}

int XErrorTrap::handleError(Display* display, XErrorEvent* event) {
    for (XErrorTrap* trap = innermostTrap; trap != nullptr; trap = trap->outer_) {
        if (trap->display_ == display) {
            trap->failed_ = true;
            return 0;
        }
    }
    XErrorTrap* outermost = innermostTrap;
    while (outermost->outer_ != nullptr) {
        outermost = outermost->outer_;
    }
    return outermost->previousHandler_ ? outermost->previousHandler_(display, event) : 0;
}

}  // namespace platform
