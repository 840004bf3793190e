// Writes a minidump of the running process from inside a fatal-signal handler: system
// information, every thread that can be stopped with its registers and stack, the failing
// thread's exception record, the loaded modules and a copy of /proc/self/maps and
// /proc/self/status. Only async-signal-safe calls; all storage is static.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/ucontext.h>

namespace platform {

class MinidumpWriter {
public:
    // Records what does not change (processor, kernel version); outside any signal handler.
    static void prepare();

    // Writes the dump to `fd` for signal `sig` raised on thread `tid` with context `uc`.
    static void write(int fd, int sig, const siginfo_t* info, const ucontext_t* uc, pid_t tid);
};

}  // namespace platform
