#include "XErrorTrap.h"

#include <mutex>

namespace platform {

namespace {

std::recursive_mutex& trapMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

XErrorTrap* innermostTrap = nullptr;  // guarded by trapMutex()

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
    trapMutex().lock();
    XSync(display_, False);  // earlier errors are not ours
    outer_ = innermostTrap;
    innermostTrap = this;
    previousHandler_ = XSetErrorHandler(&XErrorTrap::handleError);
}

XErrorTrap::~XErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previousHandler_);
    innermostTrap = outer_;
    trapMutex().unlock();
}

bool XErrorTrap::failed() {
    XSync(display_, False);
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
