/*
 * Starts programs in process groups of their own and ends them, and gives tests a virtual X
 * display, an environment and a loopback port to run them with. XServer and runTool both work
 * through ChildProcess, whose process id is positive only from a successful start until the
 * process is reaped. Waits for a process to end within a timeout poll through waitUntil. A process
 * that left the group of the program that started it can still be found in /proc by the HOME entry
 * that hostEnvironment sets.
 */
#include "E2eSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Entries in /proc/<pid>/environ are separated by NUL bytes, hence the delimiter. The whole entry
// is compared, so HOME=/tmp/a does not match HOME=/tmp/ab. An unreadable environment gives no
// entries and so false.
bool hasEnvironmentEntry(pid_t pid, const std::string& entry) {
    std::istringstream entries(readFile("/proc/" + std::to_string(pid) + "/environ"));
    for (std::string e; std::getline(entries, e, '\0');) {
        if (e == entry) {
            return true;
        }
    }
    return false;
}

// Gone, or a zombie its parent has not reaped yet.
bool processEnded(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold blanks or ')', so the last ')' is
    // the one to count from. In "42 (a) b) Z 1" the state letter follows two characters after it.
    size_t close = stat.rfind(')');
    return stat.empty() ||
           (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

}  // namespace

bool writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

// Copies the stream to its end without asking for a size first, because files in /proc report size
// 0.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overloads turn a missing folder into an empty list instead of an exception.
    // The order of the names is unspecified.
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

ChildProcess::~ChildProcess() {
    kill();
}

bool ChildProcess::start(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env,
                         const std::string& stdoutPath, const std::string& stderrPath,
                         const std::string& cwd) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> envText;
    for (const auto& [key, value] : env) {
        envText.push_back(key + "=" + value);
    }
    // Pointers are taken only after envText is complete: a growing vector moves its strings, which
    // would leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input comes from /dev/null, so a program that reads it sees end of file. Output and error
    // stay those of the test when their paths are empty.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!stdoutPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (!stderrPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    // File actions run in the order they were added, so relative output paths above are still
    // resolved in the test's own working directory.
    if (!cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own, so rooms started by the host are killed with it; default signal
    // dispositions and no blocked signal, as a desktop starts a program, whatever ignored or
    // blocked signals the test run was started with.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Group 0 means a new group whose id is the child's pid; the kill calls on -_childPid depend
    // on this.
    posix_spawnattr_setpgroup(&attr, 0);
    // posix_spawn does not search PATH, so the program must be given as a path. argv needs at
    // least one entry.
    const char* file = _executable.empty() ? args[0] : _executable.c_str();
    int rc = posix_spawn(&_childPid, file, &actions, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        _childPid = -1;
        return false;
    }
    _status = -1;
    return true;
}

// Once the process has been reaped, further calls return the stored status at once. After a
// timeout it is still running and can be waited for again.
int ChildProcess::waitFor(Seconds timeout) {
    if (_childPid <= 0) {
        return _status;
    }
    bool ended = waitUntil(
        [this] {
            int st = 0;
            if (waitpid(_childPid, &st, WNOHANG) == _childPid) {
                _status = st;
                return true;
            }
            return false;
        },
        timeout);
    if (ended) {
        ::kill(-_childPid, SIGKILL);  // whatever the host left behind in its group
        _childPid = -1;
        return _status;
    }
    return -1;
}

// Asking also reaps a process that has ended; its status is kept for a later waitFor.
bool ChildProcess::running() {
    if (_childPid <= 0) {
        return false;
    }
    int st = 0;
    if (waitpid(_childPid, &st, WNOHANG) == _childPid) {
        _status = st;
        _childPid = -1;
        return false;
    }
    return true;
}

void ChildProcess::kill() {
    if (_childPid > 0) {
        ::kill(-_childPid, SIGKILL);
        ::kill(_childPid, SIGKILL);
        // SIGKILL cannot be caught, so this wait needs no deadline. It leaves no zombie and keeps
        // the status for waitFor.
        waitpid(_childPid, &_status, 0);
        _childPid = -1;
    }
}

XServer::~XServer() {
    _server.kill();
}

bool XServer::start() {
    int fds[2];
    // No close-on-exec flag: the server must inherit the write end under the same number that
    // -displayfd names.
    if (pipe2(fds, 0) != 0) {
        return false;
    }
    std::map<std::string, std::string> env;
    if (const char* path = getenv("PATH")) {
        env["PATH"] = path;
    }
    bool started = _server.start({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                  "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                 env, "/dev/null", "/dev/null");
    // With the test's copy of the write end closed, a server that dies early shows up as end of
    // file instead of using up the 20 seconds.
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return false;
    }
    std::string number;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        struct pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char c;
            // The server writes its display number and a newline once it is ready, so this read
            // also waits for startup. "99\n" gives the display name ":99".
            ssize_t n = read(fds[0], &c, 1);
            if (n <= 0 || c == '\n') {
                break;
            }
            number += c;
        }
    }
    close(fds[0]);
    if (number.empty()) {
        _server.kill();
        return false;
    }
    _displayName = ":" + number;
    return true;
}

