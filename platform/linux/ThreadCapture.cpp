/*
 * Stops the other threads of the process and records their registers for a dump. captureOthers
 * lists the threads into slots, publishes the count and signals those that can answer;
 * onCaptureSignal, running in the signalled thread, claims its slot, copies its context and then
 * sleeps for good. For threads that do not answer, the stack and instruction pointers are taken
 * from /proc where possible. install must come first, as it sets the signal number, and thread(i)
 * is valid for i below the count captureOthers returned.
 */
#include "ThreadCapture.h"

#include "ProcMaps.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// A slot goes from requested through copying to captured, or from requested to abandoned. At the
// deadline the signalled thread and the waiting one both leave kRequested by compare-exchange, so
// just one of them wins the right to fill the data.
enum SlotState : int { kIdle, kRequested, kCopying, kCaptured, kAbandoned };

struct Slot {
    std::atomic<int> state{kIdle};
    std::atomic<pid_t> tid{0};
    CapturedThread data{};
};

constexpr long kAnswerDeadlineMs = 1000;

Slot g_slots[ThreadCapture::kMaxThreads];
std::atomic<size_t> g_requested{0};
size_t g_answered[ThreadCapture::kMaxThreads];
int g_captureSignal = 0;

long monotonicMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void sleepMs(long ms) {
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

bool parseTid(const char* name, pid_t* tid) {
    long value = 0;
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') {
            return false;
        }
        value = value * 10 + (*name - '0');
    }
    *tid = static_cast<pid_t>(value);
    return true;
}

// "/proc/self/task/<tid>/<file>" into out (64 bytes).
void taskPath(pid_t tid, const char* file, char* out) {
    char digits[16];
    int n = 0;
    // Digits come out last first and are copied back in reverse; the n == 0 test makes 0 yield one
    // digit. The longest path, with a ten-digit tid and "syscall", takes 16 + 10 + 1 + 7
    // characters and a zero byte: 35 of the 64.
    for (long v = tid; v > 0 || n == 0; v /= 10) {
        digits[n++] = static_cast<char>('0' + v % 10);
    }
    const char prefix[] = "/proc/self/task/";
    size_t at = sizeof(prefix) - 1;
    std::memcpy(out, prefix, at);
    while (n > 0) {
        out[at++] = digits[--n];
    }
    out[at++] = '/';
    for (; *file != '\0'; ++file) {
        out[at++] = *file;
    }
    out[at] = '\0';
}

size_t readTaskFile(pid_t tid, const char* file, char* out, size_t capacity) {
    char path[64];
    taskPath(tid, file, path);
    return readWholeFile(path, out, capacity - 1);
}

// Whether the thread blocks `sig` (the "SigBlk:" mask of its status), so it cannot answer.
bool blocksSignal(pid_t tid, int sig) {
    // Static to keep 8 KB off what may be a small signal stack, so two calls must not overlap.
    static char status[8192];
    const size_t bytes = readTaskFile(tid, "status", status, sizeof(status));
    const char key[] = "\nSigBlk:\t";
    for (size_t i = 0; i + sizeof(key) - 1 < bytes; ++i) {
        if (std::memcmp(status + i, key, sizeof(key) - 1) == 0) {
            const char* digits = status + i + sizeof(key) - 1;
            const uint64_t mask = parseHex(digits, status + bytes);
            // Signal n is bit n - 1: signal 39 is bit 38, so the mask 0000004000000000 blocks it.
            return (mask >> (sig - 1)) & 1;
        }
    }
    return false;
}

// For a thread that cannot answer: the stack and instruction pointers the kernel reports for a
// thread blocked in a system call (the last two fields of its "syscall" file), which is
// enough for a debugger to unwind.
bool readBlockedRegisters(pid_t tid, CapturedThread* data) {
    char text[512];
    const size_t bytes = readTaskFile(tid, "syscall", text, sizeof(text));
    const char* fields[2] = {nullptr, nullptr};  // the last two "0x" fields
    for (size_t i = 0; i + 1 < bytes; ++i) {
        if (text[i] == '0' && text[i + 1] == 'x') {
            // Each new field pushes out the older one, so the stack pointer and then the
            // instruction pointer remain at the end.
            fields[0] = fields[1];
            fields[1] = text + i + 2;
        }
    }
    if (fields[0] == nullptr) {
        return false;  // "running", or no such thread
    }
    // The kernel reports no other registers here, so they read as zero.
    std::memset(data, 0, sizeof(*data));
    data->tid = tid;
    data->gregs[REG_RSP] = static_cast<greg_t>(parseHex(fields[0], text + bytes));
    data->gregs[REG_RIP] = static_cast<greg_t>(parseHex(fields[1], text + bytes));
    data->hasFpregs = false;
    return true;
}

