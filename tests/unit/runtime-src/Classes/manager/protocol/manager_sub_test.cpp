// The room's manager against a real server endpoint standing in for the main process: the hello
// and heartbeat of every connection, data both ways, flash requests, the loss of the link and
// the reconnection once a second.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <string>
#include <vector>

#include "ForkedChild.h"
#include "LinkTestSupport.h"
#include "LuaRecorder.h"
#include "base/CCDirector.h"
#include "base/CCScheduler.h"
#include "manager/network/NetWorkClient.h"
#include "manager/network/NetWorkServer.h"
#include "manager/network/PacketHeader.h"
#include "manager/protocol/JsonStringMap.h"
#include "manager/protocol/LuaManagerSubExportBinding.h"
#include "manager/protocol/ManagerSub.h"
#include "manager/protocol/RoomLaunchOptions.h"
#include "platform/DescriptorHandover.h"

using namespace std::string_literals;

namespace {

const char* const kSecret = "0123456789abcdef0123456789abcdef";
// As the main process hands it over; the room takes it before its first hello.
const bool secretHandedOver = [] {
    const int fd = platform::handoverDescriptorHolding(kSecret);
    return fd >= 0 && setenv(kRoomSecretDescriptorVariable, std::to_string(fd).c_str(), 1) == 0;
}();

// A room whose start-up parameters are given, as its command line would give them.
class TestRoom : public ManagerSub {
public:
    // The secret pair is a decoy: helloBody() expects kSecret in its place, so a hello that
    // repeated this value would fail the comparison. The port is not used to connect either, as
    // startTcp() gets the server's real one.
    StartUpParams params = {
        {"flag", "0"}, {"ip", "127.0.0.1"},
        {"port", "1"}, {"roomId", "12"},
        {"uId", "34"}, {kRoomSecretKey, "a pair of the command line is not said"}};

protected:
    StartUpParams helloParams() const override { return params; }
};

// Moves the scheduler on by dt seconds without waiting, so frame(1.0f) gives the retry timer a
// whole second at once.
void frame(float dt = 1.0f / 60) {
    cocos2d::Director::getInstance()->getScheduler()->update(dt);
}

class ManagerSubTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A static initializer cannot fail a test, so the result of setenv is checked here.
        ASSERT_TRUE(secretHandedOver);
        // Port 0 lets the system pick a free port, which listeningPort() then reports.
        ASSERT_EQ(0, _server.open("127.0.0.1", 0));
        _server.startThreads();
        _port = _server.listeningPort();
        ASSERT_TRUE(_room.init());
        _room.setUId(34);
        _room.registerLuaCallback(_lua.handlerId());
    }
    // Also runs after a failed assertion and after tests that have already called stopServer(), so
    // stopping the server must bear being repeated.
    void TearDown() override {
        _room.stopTcp();
        stopServer();
    }

    void stopServer() {
        _server.stopThreads();
        _server.close();
    }
    // Starts the room on the server and runs frames until its connection is up.
    void connect() {
        // A failed ASSERT in this helper leaves only the helper; the calling test goes on and
        // fails at its next check.
        ASSERT_TRUE(_room.startTcp("127.0.0.1", _port, 4096, 0));
        // One frame is enough for the room to have its socket, and the first test relies on the
        // script having been called in it too.
        frame();
        ASSERT_NE(0, _room.getSock());
        ASSERT_TRUE(linktest::pumpUntil([&] { return roomHandle() != 0; }));
    }
    // The server's handle of the room's latest connection.
    int32_t roomHandle() {
        // Draining takes the events out of the server's queue, so they are kept in _serverEvents,
        // where later calls and openedConnections() can still find them.
        for (const tagENVC_NETWORK_MSG& event : linktest::drainEvents(_server)) {
            _serverEvents.push_back(event);
        }
        // Searching from the end gives the newest connection after a reconnection. Close events
        // are not looked at, so the handle of a lost connection is still returned until another
        // one opens; 0 means none was ever opened.
        for (auto it = _serverEvents.rbegin(); it != _serverEvents.rend(); ++it) {
            if (it->isListener == 0 && it->event == NET_EVENT_OPENED) {
                return it->sock;
            }
        }
        return 0;
    }
    int openedConnections() {
        // Called only to collect the events that have arrived since the last drain.
        roomHandle();
        int count = 0;
        for (const tagENVC_NETWORK_MSG& event : _serverEvents) {
            count += event.isListener == 0 && event.event == NET_EVENT_OPENED;
        }
        return count;
    }
    // The packets the server receives, until there are at least `count`. The client endpoint's
    // own heartbeats (uid 0, one a second, at times before the hello) are left out.
    std::vector<PacketHeader> receive(size_t count, std::vector<std::string>* bodies = nullptr) {
        // Returns what it has when the wait runs out, so callers check the size. It can also
        // return more than `count`, since a drained batch is taken whole. Packets read here are
        // gone for the next call, which is why tests call receive(2) first to get the hello and
        // the heartbeat out of the way.
        std::vector<PacketHeader> headers;
        linktest::pumpUntil([&] {
            for (const NetWorkRawDataPtr& packet : linktest::drainPackets(_server)) {
                const PacketHeader header = PacketHeader::read(packet->data.get());
                if (header.type == MSG_HEARTBEAT && header.uid == 0) {
                    continue;
                }
                headers.push_back(header);
                if (bodies != nullptr) {
                    // The body is built from pointer and length, so zero bytes inside it survive;
                    // len covers the header as well.
                    bodies->emplace_back(packet->data.get() + PacketHeader::kSize,
                                         packet->len - PacketHeader::kSize);
                }
            }
            return headers.size() >= count;
        });
        return headers;
    }
    void sendToRoom(int32_t type, const std::string& body = "") {
        std::vector<char> packet =
            buildPacket(0, type, body.data(), static_cast<int32_t>(body.size()));
        ASSERT_EQ(0, _server.pushSendPacket(makeRawData(roomHandle(), packet.data(),
                                                        static_cast<int32_t>(packet.size()))));
    }
    // Runs frames until the script has `count` tables.
    bool framesUntilTables(int count) {
        // The second function runs between the checks. Each round also adds a sixtieth of a second
        // to the room's timers.
        return linktest::pumpUntil([&] { return _lua.count() >= count; }, [] { frame(); });
    }
    std::string helloBody() {
        StartUpParams said = _room.params;
        said[kRoomSecretKey] = kSecret;
        return stringMapToJson(said);
    }

    // Members are destroyed in reverse order: the room goes before the server and the Lua recorder
    // it calls, and the runtime directory goes last.
    testsupport::PrivateRuntimeDir _runtimeDir;  // the shared cache's names stay private
    managertest::LuaRecorder _lua;
    CNetWorkServer _server{"s_command"};
    int _port = 0;
    TestRoom _room;
    std::vector<tagENVC_NETWORK_MSG> _serverEvents;
};

