/*
 * Asks a window to close through the WM_DELETE_WINDOW protocol and can wait until it is gone. The
 * request is only a message, which the owning program may ignore or answer with a question to the
 * user, so waiting means polling for the window until a deadline. No window is destroyed by force.
 */
#include "platform/WindowClose.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <thread>

#include "XErrorTrap.h"
#include "XHelpers.h"

namespace platform {

namespace {

constexpr std::chrono::milliseconds kPollInterval{10};

bool supportsDelete(Display* display, Window window, Atom deleteWindow) {
    XErrorTrap trap(display);
    Atom* protocols = nullptr;
    int count = 0;
    bool supported = false;
    if (XGetWMProtocols(display, window, &protocols, &count) != 0) {
        supported = std::find(protocols, protocols + count, deleteWindow) != protocols + count;
    }
    if (protocols != nullptr) {
        XFree(protocols);
    }
    return supported && !trap.failed();
}

}  // namespace

CloseRequest requestWindowClose(Display* display, WindowId window) {
    if (!windowExists(display, window)) {
        return CloseRequest::NoWindow;
    }
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    if (!supportsDelete(display, window, deleteWindow)) {
        // The protocol lookup also fails when the window vanishes during it, so a second existence
        // check tells that case from a window that lacks the protocol.
        return windowExists(display, window) ? CloseRequest::NotSupported : CloseRequest::NoWindow;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XErrorTrap trap(display);
    XSendEvent(display, window, False, NoEventMask, &event);
    return trap.failed() ? CloseRequest::NoWindow : CloseRequest::Sent;
}

bool waitForWindowGone(Display* display, WindowId window, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (windowExists(display, window)) {
        // Existence is tested before the deadline, so a zero timeout still gets one check. With 25
        // ms the checks fall at about 0, 10, 20 and 30 ms, and the last one gives up.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

bool closeWindowAndWait(Display* display, WindowId window, std::chrono::milliseconds timeout) {
    switch (requestWindowClose(display, window)) {
        case CloseRequest::Sent:
            return waitForWindowGone(display, window, timeout);
        case CloseRequest::NoWindow:
            // A window that is already gone is the outcome the caller wanted, so it counts as
            // success.
            return true;
        case CloseRequest::NotSupported:
            break;
    }
    return false;
}

}  // namespace platform
