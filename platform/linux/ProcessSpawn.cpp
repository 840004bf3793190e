/*
 * Starts child processes with posix_spawn, giving them a clean signal state and only the
 * descriptors meant for them. spawnProcess() collects the descriptor moves in a SpawnSetup,
 * standard streams first and inherited descriptors after, then builds the argument and environment
 * arrays and spawns. The setup owns the parent's copies of what the child receives and closes them
 * on every way out. The read end of the output pipe stays outside it and passes to SpawnedProcess,
 * which closes it in the end.
 */
#include "platform/ProcessSpawn.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

extern char** environ;

namespace platform {

namespace {

constexpr int kFirstInheritedFdToClose = 3;

// Standard input for the child: a memory file, so writing it can neither block nor raise
// SIGPIPE however much the child reads.
int inputFileWith(const std::string& bytes) {
    int fd = memfd_create("spawn-input", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            close(fd);
            return -1;
        }
        written += static_cast<size_t>(n);
    }
    // The child's descriptor shares this file offset, so without the rewind it would start at the
    // end and read nothing.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Holds the file actions and attributes for one spawn, plus the parent's descriptors that must
// stay open until the child has been started.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&_actions);
        posix_spawnattr_init(&_attributes);
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        // Ignored signals and the blocked mask survive exec, so both are reset here; otherwise the
        // child would inherit whatever this process or the calling thread has set. The two
        // settings count only with the flags below.
        posix_spawnattr_setsigdefault(&_attributes, &all);
        posix_spawnattr_setsigmask(&_attributes, &none);
        posix_spawnattr_setflags(&_attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&_actions);
        posix_spawnattr_destroy(&_attributes);
        for (int fd : _fds) {
            close(fd);
        }
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The child gets `fd` as `target`; the parent's copy closes with the setup.
    void giveChild(int fd, int target) {
        _fds.push_back(fd);
        posix_spawn_file_actions_adddup2(&_actions, fd, target);
    }
    // The child gets a copy of the caller's `fd` as `target` (3 or more). The copy is numbered
    // above every target, so no other move overwrites it before its own. Called after the
    // standard streams are given, whose sources may bear a target's number: they are moved
    // before it is overwritten.
    bool giveChildCopy(int fd, int target, int firstFree) {
        int copy = fcntl(fd, F_DUPFD_CLOEXEC, firstFree);
        if (copy < 0) {
            return false;
        }
        giveChild(copy, target);
        _inheritedTargets.push_back(target);
        return true;
    }
    // Call once, after the last descriptor is given: the closes are appended behind the moves,
    // which still need their sources open. With targets 5 and 3, sorted to 3 and 5, it closes 4
    // and then everything from 6 up.
    posix_spawn_file_actions_t* actions() {
        // Numbers between the given ones are closed, and so is everything above them.
        int firstToClose = kFirstInheritedFdToClose;
        std::sort(_inheritedTargets.begin(), _inheritedTargets.end());
        for (int target : _inheritedTargets) {
            for (; firstToClose < target; ++firstToClose) {
                posix_spawn_file_actions_addclose(&_actions, firstToClose);
            }
            firstToClose = target + 1;
        }
        posix_spawn_file_actions_addclosefrom_np(&_actions, firstToClose);
        return &_actions;
    }
    posix_spawnattr_t* attributes() { return &_attributes; }

private:
    posix_spawn_file_actions_t _actions;
    posix_spawnattr_t _attributes;
    std::vector<int> _fds;
    std::vector<int> _inheritedTargets;
};

// Each number at most once, none of the standard streams'.
bool validInheritedTargets(const std::vector<std::pair<int, int>>& inherited) {
    std::vector<int> targets;
    for (const auto& [fd, target] : inherited) {
        targets.push_back(target);
    }
    // Sorting puts the lowest target in front and equal ones side by side, so one look at each is
    // enough. An empty list is valid.
    std::sort(targets.begin(), targets.end());
    return (targets.empty() || targets.front() >= kFirstInheritedFdToClose) &&
           std::adjacent_find(targets.begin(), targets.end()) == targets.end();
}

bool giveInheritedDescriptors(SpawnSetup& setup,
                              const std::vector<std::pair<int, int>>& inherited) {
    if (!validInheritedTargets(inherited)) {
        return false;
    }
    // The first number above all targets: for targets 3 and 5 it is 6, so the copies land at 6 or
    // higher and no move can overwrite a copy still waiting for its turn.
    int firstFree = kFirstInheritedFdToClose;
    for (const auto& [fd, target] : inherited) {
        firstFree = std::max(firstFree, target + 1);
    }
    for (const auto& [fd, target] : inherited) {
        if (!setup.giveChildCopy(fd, target, firstFree)) {
            return false;
        }
    }
    return true;
}

// The pointers refer into `argv`, which must stay alive and unchanged until the spawn is done. The
// closing null is what ends the array for exec.
std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Our environment with the given variables set; the strings own the texts the pointers name.
std::vector<char*> childEnvironment(const std::vector<std::pair<std::string, std::string>>& set,
                                    std::vector<std::string>& storage) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        bool replaced = false;
        for (const auto& [name, value] : set) {
            // The '=' is part of the comparison, so setting PATH drops "PATH=/bin" but keeps
            // "PATHS=x".
            replaced = replaced || text.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!replaced) {
            storage.push_back(std::move(text));
        }
    }
    for (const auto& [name, value] : set) {
        storage.push_back(name + "=" + value);
    }
    // Pointers are taken only after `storage` has its final size: growing it would move the
    // strings, and short texts live inside the string objects themselves.
    std::vector<char*> pointers;
    for (std::string& text : storage) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

