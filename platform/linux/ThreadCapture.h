// Stops the other threads of the process while a dump is written and records their registers:
// each thread is sent a private real-time signal whose handler saves its context and then
// waits. Every step is async-signal-safe; threads that do not answer within a deadline (they
// block the signal, say) are left out.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/ucontext.h>

#include <atomic>
#include <cstddef>

namespace platform {

struct CapturedThread {
    pid_t tid;
    gregset_t gregs;
    struct _libc_fpstate fpregs;
    bool hasFpregs;
};

class ThreadCapture {
public:
    static constexpr size_t kMaxThreads = 256;

    // Installs the handler of the capture signal; called outside any signal handler.
    static bool install();

    // Stops every thread but `self` and records their contexts. Returns how many answered.
    static size_t captureOthers(pid_t self);

    static const CapturedThread& thread(size_t i);

private:
    static void onCaptureSignal(int sig, siginfo_t* info, void* context);
};

}  // namespace platform
