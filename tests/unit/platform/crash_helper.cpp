// Installs the crash handler, sets the dump folder and name parts from the command line and
// then fails in the way its last argument names:
//   crash_helper FOLDER USER_INFO_1 USER_INFO_2 VIEW_NAME MODE
// MODE: segv, abort, fpe, ill, bus, overflow, thread, twofaults; "setters" crashes like segv
// after setting the parts one setter at a time over earlier values.
// Two idle threads run beside the failing one, one of them with every signal blocked, so that
// dumps list more than one thread.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/CrashHandler.h"

#define CRASH_FUNCTION extern "C" __attribute__((noinline, no_sanitize("address", "undefined")))

namespace {

std::atomic<int> g_ready{0};
std::atomic<int> g_workersStarted{0};
std::atomic<pid_t> g_workerTids[2];
volatile int g_sink = 0;
volatile int* volatile g_nowhere = nullptr;
volatile bool g_stopRecursion = false;  // never set: the recursion only ends in the overflow

}  // namespace

CRASH_FUNCTION void crashByNullWrite() {
    *g_nowhere = 1;
}

CRASH_FUNCTION void crashByAbort() {
    abort();
}

CRASH_FUNCTION void crashByFpe() {
    raise(SIGFPE);
    g_sink = 1;  // keeps this frame: no tail call
}

CRASH_FUNCTION void crashByIllegalInstruction() {
    __builtin_trap();
}

// Reading a mapped page beyond the end of an empty file.
CRASH_FUNCTION void crashByBusError() {
    char path[] = "/tmp/crash_helper_bus.XXXXXX";
    int fd = mkstemp(path);
    unlink(path);
    volatile char* page =
        static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    std::printf("%d\n", page[0]);
}

CRASH_FUNCTION int recurseForever(volatile int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (g_stopRecursion) {
        return 0;
    }
    return recurseForever(depth + 1) + frame[0];
}

void waitUntilSleeping(pid_t tid);

CRASH_FUNCTION void crashOnSecondThread() {
    // The dump must show this thread inside the join: the crash waits until it is there.
    const pid_t joining = gettid();
    std::thread([joining] {
        waitUntilSleeping(joining);
        crashByNullWrite();
    }).join();
}

CRASH_FUNCTION void faultingThread() {
    g_ready.fetch_add(1);
    while (g_ready.load() < 2) {
    }
    *g_nowhere = 2;
}

CRASH_FUNCTION void crashOnTwoThreadsAtOnce() {
    std::thread first(faultingThread);
    std::thread second(faultingThread);
    first.join();
    second.join();
}

CRASH_FUNCTION void idleWorker() {
    g_workerTids[g_workersStarted.fetch_add(1)] = gettid();
    for (;;) {
        pause();
    }
}

// Like the worker threads of some libraries, blocks every signal.
CRASH_FUNCTION void blockedWorker() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    g_workerTids[g_workersStarted.fetch_add(1)] = gettid();
    for (;;) {
        pause();
    }
}

// Waits (at most 10 s) until the thread's state in /proc is "S", sleeping in a system call.
void waitUntilSleeping(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    for (int tries = 0; tries < 10000; ++tries) {
        char text[512] = {};
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
        if (fd >= 0) {
            close(fd);
        }
        // The state follows the command name, which is in parentheses.
        const char* end = n > 0 ? strrchr(text, ')') : nullptr;
        if (end != nullptr && end[1] == ' ' && end[2] == 'S') {
            return;
        }
        usleep(1000);
    }
}

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s FOLDER USER_INFO_1 USER_INFO_2 VIEW_NAME MODE\n", argv[0]);
        return 2;
    }
    if (!platform::installCrashHandler()) {
        std::fprintf(stderr, "installCrashHandler failed\n");
        return 3;
    }
    platform::setCrashDumpFolder(argv[1]);
    const std::string mode = argv[5];
    if (mode == "setters") {
        platform::setCrashDumpNameParts("old1", "old2", "oldview");
        platform::setCrashViewName(argv[4]);
        platform::setCrashUserInfo(argv[2], argv[3]);
    } else {
        platform::setCrashDumpNameParts(argv[2], argv[3], argv[4]);
    }
    std::thread(idleWorker).detach();
    std::thread(blockedWorker).detach();
    while (g_workersStarted.load() < 2) {
    }
    // Counting themselves is not yet sleeping in pause: on a busy machine a worker could still
    // be on its way there when the crash comes, and the dump would show it elsewhere.
    for (const auto& tid : g_workerTids) {
        waitUntilSleeping(tid.load());
    }

    if (mode == "segv" || mode == "setters") {
        crashByNullWrite();
    } else if (mode == "abort") {
        crashByAbort();
    } else if (mode == "fpe") {
        crashByFpe();
    } else if (mode == "ill") {
        crashByIllegalInstruction();
    } else if (mode == "bus") {
        crashByBusError();
    } else if (mode == "overflow") {
        recurseForever(0);
    } else if (mode == "thread") {
        crashOnSecondThread();
    } else if (mode == "twofaults") {
        crashOnTwoThreadsAtOnce();
    }
    std::fprintf(stderr, "mode %s did not crash\n", mode.c_str());
    return 4;
}
