#pragma once

#include <chrono>

#include "platform/X11Types.h"

namespace platform {

enum class CloseRequest {
    Sent,          // WM_DELETE_WINDOW was delivered to the window's owner
    NotSupported,  // the window does not list WM_DELETE_WINDOW in WM_PROTOCOLS
    NoWindow,      // the window does not exist
};

// Asks the window's owner to close it, as a window manager's close button does: a
// WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. Does not wait.
CloseRequest requestWindowClose(Display* display, WindowId window);

// Polls until the window is destroyed or the timeout passes; true when it is gone.
bool waitForWindowGone(Display* display, WindowId window, std::chrono::milliseconds timeout);

// requestWindowClose, then, when the request was sent, waitForWindowGone. True when the window
// is gone at the end (also when it did not exist).
bool closeWindowAndWait(Display* display, WindowId window, std::chrono::milliseconds timeout);

}  // namespace platform
