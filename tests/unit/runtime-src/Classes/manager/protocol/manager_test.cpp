// The manager: its start and stop, the frame rule, the notification tables and the cache.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "LinkTestSupport.h"
#include "LuaRecorder.h"
#include "base/CCDirector.h"
#include "base/CCScheduler.h"
#include "manager/network/NetWorkServer.h"
#include "manager/network/PacketHeader.h"
#include "manager/protocol/Manager.h"
#include "scripting/CCLuaEngine.h"
#include "scripting/LuaBinding.h"

namespace {

// A role that listens as the main process does and records what the frames hand it.
class RecordingRole : public Manager {
public:
    // Kept in the order the callbacks ran, across frames; a test clears it to drop what came
    // before the part it checks.
    std::vector<std::string> calls;
    // When set, the role stops the link from within its own event callback, so the manager's frame
    // is still under way while its link goes.
    bool stopInsideEvent = false;

protected:
    // Reached through startTcp. The base class has nothing to open by itself, so this override is
    // what lets the role start at all.
    int openNetwork(const NetAddress& address) override {
        return createNetwork(kModeServer, address);
    }
    void onTimer(float /*dt*/) override { calls.push_back("timer"); }
    void onNetworkEvent(const tagENVC_NETWORK_MSG& event) override {
        calls.push_back("event " + std::to_string(event.sock));
        if (stopInsideEvent) {
            // Runs after the event was recorded, so the event itself still shows in calls.
            stopTcp();
        }
    }
    // The uid in the packet's header is its only trace in calls, so tests give each packet a uid
    // of its own to see the order.
    void onPacket(const NetWorkRawDataPtr& packet) override {
        calls.push_back("packet " + std::to_string(PacketHeader::read(packet->data.get()).uid));
    }
};

// Steps the shared scheduler by hand, without a main loop. Whatever the manager has scheduled
// there runs inside this call, so calls can be checked as soon as it returns.
void frame() {
    cocos2d::Director::getInstance()->getScheduler()->update(1.0f / 60);
}

class ManagerTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so no link or scheduled frame outlives a test. Tests that
    // have stopped the role already may pass here again, since a repeated stop returns 0.
    void TearDown() override { _role.stopTcp(); }

    // Listens on a free loopback port and drops the listener's opened event.
    void start() {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(0, _role.startTcp("127.0.0.1", 0, 4096, 0));
        // Left in the queue, the opened event would take the one event place of the first frame
        // and shift each expected list.
        _role.getNetwork()->eventQueue().clear();
    }
    // Puts the event straight into the queue with no connection behind it; sock is the only field
    // the role records.
    void queueEvent(int32_t sock) {
        tagENVC_NETWORK_MSG event;
        event.sock = sock;
        _role.getNetwork()->eventQueue().push(event);
    }
    // A header with no body is enough here: buildPacket writes the uid and onPacket reads it back.
    // The 7 never shows in calls.
    void queuePacket(int32_t uid) {
        std::vector<char> bytes = buildPacket(uid, MSG_DATA);
        _role.getNetwork()->recvQueue().push(
            makeRawData(7, bytes.data(), static_cast<int32_t>(bytes.size())));
    }

    RecordingRole _role;
};

TEST_F(ManagerTest, EachFrameRunsTheTimerThenAtMostOneEventThenAtMostOnePacket) {
    start();
    frame();
    EXPECT_EQ((std::vector<std::string>{"timer"}), _role.calls);

    _role.calls.clear();
    queuePacket(1);
    queuePacket(2);
    queuePacket(3);
    // Queued after the three packets, yet expected ahead of packet 1: the order within a frame is
    // fixed by kind, not by arrival.
    queueEvent(40);
    frame();
    frame();
    frame();
    frame();
    // Frame one gives the timer, event 40 and packet 1, frames two and three a timer and a packet
    // each. The fourth finds both queues empty and still runs the timer.
    EXPECT_EQ((std::vector<std::string>{"timer", "event 40", "packet 1", "timer", "packet 2",
                                        "timer", "packet 3", "timer"}),
              _role.calls);
}

