#include "platform/CrashHandler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "CrashDumpPath.h"
#include "MinidumpWriter.h"
#include "ThreadCapture.h"

namespace platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackBytes = 256 * 1024;

// The thread writing the dump, 0 before any failure.
std::atomic<pid_t> g_dumpingThread{0};

// The setters keep the parts here and compose the path into the slot that is not published
// (two slots, an atomic index). Once a failure is being handled they publish nothing more, so
// the handler never reads a slot while it is written.
struct NameParts {
    std::string folder, userInfo1, userInfo2, viewName;
};
std::mutex g_partsMutex;
NameParts g_parts;
CrashDumpPath g_paths[2];
std::atomic<int> g_publishedPath{-1};
char g_pathBuffer[CrashDumpPath::kBufferBytes];

// The previous alternate stack is put back when the thread ends (a sanitizer runtime may own
// and free it).
struct AltStack {
    void* memory = nullptr;
    stack_t previous = {};
    ~AltStack() {
        if (memory != nullptr) {
            sigaltstack(&previous, nullptr);
            munmap(memory, kAltStackBytes);
        }
    }
};
thread_local AltStack t_altStack;

void publishPath() {
    if (g_dumpingThread.load() != 0) {
        return;
    }
    const int next = g_publishedPath.load(std::memory_order_relaxed) == 0 ? 1 : 0;
    g_paths[next].set(g_parts.folder, g_parts.userInfo1, g_parts.userInfo2, g_parts.viewName,
                      LocalTimeOffsets::forLocalZone(time(nullptr)));
    g_publishedPath.store(next);
}

pid_t currentTid() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// Lets the default action of `sig` end the process, as if no handler had been installed.
void dieBySignal(int sig) {
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    syscall(SYS_tgkill, getpid(), currentTid(), sig);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    // A fault re-executes on return and meets the default action; a raised signal is pending.
}

// A new file at path, never reached through a symbolic link. An older dump of the same name (a
// plain file with no other name) is replaced; a link or any other file stays as it is, and
// then no dump is written. Async-signal-safe.
int createDumpFile(const char* path) {
    const int flags = O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(path, flags, 0600);
    struct stat st;
    if (fd < 0 && errno == EEXIST && lstat(path, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_nlink == 1 && unlink(path) == 0) {
        fd = open(path, flags, 0600);
    }
    return fd;
}

void writeDump(int sig, siginfo_t* info, const ucontext_t* uc, pid_t self) {
    const int published = g_publishedPath.load();
    if (published < 0 || !g_paths[published].compose(time(nullptr), g_pathBuffer)) {
        return;
    }
    const int fd = createDumpFile(g_pathBuffer);
    if (fd < 0) {
        return;
    }
    fchmod(fd, 0600);  // the umask may have narrowed it
    MinidumpWriter::write(fd, sig, info, uc, self);
    close(fd);
}

void onFatalSignal(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const pid_t self = currentTid();
    pid_t expected = 0;
    if (g_dumpingThread.compare_exchange_strong(expected, self)) {
        writeDump(sig, info, static_cast<const ucontext_t*>(context), self);
    } else if (expected != self) {
        // Another thread is writing the dump; the process ends when it is done.
        for (;;) {
            struct timespec pause = {1, 0};
            nanosleep(&pause, nullptr);
        }
    }
    // A fault inside the writer itself lands here directly.
    dieBySignal(sig);
    errno = savedErrno;
}

}  // namespace

bool enableCrashHandlerOnCurrentThread() {
    if (t_altStack.memory != nullptr) {
        return true;
    }
    void* memory = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) {
        return false;
    }
    stack_t stack = {};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackBytes;
    if (sigaltstack(&stack, &t_altStack.previous) != 0) {
        munmap(memory, kAltStackBytes);
        return false;
    }
    t_altStack.memory = memory;
    return true;
}

bool installCrashHandler() {
    MinidumpWriter::prepare();
    {
        std::lock_guard<std::mutex> lock(g_partsMutex);
        publishPath();
    }
    bool ok = enableCrashHandlerOnCurrentThread() && ThreadCapture::install();
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals) {
        ok = sigaction(sig, &action, nullptr) == 0 && ok;
    }
    return ok;
}

void setCrashDumpFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_partsMutex);
    g_parts.folder = folder;
    publishPath();
}

void setCrashDumpNameParts(const std::string& userInfo1, const std::string& userInfo2,
                           const std::string& viewName) {
    std::lock_guard<std::mutex> lock(g_partsMutex);
    g_parts.userInfo1 = userInfo1;
    g_parts.userInfo2 = userInfo2;
    g_parts.viewName = viewName;
    publishPath();
}

void setCrashUserInfo(const std::string& userInfo1, const std::string& userInfo2) {
    std::lock_guard<std::mutex> lock(g_partsMutex);
    g_parts.userInfo1 = userInfo1;
    g_parts.userInfo2 = userInfo2;
    publishPath();
}

void setCrashViewName(const std::string& viewName) {
    std::lock_guard<std::mutex> lock(g_partsMutex);
    g_parts.viewName = viewName;
    publishPath();
}

}  // namespace platform
