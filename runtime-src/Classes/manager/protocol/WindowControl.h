#pragma once

#include <cstdint>
#include <optional>

#include "WindowMarks.h"
#include "platform/X11Types.h"

// The window work of multi-window mode: flashing (the window's attention state, which stays
// until the window becomes the active one or the flashing is stopped), the raise sequence, and
// finding a room's window by the "roomid" mark its process puts on it.
namespace windowcontrol {

// Restores the window and brings it to the top of the stacking order without leaving it
// topmost. The keyboard focus stays where it is.
void raise(Display* display, platform::WindowId window);
// Starts the window's flashing, unless it is the active window.
void flash(Display* display, platform::WindowId window);
// Stops the window's flashing.
void stopFlashing(Display* display, platform::WindowId window);
// Flashes the window, then raises it: a room window the main process asks for.
void flashAndRaise(Display* display, platform::WindowId window);

// The visible top-level window (shown, or kept by a window manager: minimised, shaded, on
// another workspace) whose "roomid" equals roomId, the topmost when several do; none for room
// id 0.
std::optional<platform::WindowId> findRoomWindow(Display* display, int32_t roomId);

// On this process's own game window (nothing without one). stop false: raises the window and
// flashes it when it is still minimised afterwards; stop true: only stops its flashing.
void flashSelfWin(bool stop);
// The own game window became the active one: its flashing ends. Only the window's own process
// learns of that (focus-in), whichever process flashed it.
void ownWindowActivated();
// Flashes and raises the own game window (a room's answer to the main process's request).
void flashAndRaiseSelf();

}  // namespace windowcontrol
