#pragma once

#include <map>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace e2e {

// One run of the real tablehost: its environment (private HOME and XDG folders below `home`,
// the given display), its own output file for the scripts' out(...) lines, and its standard
// output and error kept in files. Killed with its process group when the object goes.
class HostProcess {
public:
    HostProcess(const TempDir& home, const std::string& display, const std::string& name = "host");

    // Starts tablehost with these arguments (the program name is added in front), in the
    // working directory cwd when one is given.
    bool start(const std::vector<std::string>& args, const std::string& cwd = "");
    // The wait status, or -1 when the host did not end in time.
    int waitExit(Seconds timeout = Seconds(20));
    void kill() { _process.kill(); }
    bool running() { return _process.running(); }
    pid_t pid() const { return _process.pid(); }

    // Runs this copy of the program instead of the built one.
    void setProgram(const std::string& path) { _program = path; }
    // Runs the program under this name (its argv[0]), as a main process names its rooms.
    void setArgv0(const std::string& name) { _argv0 = name; }
    std::map<std::string, std::string>& environment() { return _env; }
    const std::string& outPath() const { return _outFile; }
    // The lines the scripts wrote with out(...).
    std::vector<std::string> lines() const;
    // Waits until the scripts wrote this line; false after the timeout.
    bool waitForLine(const std::string& line, Seconds timeout = Seconds(20)) const;
    // Standard output and error together, for failure messages and logged reasons.
    std::string console() const;

private:
    std::string _program;
    std::string _argv0;
    std::map<std::string, std::string> _env;
    std::string _outFile;
    std::string _stdoutFile;
    std::string _stderrFile;
    ChildProcess _process;
};

// Exit code of a wait status; -1 when the process did not exit normally.
int exitCode(int status);
// The signal that ended the process; 0 when none did.
int terminatingSignal(int status);
// Count of a line in a list.
int countOf(const std::vector<std::string>& lines, const std::string& line);

}  // namespace e2e
