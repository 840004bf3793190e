// What it costs to find the processes that hold a socket, as the main process does for a hello
// without a secret: every readable process's descriptors are read, so the cost grows with the
// machine's processes. Measured with the machine as it is plus N extra processes of this user
// that hold 16 descriptors each (forked copies that sleep until the bench ends).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/SelfProcess.h"

namespace {

constexpr int kDescriptorsEach = 16;

// N sleeping children, killed and reaped when the object goes (and with the bench if it dies).
class IdleProcesses {
public:
    explicit IdleProcesses(int count) {
        const pid_t parent = getpid();
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
                    _exit(1);
                }
                for (int fd = 0; fd < kDescriptorsEach; ++fd) {
                    open("/dev/null", O_RDONLY);
                }
                for (;;) {
                    pause();
                }
            }
            if (pid < 0) {
                std::fprintf(stderr, "socket holders bench: fork failed after %d\n", i);
                std::abort();
            }
            _pids.push_back(pid);
        }
    }
    ~IdleProcesses() {
        for (pid_t pid : _pids) {
            kill(pid, SIGKILL);
        }
        for (pid_t pid : _pids) {
            waitpid(pid, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> _pids;
};

ino_t inodeOf(int fd) {
    struct stat info {};
    fstat(fd, &info);
    return info.st_ino;
}

// One socket of this process, looked for among every process's descriptors.
void BM_ProcessesHoldingSocket(benchmark::State& state) {
    IdleProcesses idle(static_cast<int>(state.range(0)));
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    const ino_t inode = inodeOf(ends[0]);
    for (auto _ : state) {
        std::vector<pid_t> holders = platform::copiesOfThisProgramAloneHoldingSocket(inode);
        if (holders.size() != 1) {
            state.SkipWithError("the socket's holder was not found");
            break;
        }
        benchmark::DoNotOptimize(holders);
    }
    close(ends[0]);
    close(ends[1]);
}
BENCHMARK(BM_ProcessesHoldingSocket)
    ->Arg(0)
    ->Arg(500)
    ->Arg(1500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
