// The signals that ask a process to end (SIGTERM from a session's logout or a process manager,
// SIGHUP, SIGINT from a terminal) end it the way it ends by itself, so that it leaves nothing
// behind; no script can refuse them.
#pragma once

#include <chrono>
#include <functional>

namespace platform {

struct EndSignalActions {
    // Asks the process to end its usual way. Runs once, at the first signal, on a thread of
    // the service's own, so it may only set what the process's loop reads from any thread.
    std::function<void()> requestEnd;
    // Runs on that thread when the process is still there `grace` after the signal (a script
    // that does not return, a dialog that holds the loop): releases what must not outlive the
    // process. The process then exits at once with 128 + the signal's number.
    std::function<void()> beforeForcedExit;
};

// Takes SIGTERM, SIGHUP and SIGINT on a thread of the service's own: they are blocked in the
// calling thread and so in every thread it starts later. Call once, first thing in main, before
// any other thread exists. A signal the process was started ignoring stays ignored. False when
// they could not be taken.
bool installEndSignals(EndSignalActions actions, std::chrono::milliseconds grace);

// The first of those signals that the process received; 0 while none came.
int endSignal();

}  // namespace platform
