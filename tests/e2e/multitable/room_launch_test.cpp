// What a room inherits from the main process that starts it, beside its start-up parameters:
// the game (folder and writable path), a debug log of its own next to the main process's, its
// secret (never where another process could read it) and the raised open-files limit.
#include <sys/resource.h>

#include <chrono>
#include <future>
#include <regex>
#include <set>
#include <sstream>

#include "MultiTableTest.h"

using e2e::Clock;
using e2e::HostProcess;
using e2e::MultiTableTest;
using e2e::Seconds;

namespace {

constexpr const char* kOpenRoom =
    "if M then say('room', tostring(M:createSubProcess({uId = '7', roomId = '3'}))) end";

class RoomLaunchTest : public MultiTableTest {
protected:
    void SetUp() override {
        MultiTableTest::SetUp();
        writeMainScript(kOpenRoom);
    }
};

// The children of a process, from every one of its threads.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(parent) + "/task/";
    for (const std::string& task : e2e::filesIn(tasks)) {
        std::istringstream pids(e2e::readFile(tasks + task + "/children"));
        for (pid_t pid = 0; pids >> pid;) {
            children.push_back(pid);
        }
    }
    return children;
}

// Everything in the text that has a secret's form (32 lower-case hex digits in a row).
std::set<std::string> secretShapedRuns(const std::string& text) {
    static const std::regex run("[0-9a-f]{32,}");
    std::set<std::string> runs;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), run);
         it != std::sregex_iterator(); ++it) {
        runs.insert(it->str());
    }
    return runs;
}

// The soft and hard open-files limits a process runs with, as /proc shows them.
std::string openFilesLimits(pid_t pid) {
    std::istringstream limits(e2e::readFile("/proc/" + std::to_string(pid) + "/limits"));
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max open files", 0) == 0) {
            std::istringstream fields(line.substr(14));
            std::string soft;
            std::string hard;
            fields >> soft >> hard;
            return soft + " " + hard;
        }
    }
    return "";
}

TEST_F(RoomLaunchTest, ARoomFindsTheScriptsOfTheMainProcesssWritablePath) {
    // A module that only the writable path holds: the main process and its room both find it,
    // so the room searches the same writable path.
    std::string writable = _home.path() + "/writable/";
    _home.write("writable/src/only_writable.lua",
                e2e::withOutFunction("out('writable path module')"));
    writeMainScript(std::string("require('only_writable') ") + kOpenRoom);
    HostProcess& main = newHost();
    ASSERT_TRUE(main.start({"-workdir", _game.path(), "-writable-path", writable}));
    ASSERT_TRUE(waitForRoomReady(main, "7")) << main.console();
    // One line from each process.
    EXPECT_EQ(e2e::countOf(main.lines(), "writable path module"), 2) << main.console();
}

TEST_F(RoomLaunchTest, ARoomWritesItsDebugLogNextToTheMainProcesssUnderItsUid) {
    std::string log = _home.path() + "/logs/debug.log";
    _home.write("logs/.keep", "");
    HostProcess& main = newHost();
    ASSERT_TRUE(main.start({"-workdir", _game.path(), "-write-debug-log", log}));
    ASSERT_TRUE(waitForRoomReady(main, "7")) << main.console();
    // The debug-log lines sent to each window go to that window's own log.
    platform::WindowId room = waitForRoomWindow(3);
    platform::WindowId own = _x.waitForGameWindow(main.pid());
    ASSERT_NE(room, 0ul);
    ASSERT_NE(own, 0ul);
    auto sendLog = [&](platform::WindowId window, const std::string& text) {
        return e2e::runTool({e2e::sendTool(), "--display", _xserver.display(), "--window",
                             std::to_string(window), "--log", text}) == 0;
    };
    ASSERT_TRUE(sendLog(room, "for the room"));
    ASSERT_TRUE(sendLog(own, "for the lobby"));
    std::string roomLog = _home.path() + "/logs/debug_7.log";
    // The option and the path follow the room's token as two arguments of their own.
    std::optional<pid_t> pid = roomPid(3);
    ASSERT_TRUE(pid);
    std::string cmdline = e2e::readFile("/proc/" + std::to_string(*pid) + "/cmdline");
    std::string options = std::string("\0-write-debug-log\0", 18) + roomLog + '\0';
    ASSERT_GT(cmdline.size(), options.size());
    EXPECT_EQ(cmdline.substr(cmdline.size() - options.size()), options);
    EXPECT_TRUE(
        e2e::waitUntil([&] { return e2e::readFile(roomLog) == "for the room\n"; }, Seconds(10)))
        << e2e::readFile(roomLog);
    EXPECT_TRUE(
        e2e::waitUntil([&] { return e2e::readFile(log) == "for the lobby\n"; }, Seconds(10)))
        << e2e::readFile(log);
}

