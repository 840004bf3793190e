/*
 * Runs one host and reads back what it left in its files. Output goes to files rather than pipes,
 * so it can be read at any time, also after the host has ended.
 */
#include "HostProcess.h"

#include <sys/wait.h>

#include <algorithm>
#include <sstream>

#include "GameDir.h"

namespace e2e {

HostProcess::HostProcess(const TempDir& home, const std::string& display, const std::string& name)
    : _program(hostBinary()),
      _env(hostEnvironment(home, display)),
      _outFile(home.path() + "/" + name + ".out"),
      _stdoutFile(home.path() + "/" + name + ".stdout"),
      _stderrFile(home.path() + "/" + name + ".stderr") {
    // Hosts of one test share a home, so the common out.txt is replaced by a file named after this
    // host.
    _env["TABLEHOST_TEST_OUT"] = _outFile;
}

bool HostProcess::start(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv = {_argv0.empty() ? _program : _argv0};
    argv.insert(argv.end(), args.begin(), args.end());
    // The file to run is set apart from argv[0], which may be a different name.
    _process.setExecutable(_program);
    return _process.start(argv, _env, _stdoutFile, _stderrFile, cwd);
}

int HostProcess::waitExit(Seconds timeout) {
    return _process.waitFor(timeout);
}

std::vector<std::string> HostProcess::lines() const {
    std::vector<std::string> result;
    std::istringstream text(readFile(_outFile));
    for (std::string line; std::getline(text, line);) {
        result.push_back(line);
    }
    return result;
}

bool HostProcess::waitForLine(const std::string& line, Seconds timeout) const {
    // The file is read afresh on each try and lines must match whole: "main 1" does not find "main
    // 1 true".
    return waitUntil([&] { return countOf(lines(), line) > 0; }, timeout);
}

std::string HostProcess::console() const {
    return "stdout:\n" + readFile(_stdoutFile) + "stderr:\n" + readFile(_stderrFile);
}

int exitCode(int status) {
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int terminatingSignal(int status) {
    // A status of 9 gives 9 (SIGKILL); 256, a normal exit with code 1, gives 0.
    return status >= 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

int countOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace e2e
