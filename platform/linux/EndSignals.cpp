#include "platform/EndSignals.h"

#include <pthread.h>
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
std::atomic<bool> g_installed{false};

// The signals are blocked in every thread and taken here, synchronously: no handler runs
// inside another thread's work, whatever that thread is doing.
void serve(sigset_t signals, EndSignalActions actions, std::chrono::milliseconds grace) {
    int signal;
    do {
        signal = sigwaitinfo(&signals, nullptr);
    } while (signal < 0 && errno == EINTR);
    if (signal < 0) {
        return;
    }
    g_endSignal.store(signal);
    if (actions.requestEnd) {
        actions.requestEnd();
    }
    std::this_thread::sleep_for(grace);
    if (actions.beforeForcedExit) {
        actions.beforeForcedExit();
    }
    _exit(128 + signal);
}

}  // namespace

bool installEndSignals(EndSignalActions actions, std::chrono::milliseconds grace) {
    if (g_installed.exchange(true)) {
        return false;
    }
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : kEndSignals) {
        struct sigaction inherited {};
        // What the process was started ignoring (nohup, a background job) it goes on ignoring.
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN) {
            sigaddset(&signals, signal);
        }
    }
    // Blocked before the serving thread starts, so that it and every later thread inherit the
    // mask; the programs the process starts get an empty mask (see ProcessSpawn).
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        return false;
    }
    try {
        std::thread(serve, signals, std::move(actions), grace).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        return false;
    }
    return true;
}

int endSignal() {
    return g_endSignal.load();
}

}  // namespace platform
