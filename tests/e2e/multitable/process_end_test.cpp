// How main and room processes end: closed through their windows, by os.exit, by an ending
// signal, or stuck in a script when the signal comes, they leave no shared memory and no lock
// file behind; a room carries the program's name; a closed room that ends late is still
// collected.
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <set>
#include <sstream>

#include "MultiTableTest.h"
#include "platform/ProcessHandle.h"

using e2e::HostProcess;
using e2e::MultiTableTest;
using e2e::Seconds;

namespace {

// The main process opens one room.
constexpr const char* kOpenRoom = R"lua(
if M then say('room', tostring(M:createSubProcess({uId = '7', roomId = '3'}))) end
)lua";

// The shared-memory objects (their paths in /dev/shm) that the process has mapped.
std::set<std::string> sharedMemoryOf(pid_t pid) {
    std::set<std::string> objects;
    std::istringstream maps(e2e::readFile("/proc/" + std::to_string(pid) + "/maps"));
    for (std::string line; std::getline(maps, line);) {
        const size_t at = line.find("/dev/shm/");
        if (at != std::string::npos) {
            objects.insert(line.substr(at, line.find(' ', at) - at));
        }
    }
    return objects;
}

std::vector<std::string> existing(const std::set<std::string>& paths) {
    std::vector<std::string> found;
    for (const std::string& path : paths) {
        if (e2e::fileExists(path)) {
            found.push_back(path);
        }
    }
    return found;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += " " + name;
    }
    return text;
}

// Waits until the process has ended, without collecting it: a host collected by its test has
// its process group killed, the rooms it leaves included.
bool waitForEnd(pid_t pid) {
    return platform::ProcessHandle::open(pid).waitForExit(std::chrono::seconds(10));
}

bool processGone(pid_t pid) {
    return !e2e::fileExists("/proc/" + std::to_string(pid));
}