SpawnedProcess::SpawnedProcess(SpawnedProcess&& other) noexcept
    : process(std::move(other.process)), outputFd(std::exchange(other.outputFd, -1)) {}

// Closes the descriptor held so far before taking the other one. The source is left with -1, so
// each descriptor has one owner and is closed once.
SpawnedProcess& SpawnedProcess::operator=(SpawnedProcess&& other) noexcept {
    if (this != &other) {
        if (outputFd >= 0) {
            close(outputFd);
        }
        process = std::move(other.process);
        outputFd = std::exchange(other.outputFd, -1);
    }
    return *this;
}

SpawnedProcess::~SpawnedProcess() {
    if (outputFd >= 0) {
        close(outputFd);
    }
}

// Reads until the child's side of the pipe is closed, so it blocks while any process holds the
// write end. Without a captured output it returns an empty string at once.
std::string SpawnedProcess::readOutput(size_t maxBytes) {
    std::string output;
    char buffer[4096];
    while (outputFd >= 0) {
        ssize_t n = read(outputFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // Past the limit, reading goes on and the bytes are dropped, so a talkative child does not
        // stall on a full pipe. With maxBytes 5000 and two full buffers, 4096 bytes are kept, then
        // 904, then none.
        size_t room = maxBytes - output.size();
        output.append(buffer, std::min(room, static_cast<size_t>(n)));
    }
    return output;
}

std::optional<SpawnedProcess> spawnProcess(const std::string& program,
                                           const std::vector<std::string>& argv,
                                           const SpawnOptions& options) {
    if (argv.empty()) {
        return std::nullopt;
    }
    SpawnSetup setup;
    if (options.standardInput) {
        int input = inputFileWith(*options.standardInput);
        if (input < 0) {
            return std::nullopt;
        }
        setup.giveChild(input, STDIN_FILENO);
    }
    int outputRead = -1;
    if (options.captureOutput) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            return std::nullopt;
        }
        // Only the write end goes to the setup. Its closing when this function returns lets
        // readOutput() see the end of the output once the child's side is closed too.
        outputRead = pipeFds[0];
        setup.giveChild(pipeFds[1], STDOUT_FILENO);
    }
    if (!giveInheritedDescriptors(setup, options.inheritedDescriptors)) {
        if (outputRead >= 0) {
            close(outputRead);
        }
        return std::nullopt;
    }
    std::vector<char*> args = argvPointers(argv);
    // Owns the texts that `env` points to, so it has to outlive the spawn call.
    std::vector<std::string> envStorage;
    std::vector<char*> env;
    if (!options.environment.empty()) {
        env = childEnvironment(options.environment, envStorage);
    }
    // childEnvironment() always adds a closing null, so an empty `env` means that no variables
    // were given and the child gets our environment as it is.
    char** envp = env.empty() ? environ : env.data();
    pid_t pid = -1;
    int result = options.searchPath ? posix_spawnp(&pid, program.c_str(), setup.actions(),
                                                   setup.attributes(), args.data(), envp)
                                    : posix_spawn(&pid, program.c_str(), setup.actions(),
                                                  setup.attributes(), args.data(), envp);
    if (result != 0) {
        if (outputRead >= 0) {
            close(outputRead);
        }
        return std::nullopt;
    }
    SpawnedProcess spawned;
    spawned.process = ProcessHandle::forChild(pid);
    spawned.outputFd = outputRead;
    return spawned;
}

std::optional<ProcessHandle> spawnSelf(const std::string& argv0,
                                       const std::vector<std::string>& arguments) {
    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back(argv0);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // /proc/self/exe leads to the file this process runs, even if its path now holds another one;
    // argv0 is merely the name the child sees as its first argument.
    std::optional<SpawnedProcess> spawned = spawnProcess("/proc/self/exe", argv);
    if (!spawned) {
        return std::nullopt;
    }
    return std::move(spawned->process);
}

}  // namespace platform
