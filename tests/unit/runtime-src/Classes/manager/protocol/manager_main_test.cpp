// The main process's manager with real sockets, a real client endpoint and real room
// processes (a stand-in program started as the rooms are).
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ForkedChild.h"
#include "MainRoleFixture.h"
#include "manager/network/NetWorkClient.h"
#include "platform/ProcessSpawn.h"

namespace {

using managertest::helloPacket;
using managertest::processGone;
using managertest::readable;
using ManagerMainTest = managertest::MainRoleFixture;
using Pairs = std::map<std::string, std::string>;

TEST_F(ManagerMainTest, ARoomIsStartedWithItsTokenSecretAndGame) {
    RoomLaunchOptions options;
    options.debugLogEnabled = true;
    options.debugLogPath = _dir + "/debug.log";
    options.projectDirectory = "/games/a,b:c d";
    options.writablePath = "/data/w";
    setRoomLaunchOptions(options);
    ASSERT_TRUE(_main.createSubProcess({{"uId", "7"}, {"roomId", "3"}, {"out", _dir + "/r"}}));
    std::vector<std::string> report = roomReport("r");
    ASSERT_EQ(6u, report.size());
    EXPECT_EQ(32u, report[0].size());
    EXPECT_EQ(std::string::npos, report[0].find_first_not_of("0123456789abcdef"));
    EXPECT_EQ("/games/a,b:c d", report[1]);
    EXPECT_EQ("/data/w", report[2]);
    const std::string cacheId = std::to_string(_main.getSharedCache()->getId());
    EXPECT_EQ("ip:127.0.0.1,port:0,flag:" + cacheId + ",out:" + _dir + "/r,roomId:3,uId:7",
              report[3]);
    EXPECT_EQ("-write-debug-log", report[4]);
    EXPECT_EQ(_dir + "/debug_7.log", report[5]);
    EXPECT_EQ(nullptr, std::getenv(kRoomSecretDescriptorVariable));  // ours stays as it was

    ASSERT_EQ(1u, _main.subProcessTable().size());
    const SubProcessInfo& entry = _main.subProcessTable().at(7);
    EXPECT_EQ(0, entry.sock);
    ASSERT_TRUE(entry.process);
    EXPECT_TRUE(entry.process->isChild());
    // The secret came through the room's descriptor: its environment never held it.
    std::ifstream environ("/proc/" + std::to_string(entry.process->pid()) + "/environ");
    const std::string environment{std::istreambuf_iterator<char>(environ), {}};
    EXPECT_NE(std::string::npos, environment.find("TABLEHOST_ROOM_PROJECT_DIR="));
    EXPECT_EQ(std::string::npos, environment.find(report[0]));
}

TEST_F(ManagerMainTest, PairsTheRoomCouldNotReadBackStartNothing) {
    // In turn: a space in a key, a comma in a value, a colon in a key, a NUL inside a value, and a
    // value of 126 characters. The explicit length 2 keeps the NUL, which a plain literal would
    // lose.
    for (const Pairs& pairs : std::vector<Pairs>{{{"uId", "1"}, {"room id", "3"}},
                                                 {{"uId", "1"}, {"roomId", "3,4"}},
                                                 {{"uId", "1"}, {"a:b", "3"}},
                                                 {{"uId", std::string("1\0", 2)}},
                                                 {{"uId", "1"}, {"k", std::string(126, 'v')}}}) {
        Pairs withReport = pairs;
        // A room that started would leave its report here, so the missing file backs up the empty
        // table.
        withReport["out"] = _dir + "/refused";
        EXPECT_FALSE(_main.createSubProcess(withReport));
    }
    EXPECT_TRUE(_main.subProcessTable().empty());
    EXPECT_FALSE(std::filesystem::exists(_dir + "/refused"));
}

TEST_F(ManagerMainTest, AHelloWithAnIssuedSecretRegistersTheRoomAndReachesTheScript) {
    const std::string secret = startRoom(7, {{"roomId", "3"}});
    CNetWorkClient client("command");
    ASSERT_EQ(0, client.open("127.0.0.1", _port));
    client.startThreads();
    const std::vector<char> hello =
        helloPacket(7, {{"roomId", "3"}, {"uId", "7"}, {kRoomSecretKey, secret}});
    client.pushSendPacket(makeRawData(0, hello.data(), static_cast<int32_t>(hello.size())));
    ASSERT_TRUE(framesUntil([&] { return _lua.count() == 1; }));
    EXPECT_EQ("msgType=number roomId=string uId=string", _lua.keysOf(1));  // no secret
    // The script sees three kinds of message in these tests: 12 for an accepted hello, 10 for
    // data, and 11 for a room that has ended.
    EXPECT_EQ("12", _lua.field(1, "msgType"));
    const SubProcessInfo& entry = _main.subProcessTable().at(7);
    EXPECT_NE(0, entry.sock);
    EXPECT_TRUE(entry.process);  // the started room's handle stays

    // The NUL in the middle shows that the body travels by length. Cut at the NUL, it would reach
    // the script as one byte instead of three.
    const std::vector<char> data = buildPacket(7, MSG_DATA, "a\0b", 3);
    client.pushSendPacket(makeRawData(0, data.data(), static_cast<int32_t>(data.size())));
    ASSERT_TRUE(framesUntil([&] { return _lua.count() == 2; }));
    EXPECT_EQ("10 7 3 true", _lua.eval("local t = got[2] return t.msgType .. ' ' .. t.uId .. ' "
                                       "' .. t.length .. ' ' .. tostring(t.msg == 'a\\0b')"));

    ASSERT_TRUE(_main.sendMsgByUid(7, "x\0y", 3));
    // An empty body is still a message and has to arrive as a packet of its own.
    ASSERT_TRUE(_main.sendMsgByUid(7, "", 0));
    std::vector<std::vector<char>> received;
    ASSERT_TRUE(linktest::pumpUntil([&] {
        for (const NetWorkRawDataPtr& packet : linktest::drainPackets(client)) {
            // Packets of other types are drained but not counted, so they cannot shift the two
            // expected entries.
            if (PacketHeader::read(packet->data.get()).type == MSG_DATA) {
                received.push_back(linktest::packetOf(packet));
            }
        }
        return received.size() == 2;
    }));
    // Packets from the main process carry 0 as their uid, not the uid of the room they go to.
    EXPECT_EQ(buildPacket(0, MSG_DATA, "x\0y", 3), received[0]);
    EXPECT_EQ(buildPacket(0, MSG_DATA), received[1]);
    client.stopThreads();
    client.close();
}

TEST_F(ManagerMainTest, SendMsgByUidRefusesWhatCannotReachTheRoom) {
    const std::string secret = startRoom(7);
    startRoom(8);  // never connects
    int fd = acceptedConnection(7, secret);
    // One byte over the limit. The last send below uses exactly the limit and passes, which also
    // shows that the refused sends left the connection usable.
    const std::string big(kClientMaxBodyLen + 1, 'x');
    EXPECT_FALSE(_main.sendMsgByUid(7, big.data(), static_cast<int32_t>(big.size())));
    EXPECT_FALSE(_main.sendMsgByUid(7, "abc", -1));
    EXPECT_FALSE(_main.sendMsgByUid(8, "abc", 3));   // no connection
    EXPECT_FALSE(_main.sendMsgByUid(99, "abc", 3));  // not in the table
    EXPECT_TRUE(_main.sendMsgByUid(7, big.data(), static_cast<int32_t>(kClientMaxBodyLen)));
    linktest::closeFd(fd);
}

TEST_F(ManagerMainTest, HellosWithoutAnIssuedSecretLoseTheirConnection) {
    startRoom(7);
    // The secret is missing, then empty, then of the right length but not issued. Uid 7 is in the
    // table each time, so knowing a valid uid is not enough.
    const std::vector<Pairs> hellos{{{"uId", "7"}},
                                    {{"uId", "7"}, {kRoomSecretKey, ""}},
                                    {{"uId", "7"}, {kRoomSecretKey, std::string(32, '0')}}};
    for (const Pairs& pairs : hellos) {
        int fd = linktest::connectRaw(_port);
        ASSERT_TRUE(linktest::writeAll(fd, helloPacket(7, pairs)));
        // A closed connection also turns readable, so this wait ends on the close. peerClosed then
        // tells the close from an answer.
        ASSERT_TRUE(framesUntil([&] { return readable(fd); }));
        EXPECT_TRUE(linktest::peerClosed(fd));
        linktest::closeFd(fd);
    }
    int fd = linktest::connectRaw(_port);  // an empty or broken body carries no secret either
    ASSERT_TRUE(linktest::writeAll(fd, buildPacket(7, MSG_HELLO, "{", 1)));
    ASSERT_TRUE(framesUntil([&] { return readable(fd); }));
    EXPECT_TRUE(linktest::peerClosed(fd));
    linktest::closeFd(fd);
    // The refused hellos neither reached the script nor tied a connection to room 7.
    EXPECT_EQ(0, _lua.count());
    EXPECT_EQ(0, _main.subProcessTable().at(7).sock);
}

TEST_F(ManagerMainTest, BeforeAnAcceptedHelloOnlyHeartbeatsAreAnswered) {
    int fd = linktest::connectRaw(_port);
    // Unlike a refused hello, early data does not cost the connection: it is dropped, and the
    // heartbeat after it still gets its answer.
    ASSERT_TRUE(linktest::writeAll(fd, buildPacket(4, MSG_DATA, "abc", 3)));
    EXPECT_TRUE(answersHeartbeat(fd));  // handled after the data, which went nowhere
    EXPECT_EQ(0, _lua.count());
    linktest::closeFd(fd);
}

TEST_F(ManagerMainTest, HellosRegisterAndReRegisterTheirConnection) {
    const std::string secret = startRoom(7);
    int fd = acceptedConnection(7, secret);
    const int32_t sock = _main.subProcessTable().at(7).sock;
    EXPECT_NE(0, sock);
    ASSERT_TRUE(linktest::writeAll(fd, helloPacket(7, {{kRoomSecretKey, secret}})));
    ASSERT_TRUE(framesUntil([&] { return _lua.count() == 2; }));  // told again
    EXPECT_TRUE(helloAnswered(fd));
    EXPECT_EQ(sock, _main.subProcessTable().at(7).sock);
    EXPECT_TRUE(processOf(7));

    linktest::closeFd(fd);
    ASSERT_TRUE(framesUntil([&] { return _main.subProcessTable().at(7).sock == 0; }));
    EXPECT_TRUE(processOf(7));  // the room is still watched
    EXPECT_EQ(2, _lua.count());
}

// Rooms of another program (the stand-in) that say their own secret: it counts only under the
// uid it was started with, and only while that start is the entry's.
TEST_F(ManagerMainTest, AnIssuedSecretCountsOnlyForItsUidAndItsEntry) {
    const std::string go = _dir + "/go";
    auto room = [&](int32_t uid, int32_t helloAs) {
        startRoom(uid, {{"helloAs", std::to_string(helloAs)},
                        {"linkPort", std::to_string(_port)},
                        {"helloWhen", go}});
        return _dir + "/room" + std::to_string(uid) + "-" + std::to_string(_rooms) + ".hello";
    };
    const std::string own = room(7, 7);
    const std::string otherUid = room(8, 7);  // says 8's secret as 7
    const std::string replaced = room(9, 9);
    // The table lets go of the replaced room: the test ends it, also when a check fails.
    struct EndsWithTheTest {
        pid_t pid;
        ~EndsWithTheTest() {
            ::kill(pid, SIGKILL);
            platform::ProcessHandle::reapDroppedChildren();
        }
    } replacedRoom{_main.subProcessTable().at(9).process->pid()};
    room(9, 1000);  // a second start under 9: the first one's secret no longer counts
    std::ofstream(go).put('\n');
    auto answer = [&](const std::string& path) {
        framesUntil([&] { return std::filesystem::exists(path); });
        std::ifstream in(path);
        std::string text;
        std::getline(in, text);
        return text;
    };
    EXPECT_EQ("accepted", answer(own));
    EXPECT_EQ("closed", answer(otherUid));
    EXPECT_EQ("closed", answer(replaced));
    EXPECT_EQ(1, _lua.count());
    EXPECT_NE(0, _main.subProcessTable().at(7).sock);
    EXPECT_EQ(0, _main.subProcessTable().at(8).sock);
    EXPECT_EQ(0, _main.subProcessTable().at(9).sock);
    EXPECT_FALSE(_main.subProcessTable().count(1000));
}

// A copy of this program (a forked child of the test) says hello without a secret, as a room
// whose main process ended does: it is taken in with its process, and its end is reported.
TEST_F(ManagerMainTest, AHelloWithoutASecretFromACopyOfThisProgramIsTakenIn) {
    const std::vector<char> hellos = [] {
        std::vector<char> bytes = helloPacket(30, {{"roomId", "0"}, {"uId", "30"}});
        std::vector<char> second = helloPacket(31, {{"uId", "31"}});
        std::vector<char> data = buildPacket(30, MSG_DATA, "left", 4);
        bytes.insert(bytes.end(), second.begin(), second.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
        return bytes;
    }();
    startRoom(7);
    const std::vector<char> startedUidHello = helloPacket(7, {{"uId", "7"}});
    const int port = _port;
    testsupport::ForkedChild room([&](const testsupport::ForkedChild::Channel& channel) {
        int fd = linktest::connectRaw(port);
        char answers[2 * PacketHeader::kSize];
        if (fd < 0 || !linktest::writeAll(fd, hellos) ||
            !linktest::readExact(fd, answers, sizeof answers) ||
            PacketHeader::read(answers).type != MSG_HELLO) {
            return 1;
        }
        channel.signal('h');
        channel.await('c');
        close(fd);
        channel.signal('d');
        // Without its secret, not even a copy of this program speaks for a room started here.
        int second = linktest::connectRaw(port);
        char byte = 0;
        if (second < 0 || !linktest::writeAll(second, startedUidHello) ||
            recv(second, &byte, 1, 0) > 0) {  // closed, or reset
            return 2;
        }
        channel.signal('r');
        channel.await('q');
        return 0;
    });
    ASSERT_TRUE(room.started());
    ASSERT_TRUE(framesUntil([&] { return _lua.count() == 3; }));
    EXPECT_EQ("12 0 30", _lua.eval("return got[1].msgType .. ' ' .. got[1].roomId .. ' ' .. "
                                   "got[1].uId"));
    // The hellos are checked one after the other, a few a second: the first one's data may go
    // as soon as it is accepted.
    EXPECT_EQ("10 30 left", _lua.eval("return got[2].msgType .. ' ' .. got[2].uId .. ' ' .. "
                                      "got[2].msg"));
    EXPECT_EQ("12 31", _lua.eval("return got[3].msgType .. ' ' .. got[3].uId"));
    ASSERT_TRUE(room.await('h'));
    ASSERT_TRUE(processOf(30) && processOf(31));
    EXPECT_EQ(room.pid(), processOf(30)->pid());
    EXPECT_FALSE(processOf(30)->isChild());

    // Its closed connection leaves the lowest uid that held it.
    const int32_t sock = _main.subProcessTable().at(31).sock;
    room.signal('c');
    ASSERT_TRUE(room.await('d'));
    ASSERT_TRUE(framesUntil([&] { return _main.subProcessTable().at(30).sock == 0; }));
    EXPECT_EQ(sock, _main.subProcessTable().at(31).sock);
    EXPECT_TRUE(framesUntil([&] { return room.await('r', std::chrono::milliseconds(0)); }));
    EXPECT_EQ(0, _main.subProcessTable().at(7).sock);

    room.signal('q');
    EXPECT_EQ(0, room.wait());
    ASSERT_TRUE(framesUntil([&] { return _lua.count() == 5; }, 0.25f));
    EXPECT_EQ("11 30 11 31", _lua.eval("return got[4].msgType .. ' ' .. got[4].uId .. ' ' .. "
                                       "got[5].msgType .. ' ' .. got[5].uId"));
    EXPECT_EQ(1u, _main.subProcessTable().size());  // the started room's
}

// Neither another program (a shell) nor this process itself is taken in without a secret.
TEST_F(ManagerMainTest, AHelloWithoutASecretFromAnyOtherProcessIsRefused) {
    const std::vector<char> packet = helloPacket(30, {{"uId", "30"}});
    std::string printable;
    for (char c : packet) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
        printable += octal;
    }
    const std::string answer = _dir + "/shell";
    // The shell writes the hello, reads until the main process closes, then says so.
    const std::string connect = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(_port);
    const std::string script = connect + " && printf '" + printable +
                               "' >&3 && cat <&3 >/dev/null; echo closed >" + answer;
    std::optional<platform::SpawnedProcess> shell =
        platform::spawnProcess("/bin/bash", {"bash", "-c", script});
    ASSERT_TRUE(shell);
    const bool closed = framesUntil([&] { return std::filesystem::exists(answer); });
    shell->process.terminate();
    EXPECT_TRUE(shell->process.waitForExit(std::chrono::seconds(5)));
    EXPECT_TRUE(closed) << "the shell's hello was not refused";

    int fd = linktest::connectRaw(_port);
    ASSERT_TRUE(linktest::writeAll(fd, packet));
    ASSERT_TRUE(framesUntil([&] { return readable(fd); }));
    EXPECT_TRUE(linktest::peerClosed(fd));
    linktest::closeFd(fd);
    EXPECT_EQ(0, _lua.count());
    EXPECT_TRUE(_main.subProcessTable().empty());
}

TEST_F(ManagerMainTest, AConnectionWithoutAnAcceptedHelloIsClosedAfterFiveSeconds) {
    linktest::ManualClock clock;
    const std::string secret = startRoom(7);
    int stranger = linktest::connectRaw(_port);
    int room = acceptedConnection(7, secret);
    // Both connections must be known to the manager before the clock moves, or the stranger's time
    // would start late.
    ASSERT_TRUE(framesUntil([&] { return _server->eventQueue().size() == 0; }));
    // The clock stands 100 ms before the limit here and 100 ms past it after the next advance, so
    // the stranger is seen alive just before and closed just after.
    clock.advance(ManagerMain::kHelloLimitMs - 100);
    EXPECT_TRUE(answersHeartbeat(stranger));  // also keeps the link's own idle rule away
    EXPECT_TRUE(answersHeartbeat(room));
    clock.advance(200);
    frame();
    EXPECT_TRUE(linktest::peerClosed(stranger));
    EXPECT_TRUE(answersHeartbeat(room));
    linktest::closeFd(stranger);
    linktest::closeFd(room);
}

// However much a stranger has queued, its deadline holds; what it queued goes with it, and
// none of its data ever reached the queue for the script.
TEST_F(ManagerMainTest, AStrangerThatFloodsWithoutAHelloIsClosedAtItsDeadlineWithItsPackets) {
    linktest::ManualClock clock;
    int stranger = linktest::connectRaw(_port);
    ASSERT_TRUE(framesUntil([&] { return _server->eventQueue().size() == 0; }));
    std::vector<char> flood;
    for (int i = 0; i < 200; ++i) {
        std::vector<char> packet =
            i % 2 == 0 ? buildPacket(1, MSG_HEARTBEAT) : buildPacket(1, MSG_DATA, "d", 1);
        flood.insert(flood.end(), packet.begin(), packet.end());
    }
    ASSERT_TRUE(linktest::writeAll(stranger, flood));
    ASSERT_TRUE(framesUntil([&] { return readable(stranger); }));  // its heartbeats' answers
    EXPECT_EQ(0u, _server->recvQueue().size());
    clock.advance(ManagerMain::kHelloLimitMs + 1);
    frame();
    EXPECT_TRUE(linktest::peerClosed(stranger));
    EXPECT_TRUE(linktest::pumpUntil([&] { return _server->clientCount() == 0; }));
    EXPECT_EQ(0u, _server->controlQueue().size());
    EXPECT_EQ(0u, _server->recvQueue().size());
    EXPECT_EQ(0, _lua.count());
    linktest::closeFd(stranger);
}

TEST_F(ManagerMainTest, AnOverdueHelloStillWaitingInTheQueueIsAccepted) {
    linktest::ManualClock clock;
    const std::string secret = startRoom(7);
    int fd = linktest::connectRaw(_port);
    ASSERT_TRUE(framesUntil(
        [&] { return _server->clientCount() == 1 && _server->eventQueue().size() == 0; }));
    clock.advance(3000);
    ASSERT_TRUE(linktest::writeAll(fd, helloPacket(7, {{kRoomSecretKey, secret}})));
    ASSERT_TRUE(linktest::pumpUntil([&] { return _server->controlQueue().size() == 1; }));
    clock.advance(2500);  // the hello's five seconds are over; the link's idle rule is not
    frame();
    EXPECT_EQ(1, _lua.count());
    EXPECT_TRUE(helloAnswered(fd));
    EXPECT_TRUE(answersHeartbeat(fd));
    linktest::closeFd(fd);
}

TEST_F(ManagerMainTest, EndedRoomsAreReportedOnceASecondInAscendingUid) {
    // Started as 9 then 2 but reported as 2 then 9, so the order comes from the uid and not from
    // the start.
    startRoom(9, {{"exit", "3"}});
    startRoom(2, {{"exit", "0"}});
    startRoom(5);
    platform::ProcessHandle* nine = processOf(9);
    platform::ProcessHandle* two = processOf(2);
    ASSERT_TRUE(nine && two);
    // Both must have ended before the first frame, so that a single check finds the two together.
    ASSERT_TRUE(linktest::pumpUntil([&] { return !nine->isRunning() && !two->isRunning(); }));
    frame(0.5f);
    EXPECT_EQ(0, _lua.count());  // not a second yet
    frame(0.5f);
    ASSERT_EQ(2, _lua.count());
    EXPECT_EQ("11 2", _lua.eval("return got[1].msgType .. ' ' .. got[1].uId"));
    EXPECT_EQ("11 9", _lua.eval("return got[2].msgType .. ' ' .. got[2].uId"));
    ASSERT_EQ(1u, _main.subProcessTable().size());
    EXPECT_EQ(1u, _main.subProcessTable().count(5));
    // More than three further seconds bring no repeat, because a reported room has left the table,
    // and room 5 still runs.
    frame(3.5f);
    EXPECT_EQ(2, _lua.count());
}

// Lua takes plain C functions, and a lambda that captures cannot become one, so the two below
// reach the manager through this pointer. It must be set before either is called.
ManagerMain* scriptsManager = nullptr;

TEST_F(ManagerMainTest, TheExitCheckSurvivesCallbacksThatCloseOrStartRooms) {
    scriptsManager = &_main;
    lua_State* L = _lua.state();
    lua_pushcfunction(L, [](lua_State*) {
        // Uid 0 stands for every room in the table.
        scriptsManager->closeSubProcess(0);
        return 0;
    });
    lua_setglobal(L, "closeAll");
    lua_pushcfunction(L, [](lua_State* state) {
        lua_pushboolean(state, scriptsManager->createSubProcess(
                                   {{"uId", lua_tostring(state, 1)}, {"exit", "0"}}));
        return 1;
    });
    lua_setglobal(L, "restart");

    // The first report closes everything: the second ended room goes unreported.
    ASSERT_EQ(0, luaL_dostring(L, "return function(t) got[#got + 1] = t closeAll() end"));
    _main.registerLuaCallback(refLuaFunction(L, -1));
    lua_settop(L, 0);
    startRoom(1, {{"exit", "0"}});
    startRoom(2, {{"exit", "0"}});
    startRoom(3);
    // The pid is copied now, because the callback closes the room and its handle goes with the
    // table entry.
    const pid_t running = processOf(3)->pid();
    ASSERT_TRUE(linktest::pumpUntil(
        [&] { return !processOf(1)->isRunning() && !processOf(2)->isRunning(); }));
    frame(1.0f);
    EXPECT_EQ(1, _lua.count());
    EXPECT_TRUE(_main.subProcessTable().empty());
    EXPECT_TRUE(processGone(running));

    // A room started again under the reported uid stays in the table.
    ASSERT_EQ(
        0, luaL_dostring(L, "return function(t) got[#got + 1] = t restart(tostring(t.uId)) end"));
    _main.registerLuaCallback(refLuaFunction(L, -1));
    lua_settop(L, 0);
    startRoom(4, {{"exit", "0"}});
    ASSERT_TRUE(linktest::pumpUntil([&] { return !processOf(4)->isRunning(); }));
    // The ended entry must be gone before the callback runs. Erasing uid 4 afterwards would remove
    // the room the callback has just started.
    frame(1.0f);
    EXPECT_EQ(2, _lua.count());
    ASSERT_NE(nullptr, processOf(4));
    // The recorder's own handler is put back, so the manager no longer holds the function made
    // here.
    _main.registerLuaCallback(_lua.handlerId());
}

TEST_F(ManagerMainTest, CloseSubProcessEndsAndForgetsRoomsWithoutATable) {
    startRoom(7);
    const pid_t seven = processOf(7)->pid();
    _main.closeSubProcess(99);
    EXPECT_EQ(1u, _main.subProcessTable().size());
    _main.closeSubProcess(7);
    EXPECT_TRUE(_main.subProcessTable().empty());
    EXPECT_TRUE(processGone(seven));  // ended and reaped
    _main.closeSubProcess(0);

    // A second start under the same uid leaves the first room running, unwatched.
    startRoom(8);
    // The second start replaces the entry and its handle, so this pid is the only way left to
    // reach the first room.
    const pid_t first = processOf(8)->pid();
    startRoom(8);
    EXPECT_NE(first, processOf(8)->pid());
    EXPECT_FALSE(processGone(first));
    // With no handle left, the test must end the first room itself, and waitpid collects it so
    // that no zombie remains.
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    frame(1.0f);
    EXPECT_EQ(0, _lua.count());
}

TEST_F(ManagerMainTest, ClearSockBufferPurgesOnlyTheRoomsConnectionOrEveryOne) {
    const std::string secret = startRoom(7);
    startRoom(8);   // not connected
    startRoom(-4);  // a negative uid is a uid like any other
    int fd = acceptedConnection(7, secret);
    const int32_t sock = _main.subProcessTable().at(7).sock;
    ASSERT_TRUE(_main.subProcessTable().count(-4));
    // Puts a packet straight into the receive queue under the given connection number, past the
    // sockets. No frame runs in between, so what leaves the queue was purged.
    auto queue = [&](int32_t owner) {
        const std::vector<char> packet = buildPacket(1, MSG_DATA);
        _server->recvQueue().push(makeRawData(owner, packet.data(), 32));
    };
    queue(sock);
    queue(sock + 1000);
    _main.clearSockBuffer(99, 1);  // not in the table
    _main.clearSockBuffer(8, 1);   // no connection
    _main.clearSockBuffer(-4, 1);  // negative uids purge nothing
    _main.clearSockBuffer(7, 2);   // outgoing only
    EXPECT_EQ(2u, _server->recvQueue().size());
    // The second argument selects the direction: 1 incoming, 2 outgoing, 3 both. Only the packet
    // of room 7's connection goes, and the one queued under sock + 1000 stays.
    _main.clearSockBuffer(7, 1);
    EXPECT_EQ(1u, _server->recvQueue().size());
    queue(sock);
    // Uid 0 purges for every connection, including a number that no room in the table holds.
    _main.clearSockBuffer(0, 3);
    EXPECT_EQ(0u, _server->recvQueue().size());
    linktest::closeFd(fd);
}

TEST_F(ManagerMainTest, FlashAndWindowQueriesWithoutAWindow) {
    startRoom(7);
    EXPECT_TRUE(_main.flashSubProcessWin(7, 0));  // not connected: nothing flashes, still true
    EXPECT_FALSE(_main.flashSubProcessWin(99, 0));
    // For a uid outside the table the room id is used to look for a window instead, and none is
    // found here.
    EXPECT_FALSE(_main.flashSubProcessWin(99, 3));  // no display, no room window
    EXPECT_FALSE(_main.isSubExistByRoomId(0));
    EXPECT_EQ(0, _main.getCurQuendalNum());
}

TEST_F(ManagerMainTest, TheCacheIsTheOneRoomsOpenAndStopEndsTheLinkOnly) {
    _main.setCacheData("k", "v");
    EXPECT_EQ("v", _main.getCacheData("k"));
    startRoom(7);
    // Stopping drops the network and the cache's contents but leaves the room's entry. The send
    // below fails for want of a link, not of a table entry.
    EXPECT_TRUE(_main.stopTcp());
    EXPECT_EQ(nullptr, _main.getNetwork());
    EXPECT_EQ("", _main.getCacheData("k"));
    EXPECT_EQ(1u, _main.subProcessTable().size());
    EXPECT_FALSE(_main.sendMsgByUid(7, "x", 1));
}

}  // namespace
