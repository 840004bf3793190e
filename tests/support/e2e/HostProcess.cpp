#include "HostProcess.h"

#include <sys/wait.h>

#include <algorithm>
#include <sstream>

#include "GameDir.h"

namespace e2e {

HostProcess::HostProcess(const TempDir& home, const std::string& display, const std::string& name)
    : program(hostBinary()),
      env(hostEnvironment(home, display)),
      outFile(home.path() + "/" + name + ".out"),
      stdoutFile(home.path() + "/" + name + ".stdout"),
      stderrFile(home.path() + "/" + name + ".stderr") {
    env["TABLEHOST_TEST_OUT"] = outFile;
}

bool HostProcess::start(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv = {argv0.empty() ? program : argv0};
    argv.insert(argv.end(), args.begin(), args.end());
    process.setExecutable(program);
    return process.start(argv, env, stdoutFile, stderrFile, cwd);
}

int HostProcess::waitExit(Seconds timeout) {
    return process.waitFor(timeout);
}

std::vector<std::string> HostProcess::lines() const {
    std::vector<std::string> result;
    std::istringstream text(readFile(outFile));
    for (std::string line; std::getline(text, line);) {
        result.push_back(line);
    }
    return result;
}

bool HostProcess::waitForLine(const std::string& line, Seconds timeout) const {
    return waitUntil([&] { return countOf(lines(), line) > 0; }, timeout);
}

std::string HostProcess::console() const {
    return "stdout:\n" + readFile(stdoutFile) + "stderr:\n" + readFile(stderrFile);
}

int exitCode(int status) {
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int terminatingSignal(int status) {
    return status >= 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

int countOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace e2e
