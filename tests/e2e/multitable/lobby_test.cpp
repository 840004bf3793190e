// A main process whose script opens two rooms: what the scripts of all three processes see of
// each other through the manager, the link and the shared cache, and what the main process's
// window calls do to the rooms' windows.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <regex>
#include <sstream>

#include "MultiTableTest.h"
#include "manager/network/NetWorkServer.h"
#include "manager/network/PacketHeader.h"
#include "platform/ProcessHandle.h"
#include "platform/WindowProperty.h"

using e2e::HostProcess;
using e2e::MultiTableTest;
using e2e::Seconds;

namespace {

constexpr const char* kOpenTwoRooms = R"lua(
if M then
  say('rooms', tostring(M:createSubProcess({uId = '7', roomId = '3', seat = 'east'})),
      tostring(M:createSubProcess({uId = '8', roomId = '4'})))
  -- In the table, not connected yet: nothing can be sent, a flash request is taken.
  say('before hello', tostring(M:sendMsgByUid(7, 'x', 1)), tostring(M:flashSubProcessWin(7, 0)))
end
if S then
  local f = io.open('/proc/self/environ', 'rb')
  local block = f and f:read('*a') or '' if f then f:close() end
  say('secret in environment', tostring(os.getenv('TABLEHOST_ROOM_SECRET_FD') ~= nil),
      tostring(block:find('TABLEHOST_ROOM_SECRET=[0-9a-f]') ~= nil), tostring(#block > 0))
end
)lua";

// The value of the room's secret variable in its environment block, as its scripts and other
// processes of the user read it; "(none)" without the variable.
std::string secretOf(pid_t pid) {
    const std::string name = "TABLEHOST_ROOM_SECRET=";
    const std::string block = e2e::readFile("/proc/" + std::to_string(pid) + "/environ");
    const size_t at = block.find(name);
    if (at == std::string::npos) {
        return "(none)";
    }
    const size_t start = at + name.size();
    return block.substr(start, block.find('\0', start) - start);
}

// Kills the rooms so that one exit check of the main process finds them all ended: the main
// process is held still until every room has ended with all its threads (a room's main thread
// shows as a zombie before its other threads are gone).
void killRoomsTogether(pid_t mainPid, const std::vector<pid_t>& rooms) {
    std::vector<platform::ProcessHandle> handles;
    for (pid_t room : rooms) {
        handles.push_back(platform::ProcessHandle::open(room));
    }
    ASSERT_EQ(::kill(mainPid, SIGSTOP), 0);
    for (platform::ProcessHandle& room : handles) {
        EXPECT_TRUE(room.terminate());
    }
    bool allEnded = std::all_of(handles.begin(), handles.end(), [](platform::ProcessHandle& room) {
        return room.waitForExit(std::chrono::seconds(10));
    });
    ASSERT_EQ(::kill(mainPid, SIGCONT), 0);
    ASSERT_TRUE(allEnded);
}

class LobbyTest : public MultiTableTest {
protected:
    // Starts the main process and waits until both rooms said hello; the rooms' start-up
    // parameters as their scripts show them.
    void openLobby() {
        writeMainScript(kOpenTwoRooms);
        _main = &startGame();
        for (const char* uid : {"7", "8"}) {
            std::optional<std::string> params = waitForRoomReady(*_main, uid);
            ASSERT_TRUE(params) << uid << "\n" << _main->console();
            _roomParams[std::string("room") + uid] = *params;
        }
        _room7 = waitForRoomWindow(3);
        _room8 = waitForRoomWindow(4);
        ASSERT_NE(_room7, 0ul);
        ASSERT_NE(_room8, 0ul);
    }

    // Runs the command in the main script and waits for the line it says.
    void askMain(const std::string& lua, const std::string& answer) {
        ASSERT_TRUE(command(*_main, lua));
        ASSERT_TRUE(waitForLine(*_main, "main", answer)) << lua << "\n" << _main->console();
    }
    void askRoom(platform::WindowId room, const std::string& who, const std::string& lua,
                 const std::string& answer) {
        ASSERT_TRUE(command(room, lua));
        ASSERT_TRUE(waitForLine(*_main, who, answer)) << lua << "\n" << _main->console();
    }

    bool demandsAttention(platform::WindowId window) {
        std::string state = e2e::outputOf({"/usr/bin/xprop", "-display", _xserver.display(), "-id",
                                           std::to_string(window), "_NET_WM_STATE"});
        return state.find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos;
    }
    bool waitForAttention(platform::WindowId window, bool wanted) {
        return e2e::waitUntil([&] { return demandsAttention(window) == wanted; }, Seconds(10));
    }

    HostProcess* _main = nullptr;
    std::map<std::string, std::string> _roomParams;
    platform::WindowId _room7 = 0;
    platform::WindowId _room8 = 0;
};

TEST_F(LobbyTest, RoomsSayHelloAndTheMainSeesTheirParametersWithoutTheSecret) {
    ASSERT_NO_FATAL_FAILURE(openLobby());
    std::string port = std::to_string(this->_port);
    EXPECT_TRUE(std::regex_match(
        _roomParams["room7"], std::regex("flag=\"-?[0-9]+\" ip=\"127\\.0\\.0\\.1\" port=\"" + port +
                                         "\" roomId=\"3\" seat=\"east\" uId=\"7\"")))
        << _roomParams["room7"];
    EXPECT_TRUE(std::regex_match(
        _roomParams["room8"], std::regex("flag=\"-?[0-9]+\" ip=\"127\\.0\\.0\\.1\" port=\"" + port +
                                         "\" roomId=\"4\" uId=\"8\"")))
        << _roomParams["room8"];
    // A room's command line is its token alone, as argv[0]: no secret, no option.
    std::smatch flag;
    ASSERT_TRUE(std::regex_search(_roomParams["room7"], flag, std::regex("flag=\"(-?[0-9]+)\"")));
    std::optional<pid_t> pid7 = roomPid(3);
    ASSERT_TRUE(pid7);
    EXPECT_EQ(e2e::readFile("/proc/" + std::to_string(*pid7) + "/cmdline"),
              "ip:127.0.0.1,port:" + port + ",flag:" + flag[1].str() + ",roomId:3,seat:east,uId:7" +
                  std::string(1, '\0'));
    // Each room got its secret (its hello was accepted), and the environment block that its
    // own scripts and other processes can read holds none.
    std::optional<pid_t> pid8 = roomPid(4);
    ASSERT_TRUE(pid8);
    for (pid_t pid : {*pid7, *pid8}) {
        const std::string left = secretOf(pid);
        EXPECT_TRUE(left == "(none)" || left.empty()) << left;
    }
    // Only the rooms' windows carry a room id.
    platform::WindowId own = _x.waitForGameWindow(_main->pid());
    ASSERT_NE(own, 0ul);
    EXPECT_FALSE(platform::hasWindowProperty(_x.display(), own, "roomid"));
    EXPECT_EQ(platform::getCardinalProperty(_x.display(), _room8, "roomid"), 4u);
    // Both rooms open the main process's one cache.
    EXPECT_EQ(_roomParams["room7"].substr(0, _roomParams["room7"].find(' ')),
              _roomParams["room8"].substr(0, _roomParams["room8"].find(' ')));

    for (const char* room : {"room7", "room8"}) {
        EXPECT_EQ(linesOf(*_main, room),
                  (std::vector<std::string>{"params " + _roomParams[room],
                                            "secret in environment false false true", "up",
                                            "got msgType=12"}))
            << _main->console();
    }
    std::vector<std::string> mainLines = linesOf(*_main, "main");
    ASSERT_EQ(mainLines.size(), 5u) << _main->console();
    EXPECT_EQ(mainLines[0], "rooms true true");
    EXPECT_EQ(mainLines[1], "before hello false true");
    EXPECT_EQ(mainLines[2], "up");
    EXPECT_EQ(e2e::countOf(mainLines, "got msgType=12 " + _roomParams["room7"]), 1);
    EXPECT_EQ(e2e::countOf(mainLines, "got msgType=12 " + _roomParams["room8"]), 1);
    EXPECT_EQ(e2e::readFile(_main->outPath()).find("roomSecret"), std::string::npos);
    EXPECT_EQ(_main->console().find("roomSecret"), std::string::npos) << _main->console();
}

struct SendCase {
    std::string message;  // Lua expression
    std::string length;   // Lua expression
    bool sent;
    std::string shown;  // the message as describe() shows what arrived
    int arrivedLength;
};

TEST_F(LobbyTest, DataWithZeroBytesCrossesBothWaysAndLengthsOutsideTheMessageAreRefused) {
    ASSERT_NO_FATAL_FAILURE(openLobby());
    const std::string roomLimit = std::to_string(kClientMaxBodyLen);
    const std::string mainLimit =
        std::to_string(CNetWorkServer::kLargestAcceptedPacket - PacketHeader::kSize);
    const std::vector<SendCase> cases = {
        {"'a\\0b\\0'", "4", true, "\"a\\000b\\000\"", 4},
        {"'\\0'", "1", true, "\"\\000\"", 1},
        {"'abc'", "2", true, "\"ab\"", 2},
        {"'abc'", "0", true, "\"\"", 0},
        {"''", "0", true, "\"\"", 0},
        {"'abc'", "4", false, "", 0},
        {"'abc'", "-1", false, "", 0},
        // The largest body a room accepts, and one byte more.
        {"string.rep('x', " + roomLimit + ")", roomLimit, true, "<" + roomLimit + " bytes>",
         static_cast<int>(kClientMaxBodyLen)},
        {"string.rep('x', " + roomLimit + " + 1)", roomLimit + " + 1", false, "", 0},
    };
    std::vector<std::string> roomExpected, mainExpected;
    int round = 0;
    for (const SendCase& c : cases) {
        std::string tag = "sent " + std::to_string(++round);
        ASSERT_NO_FATAL_FAILURE(askMain(
            "say('" + tag + "', tostring(M:sendMsgByUid(7, " + c.message + ", " + c.length + ")))",
            tag + " " + (c.sent ? "true" : "false")));
        if (!c.sent) {
            continue;
        }
        std::string len = std::to_string(c.arrivedLength);
        roomExpected.push_back("got msgType=10 length=" + len + " msg=" + c.shown + " uId=0");
        // The room echoes it: the main process sees it under the room's uid.
        mainExpected.push_back("got msgType=10 length=" + len + " msg=" + c.shown + " uId=7");
        ASSERT_TRUE(waitForLine(*_main, "main", mainExpected.back())) << _main->console();
    }
    // The room's own refusals: lengths outside its message, and a body larger than the main
    // process accepts.
    ASSERT_NO_FATAL_FAILURE(askRoom(_room7, "room7",
                                    "say('refused', tostring(S:sendMsgToMain('abc', 4)), "
                                    "tostring(S:sendMsgToMain('abc', -1)), "
                                    "tostring(S:sendMsgToMain(string.rep('y', " +
                                        mainLimit + " + 1), " + mainLimit + " + 1)))",
                                    "refused false false false"));
    ASSERT_NO_FATAL_FAILURE(askRoom(_room7, "room7",
                                    "say('largest', tostring(S:sendMsgToMain(string.rep('y', " +
                                        mainLimit + "), " + mainLimit + ")))",
                                    "largest true"));
    mainExpected.push_back("got msgType=10 length=" + mainLimit + " msg=<" + mainLimit +
                           " bytes> uId=7");
    ASSERT_TRUE(waitForLine(*_main, "main", mainExpected.back(), Seconds(60))) << _main->console();

    std::vector<std::string> roomGot, mainGot;
    for (const std::string& line : linesOf(*_main, "room7")) {
        if (line.compare(0, 14, "got msgType=10") == 0) {
            roomGot.push_back(line);
        }
    }
    for (const std::string& line : linesOf(*_main, "main")) {
        if (line.compare(0, 14, "got msgType=10") == 0) {
            mainGot.push_back(line);
        }
    }
    EXPECT_EQ(roomGot, roomExpected);
    EXPECT_EQ(mainGot, mainExpected);
    // Nothing went to the other room.
    EXPECT_EQ(linesOf(*_main, "room8").back(), "got msgType=12");
}

TEST_F(LobbyTest, CachePairsAreSeenInAllThreeProcesses) {
    ASSERT_NO_FATAL_FAILURE(openLobby());
    ASSERT_NO_FATAL_FAILURE(askMain("M:setCacheData('lobby', 'open') say('set')", "set"));
    ASSERT_NO_FATAL_FAILURE(
        askRoom(_room7, "room7", "S:setCacheData('r7', 'seven') say('set')", "set"));
    ASSERT_NO_FATAL_FAILURE(
        askRoom(_room8, "room8", "S:setCacheData('r8', 'eight') say('set')", "set"));
    const std::string read =
        "local c = M or S say('cache', c:getCacheData('lobby'), c:getCacheData('r7'), "
        "c:getCacheData('r8'), q(c:getCacheData('none')))";
    const std::string seen = "cache open seven eight \"\"";
    ASSERT_NO_FATAL_FAILURE(askMain(read, seen));
    ASSERT_NO_FATAL_FAILURE(askRoom(_room7, "room7", read, seen));
    ASSERT_NO_FATAL_FAILURE(askRoom(_room8, "room8", read, seen));
    // A pair written again takes the new value everywhere.
    ASSERT_NO_FATAL_FAILURE(
        askRoom(_room8, "room8", "S:setCacheData('lobby', 'full') say('reset')", "reset"));
    const std::string again = "local c = M or S say('again', c:getCacheData('lobby'))";
    ASSERT_NO_FATAL_FAILURE(askMain(again, "again full"));
    ASSERT_NO_FATAL_FAILURE(askRoom(_room7, "room7", again, "again full"));

    // Zero bytes in a key and a value reach every process whole, also after a room wrote.
    ASSERT_NO_FATAL_FAILURE(askMain(
        "M:setCacheData('k\\0ey', 'before\\0after') say('zero set', #M:getCacheData('k\\0ey'))",
        "zero set 12"));
    const std::string zero =
        "local c = M or S say('zero', q(c:getCacheData('k\\0ey')), q(c:getCacheData('k')), "
        "q(c:getCacheData('r7\\0')))";
    ASSERT_NO_FATAL_FAILURE(askRoom(_room7, "room7", zero, "zero \"before\\000after\" \"\" \"\""));
    ASSERT_NO_FATAL_FAILURE(askRoom(
        _room7, "room7", "S:setCacheData('r7\\0', '\\0x') say('zero written')", "zero written"));
    const std::string whole = "zero \"before\\000after\" \"\" \"\\000x\"";
    ASSERT_NO_FATAL_FAILURE(askMain(zero, whole));
    ASSERT_NO_FATAL_FAILURE(askRoom(_room8, "room8", zero, whole));
}

TEST_F(LobbyTest, FlashingARoomSetsItsWindowsAttentionUntilTheRoomStopsIt) {
    ASSERT_NO_FATAL_FAILURE(openLobby());
    ASSERT_FALSE(demandsAttention(_room7));
    ASSERT_FALSE(demandsAttention(_room8));

    // A uid in the table: the room flashes its own window.
    ASSERT_NO_FATAL_FAILURE(
        askMain("say('flash 7', tostring(M:flashSubProcessWin(7, 3)))", "flash 7 true"));
    EXPECT_TRUE(waitForAttention(_room7, true));
    EXPECT_FALSE(demandsAttention(_room8));
    ASSERT_NO_FATAL_FAILURE(
        askRoom(_room7, "room7", "S:flashSelfWin(true) say('stopped')", "stopped"));
    EXPECT_TRUE(waitForAttention(_room7, false));

    // A uid not in the table: the main process flashes the window of that room id itself.
    ASSERT_NO_FATAL_FAILURE(
        askMain("say('flash 99', tostring(M:flashSubProcessWin(99, 4)), "
                "tostring(M:flashSubProcessWin(99, 5)), "
                "tostring(M:flashSubProcessWin(99, 0)))",
                "flash 99 true false false"));
    EXPECT_TRUE(waitForAttention(_room8, true));
    EXPECT_FALSE(demandsAttention(_room7));
    ASSERT_NO_FATAL_FAILURE(
        askRoom(_room8, "room8", "S:flashSelfWin(true) say('stopped')", "stopped"));
    EXPECT_TRUE(waitForAttention(_room8, false));

    // The main window: flashSelfWin(false) flashes it only while it stays minimised.
    platform::WindowId own = _x.waitForGameWindow(_main->pid());
    ASSERT_NE(own, 0ul);
    ASSERT_NO_FATAL_FAILURE(askMain("M:flashSelfWin(false) say('raised')", "raised"));
    EXPECT_FALSE(demandsAttention(own));
    _x.setWmState(own, 3);  // iconified, as a window manager would mark it
    ASSERT_NO_FATAL_FAILURE(askMain("M:flashSelfWin(false) say('raised again')", "raised again"));
    EXPECT_TRUE(waitForAttention(own, true));
    ASSERT_NO_FATAL_FAILURE(askMain("M:flashSelfWin(true) say('stopped')", "stopped"));
    EXPECT_TRUE(waitForAttention(own, false));
}

TEST_F(LobbyTest, RoomsAreFoundByTheirRoomIdAndTheGameWindowsCounted) {
    ASSERT_NO_FATAL_FAILURE(openLobby());
    ASSERT_NO_FATAL_FAILURE(
        askMain("say('exist', tostring(M:isSubExistByRoomId(3)), "
                "tostring(M:isSubExistByRoomId(4)), "
                "tostring(M:isSubExistByRoomId(5)), "
                "tostring(M:isSubExistByRoomId(0)))",
                "exist true true false false"));
    ASSERT_NO_FATAL_FAILURE(
        askMain("say('windows', M:getCurQuendalNum(), getWin32InstanceCount())", "windows 3 3"));
    // A window of another program marked as a game window counts; one marked 1 does not.
    _x.createMarkedWindow(66666);
    _x.createMarkedWindow(1);
    ASSERT_NO_FATAL_FAILURE(askMain("say('now', M:getCurQuendalNum())", "now 4"));
}

TEST_F(LobbyTest, AKilledRoomIsReportedWithinASecondAndAClosedOneIsNot) {
    ASSERT_NO_FATAL_FAILURE(openLobby());
    std::optional<pid_t> pid8 = roomPid(4);
    std::optional<pid_t> pid7 = roomPid(3);
    ASSERT_TRUE(pid8 && pid7);
    ASSERT_EQ(::kill(*pid8, SIGKILL), 0);
    EXPECT_TRUE(waitForLine(*_main, "main", "got msgType=11 uId=8", Seconds(2.5)))
        << _main->console();
    // The main process reaped it: no zombie stays behind.
    auto reaped = [](pid_t pid) {
        return e2e::waitUntil([&] { return !e2e::fileExists("/proc/" + std::to_string(pid)); },
                              Seconds(5));
    };
    EXPECT_TRUE(reaped(*pid8));
    ASSERT_NO_FATAL_FAILURE(
        askMain("say('exist', tostring(M:isSubExistByRoomId(4)), "
                "tostring(M:flashSubProcessWin(8, 0)))",
                "exist false false"));

    ASSERT_NO_FATAL_FAILURE(
        askMain("say('close', tostring(M:closeSubProcess(7) == M))", "close true"));
    EXPECT_TRUE(reaped(*pid7));
    // Give the exit check a few rounds: a closed room is not reported.
    ASSERT_NO_FATAL_FAILURE(
        askMain("say('table', tostring(M:flashSubProcessWin(7, 0)))", "table false"));
    struct timespec pause = {2, 0};
    nanosleep(&pause, nullptr);
    EXPECT_EQ(e2e::countOf(linesOf(*_main, "main"), "got msgType=11 uId=7"), 0) << _main->console();
    EXPECT_EQ(e2e::countOf(linesOf(*_main, "main"), "got msgType=11 uId=8"), 1) << _main->console();
    EXPECT_TRUE(_main->running());
}

TEST_F(LobbyTest, RoomsEndingTogetherAreReportedInUidOrderAndACallbackMayCloseTheRest) {
    ASSERT_NO_FATAL_FAILURE(openLobby());
    ASSERT_NO_FATAL_FAILURE(
        askMain("on_main = function(t) if t.msgType == 11 then "
                "M:closeSubProcess(0) say('closed the rest') end end "
                "say('armed')",
                "armed"));
    std::optional<pid_t> pid7 = roomPid(3);
    std::optional<pid_t> pid8 = roomPid(4);
    ASSERT_TRUE(pid7 && pid8);
    ASSERT_NO_FATAL_FAILURE(killRoomsTogether(_main->pid(), {*pid8, *pid7}));
    ASSERT_TRUE(waitForLine(*_main, "main", "closed the rest", Seconds(5))) << _main->console();
    struct timespec pause = {2, 0};
    nanosleep(&pause, nullptr);
    std::vector<std::string> lines = linesOf(*_main, "main");
    EXPECT_EQ(e2e::countOf(lines, "got msgType=11 uId=7"), 1) << _main->console();
    EXPECT_EQ(e2e::countOf(lines, "got msgType=11 uId=8"), 0) << _main->console();
    EXPECT_EQ(lines.back(), "closed the rest");
    // The table is empty and the lobby goes on.
    ASSERT_NO_FATAL_FAILURE(
        askMain("say('after', tostring(M:flashSubProcessWin(7, 0)), "
                "tostring(M:flashSubProcessWin(8, 0)), "
                "tostring(M:createSubProcess({uId = '9', roomId = '5'})))",
                "after false false true"));
    EXPECT_TRUE(waitForRoomReady(*_main, "9")) << _main->console();
}

TEST_F(LobbyTest, ClearingARoomsReceivedPacketsDropsOnlyThatRoomsWaitingMessages) {
    ASSERT_NO_FATAL_FAILURE(openLobby());
    // On each room's first message, the main script clears what else waits from that room
    // (room 7), or names a uid that is not in the table (room 8), which clears nothing.
    ASSERT_NO_FATAL_FAILURE(
        askMain("on_main = function(t) if t.msgType == 10 and t.msg == 'one' "
                "then M:clearSockBuffer(t.uId == 7 and 7 or 99, 1) end end "
                "say('armed')",
                "armed"));
    const std::string burst =
        "for _, m in ipairs({'one', 'two', 'three'}) do "
        "S:sendMsgToMain(m, #m) end say('sent')";
    // The main process is held up for a while, so that each burst waits whole in its queue.
    const std::string holdUp =
        "say('held') local socket = require('socket') "
        "local deadline = socket.gettime() + 1.5 while socket.gettime() < deadline do end";
    ASSERT_NO_FATAL_FAILURE(askMain(holdUp, "held"));
    ASSERT_NO_FATAL_FAILURE(askRoom(_room7, "room7", burst, "sent"));
    ASSERT_NO_FATAL_FAILURE(askRoom(_room8, "room8", burst, "sent"));
    ASSERT_TRUE(waitForLine(*_main, "main", "got msgType=10 length=5 msg=\"three\" uId=8"))
        << _main->console();
    ASSERT_NO_FATAL_FAILURE(askMain("say('done')", "done"));
    std::vector<std::string> lines = linesOf(*_main, "main");
    for (const char* msg : {"one", "two", "three"}) {
        std::string len = std::to_string(std::strlen(msg));
        EXPECT_EQ(
            e2e::countOf(lines, "got msgType=10 length=" + len + " msg=\"" + msg + "\" uId=7"),
            std::string(msg) == "one" ? 1 : 0)
            << _main->console();
        EXPECT_EQ(
            e2e::countOf(lines, "got msgType=10 length=" + len + " msg=\"" + msg + "\" uId=8"), 1)
            << _main->console();
    }
}

}  // namespace
