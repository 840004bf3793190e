#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ProcessHandle.h"

namespace platform {

struct SpawnOptions {
    // Bytes the child reads on its standard input (then end of file); none: inherit ours.
    std::optional<std::string> standardInput;
    // Give the child a pipe as standard output; SpawnedProcess::output reads it.
    bool captureOutput = false;
    // Look the program up in $PATH when it has no slash.
    bool searchPath = false;
    // Variables set (replacing ours of the same name) in the child's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // Descriptors of ours the child gets open, each at the number given beside it (3 or more):
    // {our descriptor, the child's number}. The caller keeps and closes its own.
    std::vector<std::pair<int, int>> inheritedDescriptors;
};

struct SpawnedProcess {
    ProcessHandle process;
    int outputFd = -1;  // read end of the child's standard output, when captured; owned

    SpawnedProcess() = default;
    SpawnedProcess(SpawnedProcess&& other) noexcept;
    SpawnedProcess& operator=(SpawnedProcess&& other) noexcept;
    ~SpawnedProcess();

    // Reads the captured output to its end, at most maxBytes (the rest is read and dropped).
    std::string readOutput(size_t maxBytes);
};

// Starts `program` with exactly `argv` (argv[0] included; never through a shell). The child
// gets our environment, standard error, default signal dispositions and an empty signal mask,
// and no other file descriptor of ours than those it is given. None when the program could not
// be started (also for an inherited descriptor below 3 or given twice a number).
std::optional<SpawnedProcess> spawnProcess(const std::string& program,
                                           const std::vector<std::string>& argv,
                                           const SpawnOptions& options = {});

// Starts another copy of this program (/proc/self/exe) with argv[0] = `argv0` followed by
// `arguments`: argv[0] need not name the program, it may carry a token of its own.
std::optional<ProcessHandle> spawnSelf(const std::string& argv0,
                                       const std::vector<std::string>& arguments);

}  // namespace platform