// (Its heartbeats are answered by the main process's link and never queued there.)
TEST_F(ManagerSubTest, EveryConnectionSaysHelloWithTheSecretThenTheScriptHearsOfIt) {
    connect();
    std::vector<std::string> bodies;
    std::vector<PacketHeader> got = receive(1, &bodies);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(MSG_HELLO, got[0].type);
    EXPECT_EQ(34, got[0].uid);
    EXPECT_EQ(helloBody(), bodies[0]);
    ASSERT_EQ(1, _lua.count());
    EXPECT_EQ("msgType=number", _lua.keysOf(1));
    EXPECT_EQ("12", _lua.field(1, "msgType"));
    EXPECT_FALSE(_room.isReconnectPending());
    EXPECT_EQ(0, _room.getRetryCount());
}

TEST_F(ManagerSubTest, DataFromTheMainProcessReachesTheScriptWholeWithUidZero) {
    connect();
    receive(1);
    sendToRoom(MSG_DATA, "a\0b"s);
    sendToRoom(MSG_DATA);
    ASSERT_TRUE(framesUntilTables(3));
    EXPECT_EQ("length=number msg=string msgType=number uId=number", _lua.keysOf(2));
    EXPECT_EQ("10 0 3 true", _lua.eval("local t = got[2] return t.msgType .. ' ' .. t.uId .. ' ' "
                                       ".. t.length .. ' ' .. tostring(t.msg == 'a\\0b')"));
    EXPECT_EQ("10 0 0 true", _lua.eval("local t = got[3] return t.msgType .. ' ' .. t.uId .. ' ' "
                                       ".. t.length .. ' ' .. tostring(t.msg == '')"));
}

