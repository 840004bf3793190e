#pragma once

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "TempDir.h"

// Test helpers for work that needs a second real process.
namespace testsupport {

using namespace std::chrono_literals;

// One byte written on `fd`.
inline bool sendByte(int fd, char c) {
    return write(fd, &c, 1) == 1;
}

// One byte read from `fd` within `timeout`; '\0' when none came.
inline char receiveByte(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) {
        return '\0';
    }
    char c = '\0';
    return read(fd, &c, 1) == 1 ? c : '\0';
}

// Makes this process end with its parent: a test that fails or is killed leaves no child waiting
// on a lock or a socket. False when the parent is already gone.
inline bool dieWithParent(pid_t parent) {
    return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent;
}

// The uid of the unprivileged user the tests act as another user with.
constexpr uid_t kOtherUser = 65534;

// Turns this (forked, root) process into kOtherUser, still ending with its parent (a change of
// user clears the parent-death signal). False when that is not possible.
inline bool becomeOtherUser(pid_t parent) {
    return setgroups(0, nullptr) == 0 && setgid(kOtherUser) == 0 && setuid(kOtherUser) == 0 &&
           dieWithParent(parent);
}

// A forked child process that runs `body` and exits with its result. The two sides talk through
// a pair of pipes, one byte at a time. The destructor kills a child still running, and the child
// is killed when the test process ends.
class ForkedChild {
public:
    // Handed to the child's body: its ends of the pipes.
    struct Channel {
        int toParent;
        int fromParent;
        bool signal(char c) const { return sendByte(toParent, c); }
        bool await(char c, std::chrono::milliseconds timeout = 10s) const {
            return receiveByte(fromParent, timeout) == c;
        }
    };

    explicit ForkedChild(const std::function<int(const Channel&)>& body) {
        int up[2];
        int down[2];
        if (pipe(up) != 0 || pipe(down) != 0) {
            return;
        }
        pid_t parent = getpid();
        _pid = fork();
        if (_pid == 0) {
            if (!dieWithParent(parent)) {
                _exit(127);
            }
            ::close(up[0]);
            ::close(down[1]);
            _exit(body(Channel{up[1], down[0]}));
        }
        ::close(up[1]);
        ::close(down[0]);
        _fromChild = up[0];
        _toChild = down[1];
    }

    ~ForkedChild() {
        kill();
        ::close(_fromChild);
        ::close(_toChild);
    }

    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    pid_t pid() const { return _pid; }

    bool started() const { return _pid > 0; }
    bool signal(char c) const { return sendByte(_toChild, c); }
    bool await(char c, std::chrono::milliseconds timeout = 10s) const {
        return receiveByte(_fromChild, timeout) == c;
    }

    // The child's exit status, or -1 when it was killed or did not end within `timeout` (it is
    // then killed).
    int wait(std::chrono::milliseconds timeout = 10s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (_pid > 0) {
            int status = 0;
            pid_t done = waitpid(_pid, &status, WNOHANG);
            if (done == _pid) {
                _pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (done < 0 || std::chrono::steady_clock::now() > deadline) {
                kill();
                return -1;
            }
            std::this_thread::sleep_for(2ms);
        }
        return -1;
    }

    // SIGKILL, then reaped: once this returns, the kernel has released what the child held.
    void kill() {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
            _pid = -1;
        }
    }

private:
    pid_t _pid = -1;
    int _fromChild = -1;
    int _toChild = -1;
};

// A private XDG_RUNTIME_DIR for the life of the object, removed with its content at the end.
class PrivateRuntimeDir {
public:
    PrivateRuntimeDir() {
        if (!_dir.path().empty()) {
            setenv("XDG_RUNTIME_DIR", _dir.path().c_str(), 1);
        }
    }

    const std::string& path() const { return _dir.path(); }

private:
    TempDir _dir{"th-runtime"};
};

// A name no other test run uses at the same time.
inline std::string uniqueName(const std::string& stem) {
    return stem + "_" + std::to_string(getpid());
}

}  // namespace testsupport
