#include "platform/EndSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

std::atomic<int> g_endSignal{0};
int g_wakeFd = -1;  // write end of the pipe that wakes the serving thread

// Async-signal-safe: an atomic store and a write. The pipe does not block, and a full pipe
// already holds a wake-up.
void onEndSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    g_endSignal.compare_exchange_strong(none, signal);
    const char byte = 1;
    ssize_t written = write(g_wakeFd, &byte, 1);
    static_cast<void>(written);
    errno = savedErrno;
}

void serve(int readFd, EndSignalActions actions, std::chrono::milliseconds grace) {
    char byte = 0;
    ssize_t got;
    do {
        got = read(readFd, &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) {
        return;
    }
    if (actions.requestEnd) {
        actions.requestEnd();
    }
    std::this_thread::sleep_for(grace);
    if (actions.beforeForcedExit) {
        actions.beforeForcedExit();
    }
    _exit(128 + g_endSignal.load());
}

}  // namespace

bool installEndSignals(EndSignalActions actions, std::chrono::milliseconds grace) {
    int fds[2];
    if (g_wakeFd >= 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    // The serving thread waits on its end.
    int flags = fcntl(fds[0], F_GETFL);
    fcntl(fds[0], F_SETFL, flags & ~O_NONBLOCK);
    g_wakeFd = fds[1];
    try {
        std::thread(serve, fds[0], std::move(actions), grace).detach();
    } catch (const std::system_error&) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    bool ok = true;
    for (int signal : kEndSignals) {
        struct sigaction inherited {};
        ok = sigaction(signal, nullptr, &inherited) == 0 && ok;
        // What the process was started ignoring (nohup, a background job) it goes on ignoring.
        if (inherited.sa_handler != SIG_IGN) {
            ok = sigaction(signal, &action, nullptr) == 0 && ok;
        }
    }
    return ok;
}

int endSignal() {
    return g_endSignal.load();
}

}  // namespace platform
