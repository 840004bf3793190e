// The role a launch takes in multi-window mode: the one main process (a second is refused, a new
// one closes the rooms an earlier one left, the listen port is the first free one), a room
// started by its command line, and what a peer without the room secret or pairs that a room
// could not read back can do.
#include "MultiTableTest.h"  // before Xlib, whose macros clash with GoogleTest's names

#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/WindowEnumeration.h"
#include "platform/WindowProperty.h"

using e2e::Clock;
using e2e::HostProcess;
using e2e::MultiTableTest;
using e2e::pause;
using e2e::Seconds;

namespace {

// A socket listening on 127.0.0.1:port; -1 when the port is taken.
int listenOn(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class RoleTest : public MultiTableTest {
protected:
    void SetUp() override {
        MultiTableTest::SetUp();
        writeMainScript(e2e::kOpenRoomsWhenAsked);
    }

    // A host started with the command line of a room: argv[0] the token, then the game folder.
    HostProcess& startRoomByHand(const std::string& token) {
        HostProcess& host = newHost("room");
        host.setArgv0(token);
        EXPECT_TRUE(host.start({_game.path()}));
        return host;
    }

    // A top-level window of the test's own that accepts close requests (and never acts on
    // them), with a "roomid" property when roomId is set.
    platform::WindowId createWindow(std::optional<uint32_t> roomId, bool mapped) {
        Display* dpy = _x.display();
        Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
        Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(dpy, window, &deleteWindow, 1);
        if (roomId) {
            platform::setCardinalProperty(dpy, window, "roomid", *roomId);
        }
        if (mapped) {
            XMapWindow(dpy, window);
        }
        XSync(dpy, False);
        return window;
    }
};

TEST_F(RoleTest, ASecondMainProcessShowsTheNoticeAndIsRefusedWhileTheFirstKeepsItsRooms) {
    HostProcess& first = startMainWithRooms("5:6");
    HostProcess& second = newHost("second");
    ASSERT_TRUE(second.start({_game.path()}));
    // The box's viewable window: the user presses its OK button with the Return key.
    platform::WindowId notice = 0;
    e2e::waitUntil(
        [&] {
            for (platform::WindowId w : _x.windowsNamed("Notice")) {
                if (platform::isWindowViewable(_x.display(), w)) {
                    notice = w;
                }
            }
            return notice != 0;
        },
        Seconds(20));
    ASSERT_NE(notice, 0ul) << second.console();
    // Refused only once the box is closed.
    EXPECT_TRUE(second.running());
    // The press closes the box; xdotool then fails to send the release to a window that is
    // gone, so its status says nothing.
    e2e::runTool({"/usr/bin/xdotool", "key", "--window", std::to_string(notice), "Return"},
                 {{"DISPLAY", _xserver.display()}});
    int status = second.waitExit();
    EXPECT_NE(e2e::exitCode(status), 0) << second.console();
    EXPECT_TRUE(second.lines().empty()) << second.console();

    EXPECT_TRUE(first.running());
    EXPECT_NE(waitForRoomWindow(6, Seconds(0)), 0ul);
    ASSERT_TRUE(command(first, "say('sent', tostring(M:sendMsgByUid(5, 'still', 5)))"));
    EXPECT_TRUE(waitForLine(first, "main", "got msgType=10 length=5 msg=\"still\" uId=5"))
        << first.console();
    EXPECT_EQ(e2e::countOf(linesOf(first, "room5"), "got msgType=13"), 0);
}

TEST_F(RoleTest, ANewMainClosesTheVisibleRoomWindowsAnEarlierOneLeftAndNoOthers) {
    HostProcess& earlier = startMainWithRooms("7:3 8:4");
    platform::WindowId foreignRoom = createWindow(9, true);  // never closes
    platform::WindowId hiddenRoom = createWindow(5, false);
    platform::WindowId roomIdZero = createWindow(0, true);
    platform::WindowId plain = createWindow(std::nullopt, true);
    std::vector<pid_t> rooms = processesOfTest();
    ASSERT_EQ(rooms.size(), 3u);

    // The earlier main process ends alone; its rooms stay.
    ASSERT_EQ(::kill(earlier.pid(), SIGKILL), 0);
    ASSERT_TRUE(e2e::waitUntil([&] { return !earlier.running(); }, Seconds(10)));
    ASSERT_TRUE(waitForLine(earlier, "room7", "got msgType=13", Seconds(10)));
    ASSERT_NE(waitForRoomWindow(3, Seconds(0)), 0ul);

    HostProcess& later = startMainAfterKilled(earlier);
    EXPECT_EQ(_x.closeRequestsTo(foreignRoom), 1);
    EXPECT_EQ(_x.closeRequestsTo(hiddenRoom), 0);
    EXPECT_EQ(_x.closeRequestsTo(roomIdZero), 0);
    EXPECT_EQ(_x.closeRequestsTo(plain), 0);
    EXPECT_TRUE(later.running());
}

TEST_F(RoleTest, ThePortScanPassesATakenPort) {
    // Two free ports in a row; the first one taken by another program.
    int taken = 0;
    int listener = -1;
    for (int attempt = 0; attempt < 50 && listener < 0; ++attempt) {
        taken = e2e::freeLoopbackPort();
        int fd = listenOn(taken);
        int probe = listenOn(taken + 1);
        if (fd >= 0 && probe >= 0) {
            listener = fd;
        } else if (fd >= 0) {
            close(fd);
        }
        if (probe >= 0) {
            close(probe);
        }
    }
    ASSERT_GE(listener, 0);
    _port = taken;
    writeClientSettings();
    HostProcess& main = startMainWithRooms("5:6");
    std::optional<std::string> params = waitForLineStarting(main, "room5", "params ");
    close(listener);
    ASSERT_TRUE(params);
    EXPECT_NE(params->find(" port=\"" + std::to_string(taken + 1) + "\""), std::string::npos)
        << *params;
}

TEST_F(RoleTest, WithAllHundredPortsTakenTheMainRunsWithoutALink) {
    std::vector<int> taken;
    for (int attempt = 0; attempt < 20 && taken.size() < 100; ++attempt) {
        for (int fd : taken) {
            close(fd);
        }
        taken.clear();
        int base = 20000 + static_cast<int>((getpid() * 7919 + attempt * 997) % 30000);
        for (int p = base; p < base + 100; ++p) {
            int fd = listenOn(p);
            if (fd < 0) {
                break;
            }
            taken.push_back(fd);
        }
        _port = base;
    }
    ASSERT_EQ(taken.size(), 100u);
    writeClientSettings();
    writeMainScript(
        "if M then M:setCacheData('k', 'v') say('no link', q(M:getCacheData('k')), "
        "tostring(M:sendMsgByUid(1, 'x', 1))) end");
    HostProcess& main = startGame();
    for (int fd : taken) {
        close(fd);
    }
    EXPECT_EQ(linesOf(main, "main"), (std::vector<std::string>{"no link \"\" false", "up"}))
        << main.console();
    EXPECT_TRUE(main.running());
}

TEST_F(RoleTest, ARoomCommandLineWithoutTheFiveKeysLogsTheErrorAndRunsWithoutAManager) {
    HostProcess& host =
        startRoomByHand("ip:127.0.0.1,port:" + std::to_string(_port) + ",flag:0,roomId:3");
    ASSERT_TRUE(waitForLine(host, "plain", "up")) << host.console();
    EXPECT_TRUE(e2e::waitUntil(
        [&] {
            return host.console().find("ERROR:can't find params ip port uid roomid") !=
                   std::string::npos;
        },
        Seconds(5)))
        << host.console();
    ASSERT_TRUE(command(host,
                        "say('classes', type(ManagerMainExport), type(ManagerSubExport), "
                        "tostring(ManagerSubExport:getInstance()), params.roomId)"));
    EXPECT_TRUE(waitForLine(host, "plain", "classes table table nil 3")) << host.console();
    platform::WindowId window = _x.waitForGameWindow(host.pid());
    ASSERT_NE(window, 0ul);
    EXPECT_FALSE(platform::hasWindowProperty(_x.display(), window, "roomid"));
}

TEST_F(RoleTest, WithMultiWindowModeOffNeitherClassExistsAndNoRoleIsTaken) {
    writeClientSettings("mutil_enable = false");
    HostProcess& host = startGame("plain");
    ASSERT_TRUE(command(host, "say('classes', type(ManagerMainExport), type(ManagerSubExport))"));
    EXPECT_TRUE(waitForLine(host, "plain", "classes nil nil")) << host.console();
    EXPECT_EQ(host.console().find("params is empty"), std::string::npos) << host.console();
    // No link: the port stays free.
    int probe = listenOn(_port);
    EXPECT_GE(probe, 0);
    close(probe);
}

TEST_F(RoleTest, ARoomWhoseMainIsNotListeningGivesUpAfterFiveAttempts) {
    HostProcess& room =
        startRoomByHand("ip:127.0.0.1,port:" + std::to_string(_port) + ",flag:0,roomId:9,uId:4");
    ASSERT_TRUE(waitForLine(room, "room4", "up")) << room.console();
    Clock::time_point started = Clock::now();
    EXPECT_NE(room.console().find("creat sub windows in roomid 9"), std::string::npos)
        << room.console();
    platform::WindowId window = waitForRoomWindow(9);
    ASSERT_NE(window, 0ul);
    EXPECT_EQ(platform::getCardinalProperty(_x.display(), window, "roomid"), 9u);
    ASSERT_TRUE(waitForLine(room, "room4", "got msgType=11 uId=0", Seconds(12))) << room.console();
    double waited = Seconds(Clock::now() - started).count();
    EXPECT_GT(waited, 4.0);
    EXPECT_LT(waited, 8.5);
    pause(1.5);
    std::vector<std::string> lines = linesOf(room, "room4");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "got msgType=11 uId=0");
    EXPECT_EQ(e2e::countOf(lines, "got msgType=13"), 0);
    EXPECT_EQ(e2e::countOf(lines, "got msgType=12"), 0);
}

// A main process killed with -9 leaves its room running; the room keeps its window when the
// next main process asks it to close, and is taken in by that main process when it reconnects.
TEST_F(RoleTest, ARoomLeftByAKilledMainIsTakenInByTheNextMain) {
    _game.writeScript("src/app/multi_process/WindowsCloseCallback.lua", "say('close refused')");
    HostProcess& earlier = startMainWithRooms("5:6");
    std::optional<std::string> params = waitForLineStarting(earlier, "room5", "params ");
    ASSERT_TRUE(params);
    ASSERT_EQ(::kill(earlier.pid(), SIGKILL), 0);
    ASSERT_TRUE(waitForLine(earlier, "room5", "got msgType=13", Seconds(10))) << earlier.console();

    // Started within the room's five attempts; it waits for the room window that stays.
    HostProcess& later = newHost("later");
    ASSERT_TRUE(later.start({_game.path()}));
    ASSERT_TRUE(waitForLine(later, "main", "up", Seconds(30))) << later.console();
    EXPECT_TRUE(waitForLine(earlier, "room5", "close refused")) << earlier.console();
    ASSERT_TRUE(waitForLine(later, "main", "got msgType=12 " + params->substr(7), Seconds(15)))
        << later.console() << earlier.console();

    // Heard both ways under its uid: the room echoes what the main process sends.
    ASSERT_TRUE(command(later, "say('sent', tostring(M:sendMsgByUid(5, 'back', 4)))"));
    EXPECT_TRUE(waitForLine(later, "main", "sent true")) << later.console();
    EXPECT_TRUE(waitForLine(later, "main", "got msgType=10 length=4 msg=\"back\" uId=5"))
        << later.console();
    EXPECT_TRUE(waitForLine(earlier, "room5", "got msgType=10 length=4 msg=\"back\" uId=0"));
    pause(2);
    EXPECT_EQ(e2e::countOf(linesOf(earlier, "room5"), "got msgType=11 uId=0"), 0);
    EXPECT_EQ(e2e::countOf(linesOf(earlier, "room5"), "got msgType=13"), 1);

    // Its end is reported like that of a room this main process started.
    std::optional<pid_t> room = roomPid(6);
    ASSERT_TRUE(room);
    ASSERT_EQ(::kill(*room, SIGKILL), 0);
    EXPECT_TRUE(waitForLine(later, "main", "got msgType=11 uId=5", Seconds(10))) << later.console();
}

// A room that says its secret under the uid of another room this main process started (its
// script changed its uid) is refused on every attempt; the other room keeps its link.
TEST_F(RoleTest, ASecretSaidUnderAnotherRoomsUidIsRefused) {
    HostProcess& main = startMainWithRooms("5:6 9:10");
    std::optional<std::string> params5 = waitForLineStarting(main, "room5", "params ");
    ASSERT_TRUE(params5);
    ASSERT_TRUE(command(waitForRoomWindow(6), "S:setUId(9) say('uid changed')"));
    ASSERT_TRUE(waitForLine(main, "room5", "uid changed")) << main.console();
    const std::string port = std::to_string(_port);
    ASSERT_TRUE(command(main,
                        "say('restart', tostring(M:stopTcp()), tostring(M:startTcp("
                        "'127.0.0.1', " +
                            port + ", 8388608)))"));
    ASSERT_TRUE(waitForLine(main, "main", "restart true true")) << main.console();

    ASSERT_TRUE(waitForLine(main, "room5", "got msgType=11 uId=0", Seconds(15))) << main.console();
    EXPECT_EQ(e2e::countOf(linesOf(main, "main"), "got msgType=12 " + params5->substr(7)), 1)
        << main.console();
    // The room whose uid it is was heard again, and is reached under it.
    ASSERT_TRUE(command(main, "say('sent', tostring(M:sendMsgByUid(9, 'mine', 4)))"));
    EXPECT_TRUE(waitForLine(main, "main", "got msgType=10 length=4 msg=\"mine\" uId=9"))
        << main.console();
    EXPECT_EQ(e2e::countOf(linesOf(main, "room5"), "got msgType=10 length=4 msg=\"mine\" uId=0"),
              0);
}

// A main process that is another program (here a copy of the program in another file) refuses
// the hello of a room without its secret: every such connection is a failed attempt.
TEST_F(RoleTest, ARoomWhoseHelloIsRefusedGivesUpAfterFiveAttempts) {
    const std::string copy = _home.path() + "/other-tablehost";
    std::filesystem::copy_file(e2e::hostBinary(), copy);
    HostProcess& main = newHost("other");
    main.setProgram(copy);
    ASSERT_TRUE(main.start({_game.path()}));
    ASSERT_TRUE(waitForLine(main, "main", "up")) << main.console();
    HostProcess& room =
        startRoomByHand("ip:127.0.0.1,port:" + std::to_string(_port) + ",flag:0,roomId:9,uId:4");
    ASSERT_TRUE(waitForLine(room, "room4", "got msgType=13")) << room.console();
    Clock::time_point refused = Clock::now();
    ASSERT_TRUE(waitForLine(room, "room4", "got msgType=11 uId=0", Seconds(15))) << room.console();
    // The first connection and five attempts one second apart, each one refused.
    double waited = Seconds(Clock::now() - refused).count();
    EXPECT_GT(waited, 4.0);
    EXPECT_LT(waited, 9.0);
    pause(1.5);
    std::vector<std::string> lines = linesOf(room, "room4");
    EXPECT_EQ(lines.back(), "got msgType=11 uId=0");
    EXPECT_EQ(e2e::countOf(lines, "got msgType=12"), 6) << room.console();
    EXPECT_EQ(e2e::countOf(lines, "got msgType=13"), 6) << room.console();
    for (const std::string& line : linesOf(main, "main")) {
        EXPECT_NE(line.compare(0, 14, "got msgType=12"), 0) << line;
    }
    EXPECT_TRUE(main.running());
}

// A uid a room could not say back as given starts nothing; a room given one by hand runs
// without a manager, as the main process reads it the same way.
TEST_F(RoleTest, UidsPast32BitsStartNoRoom) {
    writeMainScript(R"lua(
if M then
  say('wide', tostring(M:createSubProcess({uId = '4294967303', roomId = '5'})),
      tostring(M:createSubProcess({uId = '-2147483649', roomId = '5'})),
      tostring(M:flashSubProcessWin(7, 0)))
end
)lua");
    HostProcess& main = startGame();
    EXPECT_EQ(linesOf(main, "main"), (std::vector<std::string>{"wide false false false", "up"}));
    HostProcess& room = startRoomByHand("ip:127.0.0.1,port:" + std::to_string(_port) +
                                        ",flag:0,roomId:5,uId:4294967303");
    ASSERT_TRUE(waitForLine(room, "plain", "up")) << room.console();
    EXPECT_NE(room.console().find("ERROR:can't find params ip port uid roomid"), std::string::npos)
        << room.console();
    pause(1);
    EXPECT_EQ(processesOfTest().size(), 2u);
    EXPECT_EQ(linesOf(main, "main").size(), 2u) << main.console();
}

// A raw connection to the main process's link, as any local program can open.
class Peer {
public:
    explicit Peer(int port) {
        _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        connected = connect(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Peer() { close(_fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool send(int32_t uid, int32_t type, const std::string& body = "") {
        std::string packet(32, '\0');
        int32_t bodyLen = static_cast<int32_t>(body.size());
        std::memcpy(&packet[0], &uid, 4);  // the link is little-endian, as this machine
        std::memcpy(&packet[4], &type, 4);
        std::memcpy(&packet[28], &bodyLen, 4);
        packet += body;
        return ::send(_fd, packet.data(), packet.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(packet.size());
    }
    // Bytes that arrive within the timeout; stops early when the main process closed, or
    // once `enough` bytes (when not 0) arrived.
    std::string receive(Seconds timeout, size_t enough = 0) {
        std::string got;
        auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
        while (!closed && Clock::now() < deadline && (enough == 0 || got.size() < enough)) {
            struct pollfd p = {_fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char buffer[256];
                ssize_t n = recv(_fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    closed = true;
                } else {
                    got.append(buffer, static_cast<size_t>(n));
                }
            }
        }
        return got;
    }
    bool closedWithin(Seconds timeout) {
        receive(timeout);
        return closed;
    }

    bool connected = false;
    bool closed = false;

private:
    int _fd = -1;
};

constexpr int32_t kHeartbeat = 16;
constexpr int32_t kHello = 17;
constexpr int32_t kData = 18;

TEST_F(RoleTest, APeerWithoutTheRoomSecretReachesNoScript) {
    HostProcess& main = startMainWithRooms("5:6");
    Peer silent(_port);
    ASSERT_TRUE(silent.connected);
    Peer wrongSecret(_port);
    ASSERT_TRUE(wrongSecret.connected);
    ASSERT_TRUE(wrongSecret.send(10, kHello,
                                 "{\"roomId\":\"6\",\"roomSecret\":"
                                 "\"0123456789abcdef0123456789abcdef\",\"uId\":\"10\"}"));
    EXPECT_TRUE(wrongSecret.closedWithin(Seconds(3)));
    // A connection is given time to say its hello,
    EXPECT_FALSE(silent.closedWithin(Seconds(0.5)));

    // A heartbeat is answered before any hello; data is not taken; a hello without the secret
    // costs the connection.
    Peer noSecret(_port);
    ASSERT_TRUE(noSecret.connected);
    ASSERT_TRUE(noSecret.send(9, kHeartbeat));
    std::string answer = noSecret.receive(Seconds(3), 32);
    EXPECT_EQ(answer, std::string("\0\0\0\0\x10\0\0\0", 8) + std::string(24, '\0'));
    ASSERT_TRUE(noSecret.send(9, kData, "intruder"));
    ASSERT_TRUE(noSecret.send(9, kHello, "{\"roomId\":\"6\",\"uId\":\"9\"}"));
    EXPECT_TRUE(noSecret.closedWithin(Seconds(3)));
    // but not for ever: a connection that says nothing is closed after five seconds.
    EXPECT_TRUE(silent.closedWithin(Seconds(10)));

    ASSERT_TRUE(command(main, "say('sent', tostring(M:sendMsgByUid(5, 'after', 5)))"));
    ASSERT_TRUE(waitForLine(main, "main", "got msgType=10 length=5 msg=\"after\" uId=5"))
        << main.console();
    std::vector<std::string> lines = linesOf(main, "main");
    EXPECT_EQ(e2e::countOf(lines, "got msgType=10 length=8 msg=\"intruder\" uId=9"), 0);
    int ready = 0;
    for (const std::string& line : lines) {
        ready += line.compare(0, 14, "got msgType=12") == 0;
    }
    EXPECT_EQ(ready, 1) << main.console();
    EXPECT_EQ(main.console().find("0123456789abcdef"), std::string::npos);
}

TEST_F(RoleTest, PairsThatARoomCouldNotReadBackStartNothingOthersPassAsGiven) {
    writeMainScript(R"lua(
if M then
  local refused = {
    {['bad key'] = 'x'}, {name = 'a b'}, {name = 'a\tb'}, {name = 'a\nb'}, {name = 'a,b'},
    {['a,b'] = 'x'}, {name = 'a\0b'}, {['k:ey'] = 'x'}, {['ke\0y'] = 'x'},
    {name = string.rep('n', 122)},
  }
  local results = {}
  for i, t in ipairs(refused) do
    t.uId = tostring(20 + i) t.roomId = '2'
    results[#results + 1] = tostring(M:createSubProcess(t))
  end
  say('refused', table.concat(results, ' '))
  local entries = {}
  for i = 1, #refused do entries[#entries + 1] = tostring(M:flashSubProcessWin(20 + i, 0)) end
  say('entries', table.concat(entries, ' '))
end
)lua");
    HostProcess& main = startGame();
    EXPECT_EQ(linesOf(main, "main"),
              (std::vector<std::string>{
                  "refused false false false false false false false false false false",
                  "entries false false false false false false false false false false", "up"}));
    pause(1);
    EXPECT_EQ(processesOfTest().size(), 1u);

    // The longest piece a room reads back (key, colon, value, comma: 127 characters), a colon
    // in a value, and a negative uid are taken.
    ASSERT_TRUE(command(main,
                        "say('taken', tostring(M:createSubProcess({uId = '30', roomId = "
                        "'31', name = string.rep('n', 121), note = 'a:b'})), "
                        "tostring(M:createSubProcess({uId = '-4', roomId = '32'})), "
                        "tostring(M:createSubProcess({uId = '33', roomId = '34', ip = '10.0.0.1', "
                        "port = '1', flag = '99'})))"));
    ASSERT_TRUE(waitForLine(main, "main", "taken true true true")) << main.console();
    std::optional<std::string> params = waitForRoomReady(main, "30");
    ASSERT_TRUE(params) << main.console();
    EXPECT_NE(params->find(" name=\"" + std::string(121, 'n') + "\" note=\"a:b\" "),
              std::string::npos)
        << *params;
    ASSERT_TRUE(waitForRoomReady(main, "-4")) << main.console();
    // The main process's own address and cache id come first, and the first of a key wins.
    std::optional<std::string> overridden = waitForRoomReady(main, "33");
    ASSERT_TRUE(overridden) << main.console();
    EXPECT_NE(overridden->find(" ip=\"127.0.0.1\" port=\"" + std::to_string(_port) + "\" "),
              std::string::npos)
        << *overridden;
    EXPECT_EQ(overridden->find("flag=\"99\""), std::string::npos) << *overridden;
    ASSERT_TRUE(command(main,
                        "say('negative', tostring(M:flashSubProcessWin(-4, 0)), "
                        "tostring(M:sendMsgByUid(-4, 'neg', 3)))"));
    EXPECT_TRUE(waitForLine(main, "main", "negative true true")) << main.console();
    EXPECT_TRUE(waitForLine(main, "main", "got msgType=10 length=3 msg=\"neg\" uId=-4"))
        << main.console();
}

}  // namespace
