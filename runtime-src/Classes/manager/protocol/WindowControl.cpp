#include "manager/protocol/WindowControl.h"

#include "GameWindows.h"
#include "platform/WindowAttention.h"
#include "platform/WindowEnumeration.h"

#include <vector>

namespace windowcontrol {

namespace {

Display* ownX11Display() {
    return static_cast<Display*>(ownDisplay());
}

}  // namespace

void raise(Display* display, platform::WindowId window) {
    // The restore, topmost-on and topmost-off steps. Windows would also hand the foreground
    // over when a disabled window of this thread is active; X11 has no such state.
    platform::bringWindowToFront(display, window);
}

void flash(Display* display, platform::WindowId window) {
    // The flashing lasts until the window is the active one; on an active window it has
    // nothing to wait for.
    if (!platform::isWindowActive(display, window)) {
        platform::flashWindow(display, window);
    }
}

void stopFlashing(Display* display, platform::WindowId window) {
    platform::stopFlashingWindow(display, window);
}

void flashAndRaise(Display* display, platform::WindowId window) {
    flash(display, window);
    raise(display, window);
}

std::optional<platform::WindowId> findRoomWindow(Display* display, int32_t roomId) {
    if (display == nullptr || roomId == 0) {
        return std::nullopt;
    }
    std::vector<platform::WindowId> windows = platform::findWindowsWithPropertyValue(
        display, kRoomIdProperty, static_cast<uint32_t>(roomId), platform::Visibility::VisibleOnly);
    if (windows.empty()) {
        return std::nullopt;
    }
    return windows.back();  // the list runs bottom first
}

void flashSelfWin(bool stop) {
    Display* display = ownX11Display();
    const platform::WindowId window = ownGameWindow();
    if (display == nullptr || window == 0) {
        return;
    }
    // Leaves before the raise, so stopping does not change the stacking order.
    if (stop) {
        stopFlashing(display, window);
        return;
    }
    raise(display, window);
    // Asked only after the raise, which restores the window: asked before it, a minimised window
    // would flash even when the raise had brought it back.
    if (platform::isWindowIconic(display, window)) {
        flash(display, window);
    }
}

void ownWindowActivated() {
    Display* display = ownX11Display();
    const platform::WindowId window = ownGameWindow();
    if (display != nullptr && window != 0 && platform::isWindowFlashing(display, window)) {
        stopFlashing(display, window);
    }
}

void flashAndRaiseSelf() {
    Display* display = ownX11Display();
    const platform::WindowId window = ownGameWindow();
    if (display != nullptr && window != 0) {
        flashAndRaise(display, window);
    }
}

}  // namespace windowcontrol