// Hellos of a real peer, sent behind a burst of its data, are all handed on in the first
// frame, before the timer (its heartbeats the link answers itself); the data still goes one a
// frame.
TEST_F(ManagerTest, ControlRecordsAreAllHandedOnFirstInAFrameWhateverDataWaits) {
    start();
    auto* server = dynamic_cast<CNetWorkServer*>(_role.getNetwork());
    ASSERT_NE(nullptr, server);
    int fd = linktest::connectRaw(server->listeningPort());
    ASSERT_GE(fd, 0);
    // The data goes out first, so a frame that kept plain arrival order would hand on packet 1
    // before the hello.
    for (int uid : {1, 2, 3}) {
        ASSERT_TRUE(linktest::writeAll(fd, buildPacket(uid, MSG_DATA, "x", 1)));
    }
    ASSERT_TRUE(linktest::writeAll(fd, buildPacket(20, MSG_HEARTBEAT)));
    ASSERT_TRUE(linktest::writeAll(fd, buildPacket(21, MSG_HELLO, "{}", 2)));
    // Three data records and one control record: the heartbeat shows up in neither queue. Waiting
    // for all four before the first frame keeps the result independent of socket timing.
    ASSERT_TRUE(linktest::pumpUntil(
        [&] { return server->recvQueue().size() == 3 && server->controlQueue().size() == 1; }));
    // The peer's connection queued an event that would otherwise be recorded between the timer and
    // packet 1.
    _role.getNetwork()->eventQueue().clear();
    _role.calls.clear();
    frame();
    frame();
    // The hello precedes the first timer. Packet 3 is still waiting after these two frames.
    EXPECT_EQ((std::vector<std::string>{"packet 21", "timer", "packet 1", "timer", "packet 2"}),
              _role.calls);
    linktest::closeFd(fd);
}

TEST_F(ManagerTest, StoppingInsideTheEventSkipsThePacketAndTheLaterFrames) {
    start();
    _role.stopInsideEvent = true;
    // Both are waiting before the frame starts, so only the stop can keep packet 1 from the role.
    queueEvent(40);
    queuePacket(1);
    frame();
    frame();
    // The second frame adds no timer, which shows that the stop also took the manager off the
    // scheduler.
    EXPECT_EQ((std::vector<std::string>{"timer", "event 40"}), _role.calls);
    EXPECT_EQ(nullptr, _role.getNetwork());
    EXPECT_EQ("", _role.getCacheData("k"));
}

TEST_F(ManagerTest, PacketsOfARealPeerReachTheRoleOnePerFrameInOrder) {
    start();
    auto* server = dynamic_cast<CNetWorkServer*>(_role.getNetwork());
    ASSERT_NE(nullptr, server);
    int fd = linktest::connectRaw(server->listeningPort());
    ASSERT_GE(fd, 0);
    for (int uid : {5, 6, 7}) {
        ASSERT_TRUE(linktest::writeAll(fd, buildPacket(uid, MSG_DATA, "x", 1)));
    }
    // With all three packets waiting, each frame has exactly one to hand on; starting earlier
    // could leave a frame without a packet.
    ASSERT_TRUE(linktest::pumpUntil([&] { return server->recvQueue().size() == 3; }));
    _role.calls.clear();
    frame();  // the connection's opened event, then the first packet
    frame();
    frame();
    // Seven is three timers, one event and three packets. It is asserted because the lines below
    // index into calls and would read past a shorter list.
    ASSERT_EQ(7u, _role.calls.size());
    EXPECT_EQ("timer", _role.calls[0]);
    // The socket number is picked by the system, so only the start of the text is compared; rfind
    // with position 0 gives 0 just when the text begins that way.
    EXPECT_EQ(0u, _role.calls[1].rfind("event ", 0));
    EXPECT_EQ((std::vector<std::string>{"packet 5", "timer", "packet 6", "timer", "packet 7"}),
              std::vector<std::string>(_role.calls.begin() + 2, _role.calls.end()));
    linktest::closeFd(fd);
}

