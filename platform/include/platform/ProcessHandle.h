#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace platform {

// A handle on a running process: whether it still runs, and for our own children the exit
// code. A child's end is collected with waitpid, which also reaps it; another program's
// process is watched through a pidfd (kill(pid, 0) where the kernel has none), which stays
// bound to that process even when its pid is reused. Move-only; dropping a child's handle
// before its end leaves the child running and has it reaped later, by reapDroppedChildren
// (which every use of a handle calls too).
class ProcessHandle {
public:
    ProcessHandle() = default;
    ~ProcessHandle();
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // Collects the children whose handles were dropped before they ended and that have ended
    // since, so that none stays a zombie. Cheap when there are none: call it often.
    static void reapDroppedChildren();

    // A child of this process, as spawnProcess returns it.
    static ProcessHandle forChild(pid_t pid);
    // Any process; an empty handle when no process has that pid.
    static ProcessHandle open(pid_t pid);

    bool valid() const { return _pid > 0; }
    pid_t pid() const { return _pid; }
    bool isChild() const { return _child; }

    bool isRunning();
    // A child's exit status once it has ended, 128 + the signal number when a signal ended
    // it; none while it runs, and always none for a process that is not our child.
    std::optional<int> exitCode();
    // Waits at most `timeout` for the end; true when the process has ended.
    bool waitForExit(std::chrono::milliseconds timeout);
    // Waits for the end, however long it takes.
    void waitForExit();
    // Ends the process at once (SIGKILL). False when it had already ended.
    bool terminate();
    // Sends a signal, e.g. SIGTERM to let a program clean up. False when it had already ended.
    bool sendSignal(int signal);

private:
    ProcessHandle(pid_t pid, int pidfd, bool child);
    void collect(bool block);
    void release();

    pid_t _pid = -1;
    int _pidfd = -1;
    bool _child = false;
    bool _ended = false;
    std::optional<int> _exitCode;
};

}  // namespace platform