// Lists the threads of the process (but `self`) into the slots, marked as requested.
size_t requestThreads(pid_t self) {
    int fd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, "/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd < 0) {
        return 0;
    }
    alignas(8) static char entries[8192];
    size_t count = 0;
    for (;;) {
        long got = syscall(SYS_getdents64, fd, entries, sizeof(entries));
        if (got <= 0) {
            break;
        }
        for (long pos = 0; pos < got;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
            uint16_t recordBytes;
            std::memcpy(&recordBytes, entries + pos + 16, sizeof(recordBytes));
            pid_t tid;
            // parseTid turns down "." and "..". The calling thread is left out because it does the
            // waiting, and threads beyond kMaxThreads are not recorded.
            if (parseTid(entries + pos + 19, &tid) && tid != self &&
                count < ThreadCapture::kMaxThreads) {
                g_slots[count].tid.store(tid);
                g_slots[count].state.store(kRequested);
                ++count;
            }
            pos += recordBytes;
        }
    }
    syscall(SYS_close, fd);
    return count;
}

bool allSettled(size_t count) {
    for (size_t i = 0; i < count; ++i) {
        int state = g_slots[i].state.load(std::memory_order_acquire);
        if (state == kRequested || state == kCopying) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ThreadCapture::install() {
    g_captureSignal = SIGRTMIN + 5;
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = onCaptureSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    // With the signals blocked in the handler, no other handler can break into the copy or the
    // sleep after it.
    sigfillset(&action.sa_mask);
    return sigaction(g_captureSignal, &action, nullptr) == 0;
}

void ThreadCapture::onCaptureSignal(int, siginfo_t* info, void* context) {
    if (info->si_code != SI_TKILL || info->si_pid != getpid()) {
        return;  // not a request of our own dump writer
    }
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    const size_t requested = g_requested.load(std::memory_order_acquire);
    for (size_t i = 0; i < requested; ++i) {
        int expected = kRequested;
        if (g_slots[i].tid.load() != self ||
            !g_slots[i].state.compare_exchange_strong(expected, kCopying)) {
            continue;
        }
        const ucontext_t* uc = static_cast<const ucontext_t*>(context);
        CapturedThread& data = g_slots[i].data;
        data.tid = self;
        std::memcpy(data.gregs, uc->uc_mcontext.gregs, sizeof(data.gregs));
        data.hasFpregs = uc->uc_mcontext.fpregs != nullptr;
        if (data.hasFpregs) {
            std::memcpy(&data.fpregs, uc->uc_mcontext.fpregs, sizeof(data.fpregs));
        }
        // The release pairs with the acquire loads in captureOthers: whoever sees kCaptured also
        // sees the complete registers.
        g_slots[i].state.store(kCaptured, std::memory_order_release);
        // Stay stopped: the process ends by its fatal signal once the dump is written.
        for (;;) {
            sleepMs(1000);
        }
    }
}

size_t ThreadCapture::captureOthers(pid_t self) {
    const size_t count = requestThreads(self);
    // Published before the first signal goes out; a handler that still saw 0 would return without
    // answering.
    g_requested.store(count, std::memory_order_release);
    const pid_t pid = getpid();
    for (size_t i = 0; i < count; ++i) {
        const pid_t tid = g_slots[i].tid.load();
        if (blocksSignal(tid, g_captureSignal) ||
            syscall(SYS_tgkill, pid, tid, g_captureSignal) != 0) {
            g_slots[i].state.store(kAbandoned);
        }
    }
    // The monotonic clock keeps the deadline right when the wall clock is set meanwhile.
    const long deadline = monotonicMs() + kAnswerDeadlineMs;
    while (!allSettled(count) && monotonicMs() < deadline) {
        sleepMs(1);
    }
    for (size_t i = 0; i < count; ++i) {
        int expected = kRequested;
        // A thread that has begun or finished its copy is no longer in kRequested, so the exchange
        // fails and its registers are kept.
        g_slots[i].state.compare_exchange_strong(expected, kAbandoned);
    }
    // No slot is in kRequested any more, so this waits for copies in progress and keeps
    // half-written data from being read.
    while (!allSettled(count)) {
        sleepMs(1);  // a copy already under way takes microseconds
    }
    size_t answered = 0;
    for (size_t i = 0; i < count; ++i) {
        if (g_slots[i].state.load(std::memory_order_acquire) == kCaptured ||
            readBlockedRegisters(g_slots[i].tid.load(), &g_slots[i].data)) {
            // Closes the gaps left by threads that gave nothing: if slots 0 and 2 have data, the
            // table holds 0 and 2, and thread(1) is slot 2.
            g_answered[answered++] = i;
        }
    }
    return answered;
}

const CapturedThread& ThreadCapture::thread(size_t i) {
    return g_slots[g_answered[i]].data;
}

}  // namespace platform
