/*
 * Exercises the platform's process helpers by starting real processes, mostly further copies of
 * this test binary. A copy recognises itself by its argv[0] during static initialisation, does its
 * task and leaves with _exit before main; the parent test then checks its exit code or its
 * captured output. The helpers down to runChild therefore serve mainly the child side, while
 * runToEnd, waitUntilReaped, readOutputUntil and startEndSignalsChild serve the parent. Waits for
 * an exit are bounded by 20 s or less, so a hanging child fails its test instead of stalling the
 * run.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ForkedChild.h"
#include "TempDir.h"
#include "platform/DescriptorHandover.h"
#include "platform/EndSignals.h"
#include "platform/OpenFilesLimit.h"
#include "platform/ProcessHandle.h"
#include "platform/ProcessList.h"
#include "platform/ProcessSpawn.h"
#include "platform/SelfProcess.h"

namespace {

using namespace std::chrono_literals;

// When this program is started by the tests below, argv[0] is a token that says what to do;
// the copy does it before any test runs, and ends. A room is started the same way.
constexpr const char* kChildPrefix = "child:";
// Compared as a whole, since it does not begin with kChildPrefix and so has its own branch in
// childTaskDone.
constexpr const char* kRoomToken = "ip:127.0.0.1,port:56000,flag:0,roomId:3,uId:7";
// The leading blank separates it from the token, so token plus this string is the whole expected
// command line. The path contains a blank and is still passed as one argument; the joined form has
// no quotes around it.
constexpr const char* kRoomArguments = " -write-debug-log /tmp/a b/debug_7.log";

// Splits the command line at the NUL that ends each argument: "a\0b c\0" gives {"a", "b c"}. It is
// read from /proc because a static initialiser has no argv to look at. The result is empty when
// the file cannot be opened.
std::vector<std::string> ownArguments() {
    std::string line;
    FILE* file = std::fopen("/proc/self/cmdline", "rb");
    std::vector<std::string> arguments;
    if (file == nullptr) {
        return arguments;
    }
    std::string current;
    // c is an int so that EOF stays distinct from a byte of value 0xFF.
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (c == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(c));
        }
    }
    std::fclose(file);
    return arguments;
}

// F_GETFD fails on a number that is not open, so probing needs no descriptor of its own, whereas
// listing /proc/self/fd would add one to the count. Numbers from 1024 up are not looked at.
int countOpenDescriptorsAbove2() {
    int count = 0;
    for (int fd = 3; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) {
            ++count;
        }
    }
    return count;
}

// Starts a sleeping copy of this program with its own output pipe, prints its pid, and ends:
// the sleeper is then nobody's child here.
int startOrphanSleeper() {
    platform::SpawnOptions options;
    // A sleeper that shared this process's stdout would keep that pipe open for its 60 s, and a
    // parent reading to the end of file would wait as long.
    options.captureOutput = true;
    std::optional<platform::SpawnedProcess> sleeper =
        platform::spawnProcess("/proc/self/exe", {"child:sleep"}, options);
    if (!sleeper) {
        return 1;
    }
    std::printf("%d\n", static_cast<int>(sleeper->process.pid()));
    // _exit neither flushes stdio nor runs destructors. Without this flush the pid would stay in
    // the buffer, as stdout is a pipe here and not written line by line.
    std::fflush(stdout);
    _exit(0);
}

// Writes straight to the descriptor, because the processes that use it may end without a stdio
// flush, and so that lines appear in the order of the calls. Assigning the result keeps the
// compiler from warning that it is unused.
void say(const char* line) {
    ssize_t written = write(STDOUT_FILENO, line, strlen(line));
    static_cast<void>(written);
}

// Installs the ending signals and says "ready". "end-signals:stuck" never ends by itself and
// was started ignoring SIGHUP, as nohup starts a program; "end-signals:loop" ends with 5 once
// asked to end.
int runEndSignals(bool stuck) {
    // Static, so the action can reach it without a capture, and atomic, so the loop below sees the
    // change even if the action runs on another thread.
    static std::atomic<bool> endRequested{false};
    if (stuck) {
        // Has to come before installEndSignals, which must find SIGHUP already ignored, as it
        // would be in a program started that way.
        signal(SIGHUP, SIG_IGN);
    }
    platform::EndSignalActions actions;
    actions.requestEnd = [] {
        // Written before the flag is set; the other way round, "loop ended" could get out first
        // and the expected output would not match.
        say("end\n");
        endRequested = true;
    };
    actions.beforeForcedExit = [] { say("forced\n"); };
    // The short grace keeps the stuck case quick. The long one leaves the loop, which looks at the
    // flag every millisecond, ample time to end by itself with 5.
    platform::installEndSignals(std::move(actions), stuck ? 200ms : 20s);
    // The parent sends its signal only after reading this. Sent any earlier, the signal could meet
    // its default action and end the process with no output.
    say("ready\n");
    while (stuck || !endRequested) {
        std::this_thread::sleep_for(1ms);
    }
    say("loop ended\n");
    return 5;
}

// The kernel keeps at most 15 bytes of the name; getline drops the newline after it. An unreadable
// file gives an empty string.
std::string readComm() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The token must begin with kChildPrefix, whose 6 characters are cut off: "child:exit:7" becomes
// "exit:7", and the number is read from offset 5. The result becomes the exit status, of which the
// parent sees the low 8 bits. An unknown task gives 99.
int runChild(const std::string& token) {
    std::string task = token.substr(std::string(kChildPrefix).size());
    if (task.rfind("exit:", 0) == 0) {
        return std::atoi(task.c_str() + 5);
    }
    if (task == "sleep") {
        // Longer than the 20 s a test waits, so an exit seen in time comes from being ended; still
        // finite, so a sleeper left by a failed test goes away by itself.
        std::this_thread::sleep_for(60s);
        return 0;
    }
    if (task == "count-fds") {
        // The count itself is the exit code, so 0 says that nothing beyond the standard streams
        // was inherited.
        return countOpenDescriptorsAbove2();
    }
    if (task == "orphan") {
        return startOrphanSleeper();
    }
    if (task == "end-signals:stuck" || task == "end-signals:loop") {
        return runEndSignals(task == "end-signals:stuck");
    }
    if (task == "comm") {
        // Started through /proc/self/exe: "exe" until it names itself.
        const bool startedAsExe = readComm() == "exe";
        platform::nameProcessAfterProgram();
        return startedAsExe && readComm() == "desktop_process" ? 0 : 1;  // 15 bytes kept
    }
    if (task.rfind("handover:", 0) == 0) {
        // What was handed over at the given number, beside which nothing of the parent's is
        // open; the descriptor is gone once read.
        const int fd = std::atoi(task.c_str() + 9);
        // Counted before the bytes are taken, since taking them closes the descriptor. With only
        // number 5 open this is 1 - 1 = 0; if the handover did not arrive, nothing is subtracted.
        const int others = countOpenDescriptorsAbove2() - (fcntl(fd, F_GETFD) != -1 ? 1 : 0);
        std::optional<std::string> bytes = platform::takeHandedOverBytes(fd, 64);
        // A good run reports "0 0123456789abcdef closed": no other descriptors, the bytes, and the
        // descriptor gone.
        const std::string report = std::to_string(others) + " " + bytes.value_or("(none)") +
                                   (fcntl(fd, F_GETFD) == -1 ? " closed" : " open");
        say(report.c_str());
        return 0;
    }
    if (task.rfind("raise-limit:", 0) == 0) {
        // Started with a soft limit of 64 below the given hard one: raised, then used.
        rlimit limit{64, static_cast<rlim_t>(std::atol(task.c_str() + 12))};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return 10;
        }
        const platform::OpenFilesLimit raised = platform::raiseOpenFilesLimit();
        // Checks the returned limits and also a fresh query, so a function that only reported the
        // new value would not pass.
        if (raised.soft != limit.rlim_max || raised.hard != limit.rlim_max ||
            platform::openFilesLimit().soft != limit.rlim_max) {
            return 11;
        }
        std::vector<int> opened;
        // 150 lies above the old soft limit of 64 and below 200, the smaller of the hard limits
        // tried, so these opens all succeed only if the raised limit is really in force. The
        // descriptors are closed by the process's end.
        for (int i = 0; i < 150; ++i) {
            opened.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
        }
        return std::count(opened.begin(), opened.end(), -1) == 0 ? 0 : 12;
    }
    if (task == "signal-mask") {
        sigset_t blocked;
        // With a null set nothing is changed; the call only reports the current mask.
        sigprocmask(SIG_BLOCK, nullptr, &blocked);
        struct sigaction action;
        sigaction(SIGPIPE, nullptr, &action);
        // The code is a sum of two bits: 1 for SIGTERM blocked, 2 for SIGPIPE ignored. So 3 means
        // both were inherited and 0 neither.
        return sigismember(&blocked, SIGTERM) + (action.sa_handler == SIG_IGN ? 2 : 0);
    }
    return 99;
}

// The initialiser runs before main, which is what keeps a copy from running the tests itself. It
// has to stay below any object with a dynamic initialiser in this file that a task uses, and the
// order relative to other source files is not fixed. In an ordinary test run it yields false and
// has no further effect.
const bool childTaskDone = [] {
    std::vector<std::string> arguments = ownArguments();
    if (arguments.empty()) {
        return false;
    }
    if (arguments[0].rfind(kChildPrefix, 0) == 0) {
        _exit(runChild(arguments[0]));
    }
    if (arguments[0] == kRoomToken) {
        _exit(platform::ownCommandLine() == std::string(kRoomToken) + kRoomArguments ? 0 : 3);
    }
    return false;
}();

// Returns the child's exit code, or a negative number that no exit code (0 to 255) can equal: -1
// when it did not start, -2 when it was still running after 20 s and was terminated, -3 when it
// ended but no code is known.
int runToEnd(const std::string& token, const std::vector<std::string>& arguments = {}) {
    std::optional<platform::ProcessHandle> child = platform::spawnSelf(token, arguments);
    if (!child) {
        return -1;
    }
    if (!child->waitForExit(20s)) {
        child->terminate();
        return -2;
    }
    return child->exitCode().value_or(-3);
}

// True once `pid` is gone entirely (not even a zombie), polling handles meanwhile.
bool waitUntilReaped(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // Signal 0 sends nothing and only asks whether the pid exists. A zombie still exists, so the
    // loop ends only once the child has been reaped.
    while (kill(pid, 0) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Repeated on each round because the child may not have died yet when an earlier call
        // looked.
        platform::ProcessHandle::reapDroppedChildren();
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(ProcessSpawnTest, ChildRunsWithTheTokenAsArgv0AndItsExitCodeIsRead) {
    EXPECT_EQ(runToEnd("child:exit:0"), 0);
    EXPECT_EQ(runToEnd("child:exit:7"), 7);
    // The largest value that fits the 8 bits of an exit status.
    EXPECT_EQ(runToEnd("child:exit:255"), 255);
}

TEST(ProcessSpawnTest, RoomCommandLineReachesTheCopyJoinedWithBlanks) {
    EXPECT_EQ(runToEnd(kRoomToken, {"-write-debug-log", "/tmp/a b/debug_7.log"}), 0);
}

TEST(ProcessSpawnTest, ChildInheritsNoDescriptorsAndNoSignalSettings) {
    int leaked = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 0);
    // A blocked signal and an ignored one both survive fork and exec, so the child shows them
    // unless the spawn resets them.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &block, &previousMask);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousPipe;
    sigaction(SIGPIPE, &ignore, &previousPipe);

    EXPECT_EQ(runToEnd("child:count-fds"), 0);
    EXPECT_EQ(runToEnd("child:signal-mask"), 0);

    // The disposition is process-wide and the mask stays with this thread, so both must be put
    // back for later tests. The checks above are EXPECT, not ASSERT, so that a failure still gets
    // here.
    sigaction(SIGPIPE, &previousPipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    close(leaked);
}

// A descriptor handed to a child, as a room gets its secret: at the number asked for, with
// nothing else of ours, and out of reach of other processes through /proc.
TEST(ProcessSpawnTest, AHandedOverDescriptorReachesTheChildAtItsNumberAlone) {
    int leaked = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 0);
    // The low numbers may already be in use in this process, even by `handover` itself; 40 is
    // likely to be free.
    for (int number : {3, 5, 40}) {
        const int handover = platform::handoverDescriptorHolding("0123456789abcdef");
        ASSERT_GE(handover, 0);
        platform::SpawnOptions options;
        options.captureOutput = true;
        options.inheritedDescriptors = {{handover, number}};
        std::optional<platform::SpawnedProcess> child = platform::spawnProcess(
            "/proc/self/exe", {"child:handover:" + std::to_string(number)}, options);
        // The child has its own duplicate by now, so closing this one does not take it away.
        close(handover);
        ASSERT_TRUE(child);
        // The leading 0 is the number of other descriptors; had `leaked` come along, it would be
        // 1.
        EXPECT_EQ(child->readOutput(4096), "0 0123456789abcdef closed") << number;
        ASSERT_TRUE(child->process.waitForExit(20s));
    }
    close(leaked);
}

TEST(ProcessSpawnTest, AHandedOverSocketCannotBeOpenedThroughProc) {
    const int handover = platform::handoverDescriptorHolding("0123456789abcdef");
    ASSERT_GE(handover, 0);
    platform::SpawnOptions options;
    options.inheritedDescriptors = {{handover, 3}};
    std::optional<platform::SpawnedProcess> child =
        platform::spawnProcess("/proc/self/exe", {"child:sleep"}, options);
    close(handover);
    ASSERT_TRUE(child);
    // The child has it once started (posix_spawn returns after the exec).
    const std::string path = "/proc/" + std::to_string(child->process.pid()) + "/fd/3";
    // Shows that the entry exists, so the failure below is not merely that of a missing path,
    // which would give ENOENT.
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    // Cleared so that a value left by an earlier call cannot satisfy the check. Linux answers
    // ENXIO when a socket is opened through its /proc entry.
    errno = 0;
    EXPECT_EQ(open(path.c_str(), O_RDONLY | O_CLOEXEC), -1);
    EXPECT_EQ(errno, ENXIO);
    child->process.terminate();
    EXPECT_TRUE(child->process.waitForExit(20s));
}

TEST(ProcessSpawnTest, HandedOverNumbersOfTheStandardStreamsOrGivenTwiceStartNothing) {
    const int handover = platform::handoverDescriptorHolding("x");
    ASSERT_GE(handover, 0);
    // Each pair is the descriptor here and the number in the child. 0 and 2 would take the place
    // of standard streams, 4 is asked for twice, and the last has no valid descriptor to hand
    // over.
    for (const auto& inherited : std::vector<std::vector<std::pair<int, int>>>{
             {{handover, 0}}, {{handover, 2}}, {{handover, 4}, {handover, 4}}, {{-1, 3}}}) {
        platform::SpawnOptions options;
        options.inheritedDescriptors = inherited;
        EXPECT_FALSE(platform::spawnProcess("/proc/self/exe", {"child:exit:0"}, options));
    }
    close(handover);
}

TEST(ProcessSpawnTest, InputIsFedAndOutputCaptured) {
    platform::SpawnOptions options;
    // A Linux pipe holds 64 KiB by default, and cat echoes while it reads. A parent that wrote all
    // 200003 bytes before reading would block for ever with both pipes full. The "end" shows that
    // the tail arrived too.
    options.standardInput = std::string(200000, 'i') + "end";  // more than a pipe holds
    options.captureOutput = true;
    std::optional<platform::SpawnedProcess> cat =
        platform::spawnProcess("/bin/cat", {"cat"}, options);
    ASSERT_TRUE(cat);
    std::string output = cat->readOutput(1 << 20);
    EXPECT_EQ(output, *options.standardInput);
    ASSERT_TRUE(cat->process.waitForExit(20s));
    EXPECT_EQ(cat->process.exitCode(), 0);
}

TEST(ProcessSpawnTest, OutputBeyondTheLimitIsDropped) {
    platform::SpawnOptions options;
    options.standardInput = std::string(10000, 'o');
    options.captureOutput = true;
    std::optional<platform::SpawnedProcess> cat =
        platform::spawnProcess("/bin/cat", {"cat"}, options);
    ASSERT_TRUE(cat);
    // Of the 10000 bytes written, the first 100 are enough for the caller, but cat must still be
    // able to come to its end, which the next check asks for.
    EXPECT_EQ(cat->readOutput(100).size(), 100u);
    EXPECT_TRUE(cat->process.waitForExit(20s));
}

TEST(ProcessSpawnTest, EnvironmentEntriesReplaceOursOfTheSameName) {
    // Set in this process because the child's environment starts from ours. One name exists only
    // here, one in both places and one only in the options, which covers keeping, replacing and
    // adding.
    setenv("TABLEHOST_SPAWN_KEPT", "kept", 1);
    setenv("TABLEHOST_SPAWN_REPLACED", "old", 1);
    platform::SpawnOptions options;
    options.captureOutput = true;
    options.environment = {{"TABLEHOST_SPAWN_REPLACED", "new"}, {"TABLEHOST_SPAWN_ADDED", "1"}};
    std::optional<platform::SpawnedProcess> env =
        platform::spawnProcess("/usr/bin/env", {"env"}, options);
    ASSERT_TRUE(env);
    // The newline in front lets the first line match like the rest, so a search for
    // "\nNAME=value\n" finds whole lines only.
    std::string output = "\n" + env->readOutput(1 << 20);
    ASSERT_TRUE(env->process.waitForExit(20s));
    EXPECT_NE(output.find("\nTABLEHOST_SPAWN_KEPT=kept\n"), std::string::npos);
    EXPECT_NE(output.find("\nTABLEHOST_SPAWN_REPLACED=new\n"), std::string::npos);
    // Searched without the newlines: the old entry must not occur anywhere, not even as a
    // duplicate beside the new one.
    EXPECT_EQ(output.find("TABLEHOST_SPAWN_REPLACED=old"), std::string::npos);
    EXPECT_NE(output.find("\nTABLEHOST_SPAWN_ADDED=1\n"), std::string::npos);
    unsetenv("TABLEHOST_SPAWN_KEPT");
    unsetenv("TABLEHOST_SPAWN_REPLACED");
}

TEST(ProcessSpawnTest, MissingProgramIsNotStarted) {
    EXPECT_FALSE(platform::spawnProcess("/nonexistent/program", {"program"}));
    platform::SpawnOptions options;
    options.searchPath = true;
    EXPECT_FALSE(platform::spawnProcess("no-such-program-th", {"no-such-program-th"}, options));
    // What is refused here is the empty argument list, which leaves no argv[0].
    EXPECT_FALSE(platform::spawnProcess("/bin/true", {}));
}

TEST(ProcessHandleTest, RunningChildIsRunningUntilTerminated) {
    std::optional<platform::ProcessHandle> child = platform::spawnSelf("child:sleep", {});
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->isChild());
    EXPECT_TRUE(child->isRunning());
    EXPECT_FALSE(child->exitCode());
    // The child sleeps for 60 s, so this wait runs out and reports false without disturbing it.
    EXPECT_FALSE(child->waitForExit(50ms));
    EXPECT_TRUE(child->terminate());
    ASSERT_TRUE(child->waitForExit(20s));
    EXPECT_FALSE(child->isRunning());
    // An end by a signal reads as 128 plus its number, the way shells report it: SIGKILL is 9, so
    // 137.
    EXPECT_EQ(child->exitCode(), 128 + SIGKILL);
    EXPECT_FALSE(child->terminate());
}

TEST(ProcessHandleTest, ProcessThatIsNotOurChildIsWatchedToItsEnd) {
    platform::SpawnOptions options;
    options.captureOutput = true;
    std::optional<platform::SpawnedProcess> starter =
        platform::spawnProcess("/proc/self/exe", {"child:orphan"}, options);
    ASSERT_TRUE(starter);
    // Unusable output makes atoi return 0, which the check for a positive pid stops before a
    // process is opened or terminated.
    pid_t pid = static_cast<pid_t>(std::atoi(starter->readOutput(64).c_str()));
    // Once the starter is gone, the sleeper has been given another parent, so this process cannot
    // wait for it as for a child.
    ASSERT_TRUE(starter->process.waitForExit(20s));
    ASSERT_GT(pid, 0);

    platform::ProcessHandle other = platform::ProcessHandle::open(pid);
    ASSERT_TRUE(other.valid());
    EXPECT_FALSE(other.isChild());
    EXPECT_TRUE(other.isRunning());
    EXPECT_FALSE(other.exitCode());
    EXPECT_TRUE(other.terminate());
    EXPECT_TRUE(other.waitForExit(20s));
    EXPECT_FALSE(other.isRunning());
    EXPECT_FALSE(other.exitCode());  // only a parent learns it
}

TEST(ProcessHandleTest, OpeningAnEndedProcessGivesNoHandle) {
    std::optional<platform::ProcessHandle> child = platform::spawnSelf("child:exit:0", {});
    ASSERT_TRUE(child);
    pid_t pid = child->pid();
    ASSERT_TRUE(child->waitForExit(20s));  // reaped: the pid is free now
    EXPECT_FALSE(platform::ProcessHandle::open(pid).valid());
    EXPECT_FALSE(platform::ProcessHandle::open(0).valid());
    EXPECT_FALSE(platform::ProcessHandle().isRunning());
}

TEST(ProcessHandleTest, MovedHandleKeepsWatchingTheChild) {
    std::optional<platform::ProcessHandle> child = platform::spawnSelf("child:exit:5", {});
    ASSERT_TRUE(child);
    platform::ProcessHandle moved = std::move(*child);
    // Moving out of *child leaves the optional engaged, so the handle inside can still be asked;
    // it no longer stands for a process.
    EXPECT_FALSE(child->valid());
    ASSERT_TRUE(moved.waitForExit(20s));
    EXPECT_EQ(moved.exitCode(), 5);
}

TEST(ProcessHandleTest, ChildWhoseHandleWasDroppedIsReapedAfterItsEnd) {
    // Declared outside the block because the handle is destroyed at its end, and the pid is needed
    // after that.
    pid_t pid = 0;
    {
        std::optional<platform::ProcessHandle> child = platform::spawnSelf("child:sleep", {});
        ASSERT_TRUE(child);
        pid = child->pid();
    }
    ASSERT_EQ(kill(pid, 0), 0);  // dropping the handle left the child running
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // Any later use of a handle reaps it, so no zombie stays behind.
    EXPECT_TRUE(waitUntilReaped(pid));
}

// Reads the child's output until it holds `text`; what was read, at most 20 s.
std::string readOutputUntil(platform::SpawnedProcess& child, const std::string& text) {
    // Gathers everything, because `text` may arrive split over several reads. The result may lack
    // `text` after a timeout or end of file, or hold more after it, so callers compare it
    // themselves.
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (output.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        struct pollfd entry = {child.outputFd, POLLIN, 0};
        char buffer[256];
        // The 100 ms limit brings the loop back to its deadline even when the child writes
        // nothing.
        if (poll(&entry, 1, 100) > 0) {
            ssize_t n = read(child.outputFd, buffer, sizeof buffer);
            // 0 is the end of the output and a negative value an error; neither will bring more.
            if (n <= 0) {
                break;
            }
            output.append(buffer, static_cast<size_t>(n));
        }
    }
    return output;
}

// Returns a child only when its signals are installed, so a test may send one at once. "ready" has
// then been consumed, and a later readOutput starts with what follows it. A child that said
// anything else is terminated and nullopt returned.
std::optional<platform::SpawnedProcess> startEndSignalsChild(const std::string& task) {
    platform::SpawnOptions options;
    options.captureOutput = true;
    std::optional<platform::SpawnedProcess> child =
        platform::spawnProcess("/proc/self/exe", {"child:" + task}, options);
    if (child && readOutputUntil(*child, "ready\n") != "ready\n") {
        child->process.terminate();
        child->process.waitForExit(20s);
        return std::nullopt;
    }
    return child;
}

TEST(EndSignalsTest, SignalEndsTheLoopTheUsualWay) {
    std::optional<platform::SpawnedProcess> child = startEndSignalsChild("end-signals:loop");
    ASSERT_TRUE(child);
    ASSERT_EQ(kill(child->process.pid(), SIGINT), 0);
    ASSERT_TRUE(child->process.waitForExit(20s));
    // 5 is the loop's own return value, so the process was not ended by the signal or by the
    // forced exit.
    EXPECT_EQ(child->process.exitCode(), 5);
    EXPECT_EQ(child->readOutput(4096), "end\nloop ended\n");
}

TEST(EndSignalsTest, ProcessThatDoesNotEndIsEndedAfterTheGrace) {
    std::optional<platform::SpawnedProcess> child = startEndSignalsChild("end-signals:stuck");
    ASSERT_TRUE(child);
    // SIGHUP stays ignored as the process was started; SIGTERM is the one that ends it.
    ASSERT_EQ(kill(child->process.pid(), SIGHUP), 0);
    ASSERT_EQ(kill(child->process.pid(), SIGTERM), 0);
    ASSERT_TRUE(child->process.waitForExit(20s));
    // SIGTERM is 15, so this is 143, and it names the signal that asked for the end.
    EXPECT_EQ(child->process.exitCode(), 128 + SIGTERM);
    // Two signals were sent but "end" appears once, since SIGHUP was ignored. "loop ended" is
    // missing because the loop was never left.
    EXPECT_EQ(child->readOutput(4096), "end\nforced\n");
}

TEST(ProcessListTest, ListsThisProgramOncePerRunningCopy) {
    std::string self = platform::ownExecutablePath();
    ASSERT_FALSE(self.empty());
    std::string name = self.substr(self.rfind('/') + 1);
    auto copies = [&] {
        std::vector<std::string> names = platform::runningProcessNames();
        return std::count(names.begin(), names.end(), name);
    };
    // The running test counts as one; with the two sleepers below it makes at least three.
    EXPECT_GE(copies(), 1);

    std::optional<platform::ProcessHandle> first = platform::spawnSelf("child:sleep", {});
    std::optional<platform::ProcessHandle> second = platform::spawnSelf("child:sleep", {});
    ASSERT_TRUE(first && second);
    // argv[0] of the copies is a token, but they are listed by their executable's name. Other
    // copies may come and go as tests run in parallel, so only a lower bound holds.
    EXPECT_GE(copies(), 3);
    first->terminate();
    second->terminate();
    EXPECT_TRUE(first->waitForExit(20s));
    EXPECT_TRUE(second->waitForExit(20s));
}

TEST(SelfProcessTest, ExecutablePathIsAbsoluteAndNamesThisTest) {
    std::string self = platform::ownExecutablePath();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.front(), '/');
    EXPECT_NE(self.find("desktop_process_test"), std::string::npos);
    // The joined command line begins with argv[0], so it is found at position 0.
    EXPECT_EQ(platform::ownCommandLine().find(ownArguments().at(0)), 0u);
}

TEST(SelfProcessTest, CopyStartedThroughProcSelfExeNamesItselfAfterTheProgram) {
    // Done in a copy, so that this process keeps its own name.
    EXPECT_EQ(runToEnd("child:comm"), 0);
}

TEST(SelfProcessTest, CopiesOfThisProgramAreToldFromOtherPrograms) {
    EXPECT_TRUE(platform::runsThisProgramAsThisUser(getpid()));
    std::optional<platform::ProcessHandle> copy = platform::spawnSelf("child:sleep", {});
    // Sleeps long enough to be still running during the checks, which need a live process of
    // another program.
    std::optional<platform::SpawnedProcess> other =
        platform::spawnProcess("/bin/sleep", {"sleep", "30"});
    ASSERT_TRUE(copy && other);
    EXPECT_TRUE(platform::runsThisProgramAsThisUser(copy->pid()));
    EXPECT_FALSE(platform::runsThisProgramAsThisUser(other->process.pid()));
    EXPECT_FALSE(platform::runsThisProgramAsThisUser(0));
    copy->terminate();
    other->process.terminate();
    EXPECT_TRUE(copy->waitForExit(20s));
    EXPECT_TRUE(other->process.waitForExit(20s));
    EXPECT_FALSE(platform::runsThisProgramAsThisUser(copy->pid()));  // reaped: no such process
}

TEST(OpenFilesLimitTest, TheSoftLimitIsRaisedToTheHardOne) {
    // First a hard limit lowered to 200, then the one this process already has, which can be set
    // again without privilege.
    EXPECT_EQ(runToEnd("child:raise-limit:200"), 0);
    EXPECT_EQ(runToEnd("child:raise-limit:" + std::to_string(platform::openFilesLimit().hard)), 0);
}

// A second name for this program's file: a hard link in the test's folder, or beside the
// program when the folder is on another file system. Removed with the object.
class HardLinkToThisProgram {
public:
    explicit HardLinkToThisProgram(const std::string& folder) {
        const std::string program = platform::ownExecutablePath();
        for (const std::string& place : {folder, program.substr(0, program.rfind('/'))}) {
            // The pid keeps test runs that go on at the same time from taking each other's name.
            const std::string path = place + "/linked-copy-" + std::to_string(getpid());
            // If linking fails in both places the path stays empty, which the test must check
            // before using it.
            if (link(program.c_str(), path.c_str()) == 0) {
                _path = path;
                return;
            }
        }
    }
    ~HardLinkToThisProgram() {
        if (!_path.empty()) {
            // Removes this name only; the program's file keeps its other one.
            unlink(_path.c_str());
        }
    }
    const std::string& path() const { return _path; }

private:
    std::string _path;
};

// The program is told by its file, not by a name: a copy started through another path or link
// to the same file is one, a copy of the bytes in another file is not.
TEST(SelfProcessTest, CopiesAreToldByTheirFileWhateverPathStartedThem) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // Declared after `dir`, so it is destroyed first, while the folder is still there.
    HardLinkToThisProgram hardLink(dir.path());
    ASSERT_FALSE(hardLink.path().empty());
    const std::string symbolic = dir / "symbolic-link";
    ASSERT_EQ(symlink(platform::ownExecutablePath().c_str(), symbolic.c_str()), 0);
    const std::string bytes = dir / "copied-file";
    // Equal bytes but a new inode, which is what makes it a different file; both links lead to the
    // program's own inode.
    std::filesystem::copy_file(platform::ownExecutablePath(), bytes);
    std::filesystem::permissions(bytes, std::filesystem::perms::owner_all);

    for (const auto& [program, copy] : std::vector<std::pair<std::string, bool>>{
             {hardLink.path(), true}, {symbolic, true}, {bytes, false}}) {
        std::optional<platform::SpawnedProcess> child =
            platform::spawnProcess(program, {"child:sleep"});
        ASSERT_TRUE(child) << program;
        EXPECT_EQ(platform::runsThisProgramAsThisUser(child->process.pid()), copy) << program;
        child->process.terminate();
        EXPECT_TRUE(child->process.waitForExit(20s));
    }
}

// Another program that runs under this program's path (a bind mount in a mount namespace of
// its own) shows that path as its executable's, and is still no copy.
TEST(SelfProcessTest, AnotherProgramUnderThisProgramsPathIsNoCopy) {
    const std::string program = platform::ownExecutablePath();
    // Taken before the fork, because getpid() in the child would give the child's own pid.
    const pid_t test = getpid();
    testsupport::ForkedChild other([&](const testsupport::ForkedChild::Channel& ch) {
        // A mount namespace alone needs privilege; the second try adds a user namespace, which
        // grants it inside. The mounts are made private before the bind, as otherwise tail could
        // be laid over this program outside the child's namespace too.
        const bool privateMounts =
            (unshare(CLONE_NEWNS) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("/usr/bin/tail", program.c_str(), nullptr, MS_BIND, nullptr) == 0;
        ch.signal(privateMounts ? 'm' : 'u');
        // Makes tail end when the test process does, so it cannot stay behind.
        const std::string until = "--pid=" + std::to_string(test);
        // execl returns only on failure, so the line after it is reached only then.
        execl(program.c_str(), "tail", until.c_str(), "-f", "/dev/null", nullptr);
        return 1;
    });
    ASSERT_TRUE(other.started());
    if (!other.await('m')) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    const std::string proc = "/proc/" + std::to_string(other.pid());
    // Once it has exec'd, its file is tail's.
    auto runsTail = [&] {
        struct stat runs {};
        struct stat tail {};
        // stat follows the exe link to the running file itself; device and inode together identify
        // it whatever path it shows.
        return stat((proc + "/exe").c_str(), &runs) == 0 && stat("/usr/bin/tail", &tail) == 0 &&
               runs.st_dev == tail.st_dev && runs.st_ino == tail.st_ino;
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The child signals before its exec, so for a moment its file is still this program's.
    while (!runsTail() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(runsTail());
    char linkText[4096];
    const ssize_t n = readlink((proc + "/exe").c_str(), linkText, sizeof linkText);
    // readlink writes no terminating NUL, so the length comes from n, and a failure gives an empty
    // string. The text equals this program's path although the file is tail's, so a comparison of
    // paths would be misled.
    EXPECT_EQ(std::string(linkText, n > 0 ? static_cast<size_t>(n) : 0), program);
    EXPECT_FALSE(platform::runsThisProgramAsThisUser(other.pid()));
}

}  // namespace