std::map<std::string, std::string> hostEnvironment(const TempDir& home,
                                                   const std::string& display) {
    std::map<std::string, std::string> env;
    for (const char* keep : {"PATH", "LANG", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* value = getenv(keep)) {
            env[keep] = value;
        }
    }
    // The runtime directory is open to its owner only, as the XDG specification asks. It may
    // already exist when several hosts share one home.
    std::string runtime = home.path() + "/runtime";
    mkdir(runtime.c_str(), 0700);
    env["HOME"] = home.path();
    env["XDG_RUNTIME_DIR"] = runtime;
    env["XDG_DATA_HOME"] = home.path() + "/data";
    env["XDG_CONFIG_HOME"] = home.path() + "/config";
    env["DISPLAY"] = display;
    env["LIBGL_ALWAYS_SOFTWARE"] = "1";
    // GTK dialogs (zenity) would start an accessibility bus that outlives them.
    env["NO_AT_BRIDGE"] = "1";
    env["TABLEHOST_TEST_OUT"] = home.path() + "/out.txt";
    return env;
}

int runTool(const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& variables, Seconds timeout) {
    std::map<std::string, std::string> env = variables;
    if (const char* path = getenv("PATH")) {
        // The test's own PATH replaces one given in the variables.
        env["PATH"] = path;
    }
    ChildProcess tool;
    if (!tool.start(argv, env)) {
        return -1;
    }
    int status = tool.waitFor(timeout);
    // The -1 of a timeout is sorted out before the macros see it. Exit code 3 arrives as status
    // 768 and gives 3; death by SIGKILL arrives as 9 and gives -1.
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reports. A failure leaves
    // the result at 0.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

std::vector<pid_t> processesWithHome(const std::string& home) {
    std::vector<pid_t> result;
    std::string entry = "HOME=" + home;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return result;
    }
    while (dirent* d = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(d->d_name, &end, 10);
        // Only wholly numeric names are processes: "self" converts to 0 and is skipped.
        if (pid > 0 && *end == '\0' && pid != getpid() && hasEnvironmentEntry(pid, entry) &&
            !processEnded(pid)) {
            result.push_back(static_cast<pid_t>(pid));
        }
    }
    closedir(proc);
    return result;
}

bool killProcessesWithHome(const std::string& home, Seconds timeout) {
    std::vector<pid_t> left = processesWithHome(home);
    for (pid_t pid : left) {
        ::kill(pid, SIGKILL);
    }
    // These processes need not be children of the test, so waitpid cannot serve here. Zombies
    // count as ended, since only their own parent can reap them.
    return waitUntil(
        [&] {
            for (pid_t pid : left) {
                if (!processEnded(pid)) {
                    return false;
                }
            }
            return true;
        },
        timeout);
}

}  // namespace e2e