TEST_F(ManagerTest, ASecondStartIsRefusedAndTheRunningLinkStays) {
    start();
    NetworkBase* running = _role.getNetwork();
    auto* server = dynamic_cast<CNetWorkServer*>(running);
    const int port = server->listeningPort();
    // Port 0 would give a second listener another port, so the connection to the remembered port
    // below can only reach the first one.
    EXPECT_NE(0, _role.startTcp("127.0.0.1", 0, 4096, 0));
    EXPECT_EQ(running, _role.getNetwork());
    int fd = linktest::connectRaw(port);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(linktest::pumpUntil([&] { return server->clientCount() == 1; }));
    linktest::closeFd(fd);
}

TEST_F(ManagerTest, FailedStartsLeaveNoEndpointAndScheduleNothing) {
    EXPECT_NE(0, _role.startTcp("10.1.2.3", 0, 4096, 0));  // the link listens on loopback only
    EXPECT_EQ(nullptr, _role.getNetwork());
    EXPECT_EQ(nullptr, _role.getSharedCache());
    // The address of the failed attempt stays readable although no endpoint was kept.
    EXPECT_EQ("10.1.2.3", _role.getIp());
    frame();
    // An empty list means not even the timer ran, so a failed start leaves nothing on the
    // scheduler.
    EXPECT_TRUE(_role.calls.empty());
    EXPECT_NE(0, _role.createNetwork(2, NetAddress{"127.0.0.1", 0}));
    EXPECT_EQ(nullptr, _role.getNetwork());

    Manager plain;  // no role: no endpoint to open
    EXPECT_NE(0, plain.startTcp("127.0.0.1", 0, 4096, 0));
    EXPECT_EQ(nullptr, plain.getNetwork());
}

TEST_F(ManagerTest, SendPacketRefusesWhatCannotBeQueued) {
    const std::vector<char> packet = buildPacket(0, MSG_DATA, "abc", 3);
    const auto length = static_cast<int32_t>(packet.size());
    EXPECT_EQ(1, _role.sendPacket(1, packet.data(), length));  // no endpoint yet
    start();
    EXPECT_EQ(1, _role.sendPacket(1, nullptr, length));
    EXPECT_EQ(1, _role.sendPacket(1, packet.data(), 0));
    EXPECT_EQ(1, _role.sendPacket(1, packet.data(), -1));
    EXPECT_EQ(1, _role.sendPacket(12345, packet.data(), length));  // no such connection

    auto* server = dynamic_cast<CNetWorkServer*>(_role.getNetwork());
    int fd = linktest::connectRaw(server->listeningPort());
    ASSERT_GE(fd, 0);
    // The connection is counted a moment before its event is queued.
    std::vector<tagENVC_NETWORK_MSG> events;
    // Each round empties the queue, so the events are gathered outside the lambda; the loop ends
    // once one has arrived.
    ASSERT_TRUE(linktest::pumpUntil([&] {
        for (const tagENVC_NETWORK_MSG& event : linktest::drainEvents(*server)) {
            events.push_back(event);
        }
        return !events.empty();
    }));
    ASSERT_EQ(1u, events.size());
    // The sock of the opened event is the handle to send on; nothing else in the test tells the
    // role which connection the peer got.
    EXPECT_EQ(0, _role.sendPacket(events[0].sock, packet.data(), length));
    std::vector<char> received(packet.size());
    ASSERT_TRUE(linktest::readExact(fd, received.data(), received.size()));
    // The peer gets the packet byte for byte, header included.
    EXPECT_EQ(packet, received);
    linktest::closeFd(fd);
}

TEST_F(ManagerTest, TheCacheAnswersOnlyWhileStartedAndStopsAreRepeatable) {
    // Dropped without an error, as there is no cache before the start.
    _role.setCacheData("k", "v");
    EXPECT_EQ("", _role.getCacheData("k"));
    start();
    // The explicit length keeps the zero byte; built from the bare literal, the string would end
    // after "v".
    _role.setCacheData("k", std::string("v\0w", 3));
    EXPECT_EQ(std::string("v\0w", 3), _role.getCacheData("k"));
    EXPECT_EQ(0, _role.stopTcp());
    EXPECT_EQ("", _role.getCacheData("k"));
    EXPECT_EQ(nullptr, _role.getSharedCache());
    EXPECT_EQ(0, _role.stopTcp());
}

