#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "TempDir.h"

namespace e2e {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// The tests' private folders, named /tmp/tablehost-e2e-* so that kept ones are found.
class TempDir : public ::TempDir {
public:
    TempDir() : ::TempDir("tablehost-e2e") {}
};

bool writeFile(const std::string& path, const std::string& content);
// Empty when the file is missing.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// The names in a folder, hidden ones included; empty when it is missing.
std::vector<std::string> filesIn(const std::string& folder);

// A started program: waited for with a deadline, killed (with its process group) when
// the object goes.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is the program; env replaces the environment; a non-empty cwd is the working
    // directory of the new process.
    bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& stdoutPath = "", const std::string& stderrPath = "",
               const std::string& cwd = "");
    // The wait status, or -1 when the process did not end in time.
    int waitFor(Seconds timeout);
    bool running();
    void kill();
    pid_t pid() const { return _childPid; }
    // Starts this file instead of argv[0], which the new process then sees as its name.
    void setExecutable(const std::string& path) { _executable = path; }

private:
    std::string _executable;
    pid_t _childPid = -1;
    int _status = -1;
};

// A private X server (Xvfb) on a display it picks itself.
class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool start();
    // Names a server that another object runs (one shared by several tests) without owning it.
    void attach(const std::string& displayName) { _displayName = displayName; }
    const std::string& display() const { return _displayName; }

private:
    ChildProcess _server;
    std::string _displayName;
};

// The environment of a test's host processes: their own HOME, runtime directory and
// output file, on the given X display.
std::map<std::string, std::string> hostEnvironment(const TempDir& home, const std::string& display);

// Waits until pred() holds or the timeout passes; true when it held.
template <typename Pred>
bool waitUntil(Pred pred, Seconds timeout) {
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    while (Clock::now() < deadline) {
        if (pred()) {
            return true;
        }
        struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return pred();
}

// Runs a program (argv[0] a path) with PATH from the test's environment and the given variables,
// and waits for it; its exit code, or -1 when it did not exit normally within the timeout.
int runTool(const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& variables = {},
            Seconds timeout = Seconds(20));

// A port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();

// The live processes (this one aside) whose environment holds HOME=home: a test's hosts and
// whatever they started, such as rooms, wherever those went in the process tree.
std::vector<pid_t> processesWithHome(const std::string& home);
// Kills them all and waits until they are gone; false when some outlived the timeout.
bool killProcessesWithHome(const std::string& home, Seconds timeout = Seconds(10));

}  // namespace e2e