// The room's secret is read by no other process at any moment: from the moment the room
// process exists until it has been heard, its environment block and its command line (which
// other processes of the user can read) hold nothing of a secret's form but what the main
// process's own environment holds, and no secret variable. The room is heard all the same.
TEST_F(RoomLaunchTest, ARoomsSecretIsNeverInItsEnvironmentOrCommandLine) {
    writeMainScript("");
    HostProcess& main = startGame();
    const std::string mainPid = std::to_string(main.pid());
    const std::set<std::string> mainRuns =
        secretShapedRuns(e2e::readFile("/proc/" + mainPid + "/environ"));
    platform::WindowId lobby = _x.waitForGameWindow(main.pid());
    ASSERT_NE(lobby, 0ul);

    std::future<bool> asked = std::async(std::launch::async, [&] {
        return command(lobby,
                       "say('room', tostring(M:createSubProcess({uId = '7', roomId = '3'})))");
    });
    // Watched as fast as the children appear.
    pid_t room = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (room == 0 && Clock::now() < deadline) {
        const std::vector<pid_t> children = childrenOf(main.pid());
        room = children.empty() ? 0 : children.front();
    }
    ASSERT_NE(room, 0) << main.console();
    const std::string proc = "/proc/" + std::to_string(room);
    auto mainHeardARoom = [&](const HostProcess& host) {
        for (const std::string& line : linesOf(host, "main")) {
            if (line.rfind("got msgType=12 ", 0) == 0) {
                return true;
            }
        }
        return false;
    };
    int reads = 0;
    int readsBeforeHeard = 0;
    std::set<std::string> seen;
    Clock::time_point heardAt{};
    while (Clock::now() < deadline) {
        const bool heard = mainHeardARoom(main);
        for (const std::string& file : {"/environ", "/cmdline"}) {
            const std::string text = e2e::readFile(proc + file);
            for (const std::string& run : secretShapedRuns(text)) {
                if (mainRuns.count(run) == 0) {
                    seen.insert(file + ": " + run);
                }
            }
            if (text.find("TABLEHOST_ROOM_SECRET=") != std::string::npos) {
                seen.insert(file + ": the secret variable");
            }
        }
        ++reads;
        if (!heard) {
            ++readsBeforeHeard;
        } else if (heardAt == Clock::time_point{}) {
            heardAt = Clock::now();
        } else if (Clock::now() - heardAt > std::chrono::milliseconds(500)) {
            break;
        }
    }
    ASSERT_TRUE(asked.get());
    EXPECT_TRUE(seen.empty()) << *seen.begin();
    EXPECT_NE(heardAt, Clock::time_point{}) << main.console();
    EXPECT_GT(readsBeforeHeard, 10) << reads;

    // Heard both ways.
    ASSERT_TRUE(waitForRoomReady(main, "7")) << main.console();
    ASSERT_TRUE(command(lobby, "say('sent', tostring(M:sendMsgByUid(7, 'echo', 4)))"));
    EXPECT_TRUE(waitForLine(main, "main", "got msgType=10 length=4 msg=\"echo\" uId=7"))
        << main.console();
}

// Main process and room alike run with their soft open-files limit raised to the hard one,
// however low the soft limit they were started with.
TEST_F(RoomLaunchTest, TheMainProcessAndItsRoomsRaiseTheirOpenFilesLimit) {
    rlimit ours{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &ours), 0);
    if (ours.rlim_max <= 256) {
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    }
    const rlimit low{256, ours.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    HostProcess& main = newHost();
    const bool started = main.start({_game.path()});
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &ours), 0);
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitForRoomReady(main, "7")) << main.console();
    std::optional<pid_t> room = roomPid(3);
    ASSERT_TRUE(room);
    const std::string raised = std::to_string(ours.rlim_max) + " " + std::to_string(ours.rlim_max);
    EXPECT_EQ(openFilesLimits(main.pid()), raised);
    EXPECT_EQ(openFilesLimits(*room), raised);
}

}  // namespace