TEST_F(ManagerSubTest, DataToTheMainProcessCarriesTheUidOfTheMomentAndExactlyTheBytes) {
    connect();
    receive(1);
    EXPECT_TRUE(_room.sendMsgToMain("x\0y", 3));
    _room.setUId(7);
    EXPECT_TRUE(_room.sendMsgToMain("", 0));
    std::vector<std::string> bodies;
    std::vector<PacketHeader> got = receive(2, &bodies);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(MSG_DATA, got[0].type);
    EXPECT_EQ(34, got[0].uid);
    EXPECT_EQ("x\0y"s, bodies[0]);
    EXPECT_EQ(MSG_DATA, got[1].type);
    EXPECT_EQ(7, got[1].uid);
    EXPECT_EQ(0, got[1].bodyLen);
}

TEST_F(ManagerSubTest, AScriptsMessageLeavesWithExactlyTheLengthItGives) {
    lua_State* L = _lua.state();
    openBindingLayer(L);
    declareModule(L, nullptr);
    beginModule(L, nullptr);
    registerManagerSubExport(L);
    endModule(L);
    connect();
    receive(1);
    EXPECT_EQ("false false true true",
              _lua.eval("local room = ManagerSubExport:getInstance() "
                        "return tostring(room:sendMsgToMain('abc', 4)) .. ' ' .. "
                        "tostring(room:sendMsgToMain('abc', -1)) .. ' ' .. "
                        "tostring(room:sendMsgToMain('a\\0c', 2)) .. ' ' .. "
                        "tostring(room:sendMsgToMain('', 0))"));
    std::vector<std::string> bodies;
    ASSERT_EQ(2u, receive(2, &bodies).size());
    EXPECT_EQ("a\0"s, bodies[0]);
    EXPECT_EQ("", bodies[1]);
}

