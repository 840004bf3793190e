#pragma once

#include "WindowMarks.h"

// Game windows are the top-level windows of the display that carry the game-window mark; the
// launch counts them to enforce the allowed number.

extern int gameWindowCount;

// The game window's native handle and display, from the Director's GL view (0 / null when
// there is no window).
unsigned long ownGameWindow();
void* ownDisplay();

// Sets the mark on the own game window.
void markOwnGameWindow();
// The own window's mark value, 0 when it is absent.
int ownGameWindowMark();
// Adds one to gameWindowCount for every game window of the display; returns the new count.
int countGameWindows();