TEST(ManagerSingletonTest, TheNewestManagerIsTheInstanceUntilItGoes) {
    // Holds only while no other Manager lives in this process.
    EXPECT_EQ(nullptr, Manager::getInstance());
    {
        Manager manager;
        EXPECT_EQ(&manager, Manager::getInstance());
    }
    EXPECT_EQ(nullptr, Manager::getInstance());
}

// The tables through the process's Lua engine, as the scripts see them.
class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override { _manager.setLuaHandler(_lua.handlerId()); }

    std::string eval(const std::string& code) { return _lua.eval(code); }
    std::string keysOf(int i) { return _lua.keysOf(i); }

    // Declared ahead of the manager and so destroyed after it: the Lua state outlives the manager
    // that holds a handler in it. _state below also needs it built first.
    managertest::LuaRecorder _lua;
    Manager _manager;
    lua_State* _state = _lua.state();
};

TEST_F(NotificationTest, TablesCarryTheirKeysAndValueKinds) {
    _manager.notifyLuaMessage(7, "a\0b", 3);
    // A null pointer with length 0 arrives as an empty string, not as nil.
    _manager.notifyLuaMessage(-2, nullptr, 0);
    _manager.notifyLuaPeerGone(9);
    // The "msgType" pair collides with the table's own key on purpose: the number 12 wins over the
    // text "99". The other values stay strings, even "3".
    _manager.notifyLuaPeerReady(
        {{"roomId", "3"}, {"msgType", "99"}, {"name", std::string("ab\0cd", 5)}});
    _manager.notifyLuaReconnecting();
    // Five notifications must leave the Lua stack as they found it, or it would grow with each
    // message.
    EXPECT_EQ(0, lua_gettop(_state));
    EXPECT_EQ("5", eval("return tostring(#got)"));

    EXPECT_EQ("length=number msg=string msgType=number uId=number", keysOf(1));
    // The comparison is made inside Lua, where the zero byte counts, and only its result comes
    // back as text.
    EXPECT_EQ("10 7 3 true", eval("local t = got[1] return t.msgType .. ' ' .. t.uId .. ' ' .. "
                                  "t.length .. ' ' .. tostring(t.msg == 'a\\0b')"));
    EXPECT_EQ("10 -2 0 0", eval("local t = got[2] return t.msgType .. ' ' .. t.uId .. ' ' .. "
                                "t.length .. ' ' .. #t.msg"));
    EXPECT_EQ("msgType=number uId=number", keysOf(3));
    EXPECT_EQ("11 9", eval("return got[3].msgType .. ' ' .. got[3].uId"));
    EXPECT_EQ("msgType=number name=string roomId=string", keysOf(4));
    // The text that comes back for the five-byte name ends before its zero byte.
    EXPECT_EQ("12 3 ab", eval("local t = got[4] return t.msgType .. ' ' .. t.roomId .. ' ' .. "
                              "t.name"));
    EXPECT_EQ("msgType=number", keysOf(5));
    EXPECT_EQ("13", eval("return tostring(got[5].msgType)"));
}

TEST_F(NotificationTest, WithoutAHandlerNothingReachesLuaAndErrorsStayInside) {
    // Id 0 stands for no handler.
    _manager.setLuaHandler(0);
    lua_pushinteger(_state, 42);  // a value of the caller's below
    _manager.notifyLuaMessage(1, "x", 1);
    _manager.notifyLuaPeerReady({});
    // Still only the 42: the calls neither took the caller's value nor left one of their own.
    EXPECT_EQ(1, lua_gettop(_state));
    lua_settop(_state, 0);
    EXPECT_EQ("0", eval("return tostring(#got)"));

    ASSERT_EQ(0, luaL_dostring(_state, "return function(t) error('handler fails') end"));
    // The chunk left its function on top of the stack; the reference keeps it alive after the
    // stack is cleared below.
    _manager.setLuaHandler(refLuaFunction(_state, -1));
    lua_settop(_state, 0);
    _manager.notifyLuaPeerGone(3);
    // The handler's error neither leaves the call nor stays behind as a message on the stack.
    EXPECT_EQ(0, lua_gettop(_state));
}

}  // namespace
