/*
 * Follows one process, through a pidfd where the kernel gives one and by its number otherwise.
 * isRunning() is the center: exitCode(), waitForExit() and sendSignal() go through it, and it
 * records the end in _ended. A child is asked about with waitpid, which also reaps it and yields
 * its exit code, while other processes are only watched. A child that outlives its handle moves to
 * a shared list, which later isRunning() calls work through.
 */
#include "platform/ProcessHandle.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr std::chrono::milliseconds kPollStep{5};

// Children whose handle went away before they ended; reaped whenever a handle is used.
std::mutex orphanMutex;
std::vector<pid_t> orphans;  // guarded by orphanMutex

// A pid leaves the list once waitpid has reaped it or fails for it; 0 means the child still runs,
// so it stays for the next call.
void reapOrphans() {
    std::lock_guard<std::mutex> lock(orphanMutex);
    orphans.erase(std::remove_if(orphans.begin(), orphans.end(),
                                 [](pid_t pid) {
                                     int status = 0;
                                     return waitpid(pid, &status, WNOHANG) != 0;
                                 }),
                  orphans.end());
}

void adoptOrphan(pid_t pid) {
    std::lock_guard<std::mutex> lock(orphanMutex);
    orphans.push_back(pid);
}

// Called through syscall(): Debian 12's <sys/pidfd.h> declares the wrappers without C linkage.
int openPidfd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int signalPidfd(int pidfd, int signal) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// True when the pidfd reports the end within the timeout (0: just look).
bool pidfdEnded(int pidfd, int timeoutMs) {
    struct pollfd entry = {pidfd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

}  // namespace

ProcessHandle::ProcessHandle(pid_t pid, int pidfd, bool child)
    : _pid(pid), _pidfd(pidfd), _child(child) {}

ProcessHandle::~ProcessHandle() {
    release();
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : _pid(std::exchange(other._pid, -1)),
      _pidfd(std::exchange(other._pidfd, -1)),
      _child(other._child),
      _ended(other._ended),
      _exitCode(other._exitCode) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        release();
        _pid = std::exchange(other._pid, -1);
        _pidfd = std::exchange(other._pidfd, -1);
        _child = other._child;
        _ended = other._ended;
        _exitCode = other._exitCode;
    }
    return *this;
}

// An ended child that nobody waits for stays a zombie, so one still running here goes on the
// orphan list. A moved-from handle holds -1 in both fields and passes through without effect.
void ProcessHandle::release() {
    if (_pid > 0 && _child && !_ended) {
        collect(false);
        if (!_ended) {
            adoptOrphan(_pid);
        }
    }
    if (_pidfd >= 0) {
        close(_pidfd);
    }
    _pid = -1;
    _pidfd = -1;
}

ProcessHandle ProcessHandle::forChild(pid_t pid) {
    return ProcessHandle(pid, openPidfd(pid), true);
}

ProcessHandle ProcessHandle::open(pid_t pid) {
    if (pid <= 0) {
        return ProcessHandle();
    }
    int pidfd = openPidfd(pid);
    // Without a pidfd, signal 0 tests for the process: only ESRCH means it is gone, while EPERM
    // proves that it exists, and the handle then works by number alone.
    if (pidfd < 0 && (errno == ESRCH || (kill(pid, 0) != 0 && errno == ESRCH))) {
        return ProcessHandle();
    }
    return ProcessHandle(pid, pidfd, false);
}

void ProcessHandle::collect(bool block) {
    int status = 0;
    pid_t result;
    do {
        result = waitpid(_pid, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == _pid) {
        _ended = true;
        // A child killed by a signal gets the shell's form of code: SIGKILL is 9, so 137.
        _exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    } else if (result < 0) {
        _ended = true;  // reaped by someone else (ECHILD): ended, code unknown
    }
}

void ProcessHandle::reapDroppedChildren() {
    reapOrphans();
}

bool ProcessHandle::isRunning() {
    reapOrphans();
    // After an end is recorded the number is not asked about again, since the kernel may give it
    // to another process once the child is reaped.
    if (!valid() || _ended) {
        return false;
    }
    if (_child) {
        collect(false);
    } else if (_pidfd >= 0) {
        _ended = pidfdEnded(_pidfd, 0);
    } else {
        _ended = kill(_pid, 0) != 0 && errno == ESRCH;
    }
    return !_ended;
}

std::optional<int> ProcessHandle::exitCode() {
    isRunning();
    return _exitCode;
}

bool ProcessHandle::waitForExit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (isRunning()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (_pidfd >= 0) {
            // This wait only paces the loop, and isRunning() decides. Steps of at most 1000 ms fit
            // poll's int whatever the timeout, and let orphans be reaped in between.
            pidfdEnded(_pidfd, static_cast<int>(std::min<long long>(left.count(), 1000)));
        } else {
            std::this_thread::sleep_for(std::min(left, kPollStep));
        }
    }
    return true;
}

void ProcessHandle::waitForExit() {
    while (!waitForExit(std::chrono::hours(1))) {
    }
}

bool ProcessHandle::terminate() {
    return sendSignal(SIGKILL);
}

bool ProcessHandle::sendSignal(int signal) {
    if (!isRunning()) {
        return false;
    }
    int result = _pidfd >= 0 ? signalPidfd(_pidfd, signal) : kill(_pid, signal);
    return result == 0;
}

}  // namespace platform