// One state letter of /proc/<pid>/stat ('Z' for a zombie); 0 when there is no such process.
char stateOf(pid_t pid) {
    const std::string stat = e2e::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// This thread traces the process, so that its end reaches its parent only once we collect it.
class Tracer {
public:
    explicit Tracer(pid_t pid) : _pid(pid) {
        _attached = ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0;
        _error = errno;
    }
    ~Tracer() {
        if (_attached) {
            ::kill(_pid, SIGKILL);
            release();
        }
    }
    bool attached() const { return _attached; }
    int error() const { return _error; }
    // Collects the traced process's end (it must be ending), handing it on to its parent.
    bool release() {
        int status = 0;
        pid_t got;
        do {
            got = waitpid(_pid, &status, __WALL);
        } while ((got < 0 && errno == EINTR) ||
                 (got == _pid && !WIFEXITED(status) && !WIFSIGNALED(status)));
        _attached = false;
        return got == _pid;
    }

private:
    pid_t _pid;
    bool _attached = false;
    int _error = 0;
};

class ProcessEndTest : public MultiTableTest {
protected:
    std::string runtimeDir() const { return _home.path() + "/runtime"; }
    // What the processes of the test left in their runtime folder and of these objects.
    std::string leftBehind(const std::set<std::string>& sharedMemory) const {
        return joined(existing(sharedMemory)) + joined(e2e::filesIn(runtimeDir()));
    }

    // A main process and its room, both up and linked; the objects the room holds.
    void startMainAndRoom() {
        writeMainScript(kOpenRoom);
        _main = &startGame();
        ASSERT_TRUE(waitForRoomReady(*_main, "7")) << _main->console();
        _roomPid = roomPid(3).value_or(0);
        ASSERT_NE(_roomPid, 0);
        _sharedMemory = sharedMemoryOf(_main->pid());
        ASSERT_EQ(_sharedMemory.size(), 1u) << "the main process maps its cache";
        ASSERT_EQ(sharedMemoryOf(_roomPid), _sharedMemory) << "the room maps the same cache";
        ASSERT_FALSE(e2e::filesIn(runtimeDir()).empty()) << "the mutexes' lock files";
    }

    HostProcess* _main = nullptr;
    pid_t _roomPid = 0;
    std::set<std::string> _sharedMemory;
};

TEST_F(ProcessEndTest, ClosedWindowsLeaveNothingAndTheRoomCarriesTheProgramName) {
    startMainAndRoom();
    EXPECT_EQ(e2e::readFile("/proc/" + std::to_string(_roomPid) + "/comm"), "tablehost\n");
    EXPECT_EQ(e2e::readFile("/proc/" + std::to_string(_roomPid) + "/cmdline").rfind("ip:", 0), 0u)
        << "the room's token stays its argv[0]";

    // The close script says "close" and ends the process with endToLua.
    ASSERT_TRUE(_x.requestClose(_x.waitForGameWindow(_main->pid())));
    ASSERT_TRUE(waitForEnd(_main->pid()));
    EXPECT_TRUE(waitForLine(*_main, "main", "close"));
    EXPECT_EQ(existing(_sharedMemory).size(), 1u) << "the room still holds the cache";

    ASSERT_TRUE(_x.requestClose(waitForRoomWindow(3)));
    EXPECT_TRUE(waitForEnd(_roomPid));
    EXPECT_TRUE(waitForLine(*_main, "room7", "close"));
    EXPECT_EQ(leftBehind(_sharedMemory), "") << _main->console();
    EXPECT_EQ(e2e::exitCode(_main->waitExit()), 0);
}

TEST_F(ProcessEndTest, OsExitLeavesNothing) {
    startMainAndRoom();
    ASSERT_TRUE(command(*_main, "os.exit(3)"));
    ASSERT_TRUE(waitForEnd(_main->pid()));
    EXPECT_EQ(existing(_sharedMemory).size(), 1u) << "the room still holds the cache";

    ASSERT_TRUE(command(waitForRoomWindow(3), "os.exit(0)"));
    EXPECT_TRUE(waitForEnd(_roomPid));
    EXPECT_EQ(leftBehind(_sharedMemory), "") << _main->console();
    EXPECT_EQ(e2e::exitCode(_main->waitExit()), 3);
}

struct EndingSignal {
    int number;
    const char* name;
};

// Named by the signal in test names and messages.
void PrintTo(const EndingSignal& param, std::ostream* out) {
    *out << param.name;
}

class EndingSignalTest : public ProcessEndTest,
                         public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(EndingSignalTest, EndsMainAndRoomTheUsualWay) {
    const int signal = GetParam().number;
    startMainAndRoom();
    ASSERT_EQ(::kill(_main->pid(), signal), 0);
    ASSERT_TRUE(waitForEnd(_main->pid()));
    EXPECT_EQ(existing(_sharedMemory).size(), 1u) << "the room still holds the cache";

    ASSERT_EQ(::kill(_roomPid, signal), 0);
    EXPECT_TRUE(waitForEnd(_roomPid));
    EXPECT_EQ(leftBehind(_sharedMemory), "") << _main->console();
    EXPECT_EQ(e2e::exitCode(_main->waitExit()), 128 + signal) << _main->console();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest,
                         ::testing::Values(EndingSignal{SIGTERM, "SIGTERM"},
                                           EndingSignal{SIGHUP, "SIGHUP"},
                                           EndingSignal{SIGINT, "SIGINT"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessEndTest, SignalEndsAStuckMainAndLeavesWhatTheRoomHolds) {
    startMainAndRoom();
    ASSERT_TRUE(command(*_main, "say('looping') while true do end"));
    ASSERT_TRUE(waitForLine(*_main, "main", "looping"));

    ASSERT_EQ(::kill(_main->pid(), SIGTERM), 0);
    ASSERT_TRUE(waitForEnd(_main->pid()));
    EXPECT_EQ(existing(_sharedMemory).size(), 1u) << "the room still holds the cache";
    EXPECT_NE(joined(e2e::filesIn(runtimeDir())).find("MemoryShareMutex_"), std::string::npos)
        << "the room still holds the cache's mutex";
    EXPECT_EQ(joined(e2e::filesIn(runtimeDir())).find("Tavrisk_"), std::string::npos)
        << "the main process's mutexes went with it";

    ASSERT_EQ(::kill(_roomPid, SIGTERM), 0);
    EXPECT_TRUE(waitForEnd(_roomPid));
    EXPECT_EQ(leftBehind(_sharedMemory), "") << _main->console();
    EXPECT_EQ(e2e::exitCode(_main->waitExit()), 128 + SIGTERM) << _main->console();
}

TEST_F(ProcessEndTest, ClosedRoomThatEndsAfterTheWaitIsCollected) {
    startMainAndRoom();
    Tracer tracer(_roomPid);
    if (!tracer.attached()) {
        GTEST_SKIP() << "cannot trace the room: " << strerror(tracer.error());
    }
    // The room dies at once, but its end reaches the main process only once we collect it,
    // long after closeSubProcess stopped waiting.
    ASSERT_TRUE(command(*_main, "M:closeSubProcess(7) say('closed')"));
    ASSERT_TRUE(waitForLine(*_main, "main", "closed")) << _main->console();
    ASSERT_TRUE(tracer.release());

    EXPECT_TRUE(e2e::waitUntil([&] { return processGone(_roomPid); }, Seconds(10)))
        << "the room is left in state " << stateOf(_roomPid);
    EXPECT_TRUE(_main->running());
}

}  // namespace