TEST_F(ManagerSubTest, SendsThatCouldNotArriveAreRefused) {
    // Not connected yet: the packet would never leave.
    EXPECT_FALSE(_room.sendMsgToMain("x", 1));
    connect();
    receive(1);
    const int32_t largest =
        static_cast<int32_t>(CNetWorkServer::kLargestAcceptedPacket - PacketHeader::kSize);
    std::vector<char> big(static_cast<size_t>(largest) + 1, 'b');
    EXPECT_FALSE(_room.sendMsgToMain(big.data(), largest + 1));
    EXPECT_TRUE(_room.sendMsgToMain("still connected", 15));
    std::vector<PacketHeader> got = receive(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(15, got[0].bodyLen);
    _room.stopTcp();
    EXPECT_FALSE(_room.sendMsgToMain("x", 1));
}

TEST_F(ManagerSubTest, FlashRequestsHeartbeatsAndOtherTypesReachNoScript) {
    connect();
    receive(1);
    sendToRoom(MSG_FLASH);  // no game window here: nothing to flash
    sendToRoom(MSG_HEARTBEAT);
    sendToRoom(99, "other");
    sendToRoom(MSG_DATA, "last");
    ASSERT_TRUE(framesUntilTables(2));
    for (int i = 0; i < 10; ++i) {
        frame();
    }
    EXPECT_EQ(2, _lua.count());
    EXPECT_EQ("last", _lua.field(2, "msg"));
}

TEST_F(ManagerSubTest, ALongFirstFrameKeepsTheFirstConnection) {
    ASSERT_TRUE(_room.startTcp("127.0.0.1", _port, 4096, 0));
    frame(2.5f);
    frame(2.5f);
    ASSERT_TRUE(linktest::pumpUntil([&] { return roomHandle() != 0; }));
    receive(1);
    EXPECT_EQ(1, openedConnections());
    EXPECT_EQ(1, _lua.count());
    EXPECT_EQ(0, _room.getRetryCount());
}

TEST_F(ManagerSubTest, ALostLinkGivesReconnectingThenFiveAttemptsASecondApartThenGivesUp) {
    connect();
    receive(1);
    stopServer();
    ASSERT_TRUE(framesUntilTables(2));
    EXPECT_EQ("msgType=number", _lua.keysOf(2));
    EXPECT_EQ("13", _lua.field(2, "msgType"));
    EXPECT_TRUE(_room.isReconnectPending());
    EXPECT_EQ(0, _room.getSock());
    EXPECT_FALSE(_room.sendMsgToMain("x", 1));

    frame(1.0f);
    EXPECT_EQ(1, _room.getRetryCount());
    frame(0.5f);
    frame(0.4f);
    EXPECT_EQ(1, _room.getRetryCount()) << "no attempt before a second has passed";
    frame(0.2f);
    EXPECT_EQ(2, _room.getRetryCount());
    for (int attempt = 3; attempt <= ManagerSub::kMaxRetries; ++attempt) {
        frame(1.0f);
        EXPECT_EQ(attempt, _room.getRetryCount());
        EXPECT_EQ(2, _lua.count());
    }
    frame(1.0f);
    ASSERT_EQ(3, _lua.count());
    EXPECT_EQ("msgType=number uId=number", _lua.keysOf(3));
    EXPECT_EQ("11 0", _lua.eval("return got[3].msgType .. ' ' .. got[3].uId"));
    EXPECT_FALSE(_room.isReconnectPending());
    frame(1.0f);
    frame(1.0f);
    EXPECT_EQ(3, _lua.count());
}

TEST_F(ManagerSubTest, ARoomWhoseMainIsNotListeningTriesFiveTimesWithoutReconnectingFirst) {
    // The failed start itself does not count as an attempt, so the first frame of a second brings
    // the count to 1. No link was ever up, so the script gets no notice of type 13, only the final
    // one of type 11.
    EXPECT_FALSE(_room.startTcp("127.0.0.1", linktest::deadPort(), 4096, 0));
    EXPECT_TRUE(_room.isReconnectPending());
    for (int attempt = 1; attempt <= ManagerSub::kMaxRetries; ++attempt) {
        frame(1.0f);  // the update runs although the start failed
        EXPECT_EQ(attempt, _room.getRetryCount());
    }
    EXPECT_EQ(0, _lua.count());
    frame(1.0f);
    ASSERT_EQ(1, _lua.count());
    EXPECT_EQ("11 0", _lua.eval("return got[1].msgType .. ' ' .. got[1].uId"));
}

TEST_F(ManagerSubTest, AFirstConnectionMadeOnARetryWorksWithoutASharedCache) {
    stopServer();  // it never had a connection, so its port is free again at once
    EXPECT_FALSE(_room.startTcp("127.0.0.1", _port, 4096, 0));
    CNetWorkServer lateServer("s_command");
    // The late server takes the same port before the next frame, so the first retry finds it
    // listening.
    ASSERT_EQ(0, lateServer.open("127.0.0.1", _port));
    lateServer.startThreads();
    frame(1.0f);
    EXPECT_NE(0, _room.getSock());
    ASSERT_EQ(1, _lua.count());
    EXPECT_EQ("12", _lua.field(1, "msgType"));
    // The failed start left no shared cache and the successful retry does not make one, so a write
    // is dropped and a read gives an empty string.
    EXPECT_EQ(nullptr, _room.getSharedCache());
    _room.setCacheData("k", "v");
    EXPECT_EQ("", _room.getCacheData("k"));
    // The late server is local to this test, so the room is stopped and the server closed here,
    // before it is destroyed and TearDown() runs.
    _room.stopTcp();
    lateServer.stopThreads();
    lateServer.close();
}

// The main process sends what the room cannot read: the room drops the link itself, and the
// next attempt finds the main process listening.
TEST_F(ManagerSubTest, AReconnectionSaysHelloAgainAndTheScriptHearsItIsReady) {
    connect();
    receive(1);
    std::vector<char> unreadable = linktest::header(0, MSG_DATA, 0x7FFFFFF0);
    ASSERT_EQ(0, _server.pushSendPacket(makeRawData(roomHandle(), unreadable.data(),
                                                    static_cast<int32_t>(unreadable.size()))));
    ASSERT_TRUE(framesUntilTables(2));
    EXPECT_EQ("13", _lua.field(2, "msgType"));
    frame(1.0f);
    ASSERT_TRUE(framesUntilTables(3));
    EXPECT_EQ("12", _lua.field(3, "msgType"));
    EXPECT_NE(0, _room.getSock());
    std::vector<std::string> bodies;
    std::vector<PacketHeader> got = receive(1, &bodies);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(MSG_HELLO, got[0].type);
    EXPECT_EQ(helloBody(), bodies[0]);
    EXPECT_EQ(2, openedConnections());
    // The attempt counts until the main process answers the hello with its own.
    EXPECT_EQ(1, _room.getRetryCount());
    sendToRoom(MSG_HELLO);
    EXPECT_TRUE(linktest::pumpUntil([&] { return _room.getRetryCount() == 0; }, [] { frame(); }));
    EXPECT_EQ(3, _lua.count());
}

// A main process that closes every connection before it accepts the hello (as it does for a
// hello it refuses): each connection is a failed attempt, and the room gives up after five.
TEST_F(ManagerSubTest, ConnectionsWhoseHelloIsNotAcceptedCountAsFailedAttempts) {
    auto refuse = [&](int32_t handle) {
        CNetWorkServer::ClientPtr client = _server.findClient(handle);
        ASSERT_TRUE(client);
        std::lock_guard<std::mutex> lock(client->mutex);
        client->markClosed();
    };
    connect();
    int tables = 1;  // {msgType=12}
    for (int attempt = 1; attempt <= ManagerSub::kMaxRetries; ++attempt) {
        const int32_t handle = roomHandle();
        refuse(handle);
        ASSERT_TRUE(framesUntilTables(++tables));
        EXPECT_EQ("13", _lua.field(tables, "msgType"));
        frame(1.0f);
        EXPECT_EQ(attempt, _room.getRetryCount());
        ASSERT_TRUE(framesUntilTables(++tables));
        EXPECT_EQ("12", _lua.field(tables, "msgType"));
        ASSERT_TRUE(linktest::pumpUntil([&] { return roomHandle() != handle; }));
    }
    refuse(roomHandle());
    ASSERT_TRUE(framesUntilTables(++tables));
    frame(1.0f);
    ASSERT_TRUE(framesUntilTables(++tables));
    EXPECT_EQ("11 0", _lua.eval("return got[" + std::to_string(tables) +
                                "].msgType .. ' ' .. got[" + std::to_string(tables) + "].uId"));
    EXPECT_FALSE(_room.isReconnectPending());
}

// A main process that stops answering: the room's idle limit on the link's clock.
TEST_F(ManagerSubTest, ASilentMainProcessGivesReconnectingAfterTheIdleLimit) {
    linktest::ManualClock clock;
    connect();
    receive(1);
    // A main process that answers nothing, heartbeats included; the answers already on their
    // way are read by the room's receive thread, which polls every millisecond, well within
    // the pause.
    _server.stopThreads();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clock.advance(CNetWorkClient::kIdleLimitMs - 1);
    for (int i = 0; i < 20; ++i) {
        frame();
    }
    EXPECT_EQ(1, _lua.count());
    clock.advance(2);
    ASSERT_TRUE(framesUntilTables(2));
    EXPECT_EQ("13", _lua.field(2, "msgType"));
}

}  // namespace
