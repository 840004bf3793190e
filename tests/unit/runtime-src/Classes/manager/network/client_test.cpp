// The room process's endpoint against a plain loopback peer standing in for the main process.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LinkTestSupport.h"
#include "manager/network/LinkSocket.h"
#include "manager/network/NetWorkClient.h"

namespace {

using namespace linktest;

class ClientLink : public ::testing::Test {
protected:
    void TearDown() override {
        client.stopThreads();
        client.close();
        closeFd(peer);
    }

    void connect() {
        ASSERT_EQ(client.open("127.0.0.1", listener.port()), NET_OK);
        peer = listener.accept();
        ASSERT_GE(peer, 0);
    }

    // The next packet the peer receives: header and body.
    std::vector<char> receive() {
        std::vector<char> bytes = header(0, 0, 0);
        if (!readExact(peer, bytes.data(), 32)) {
            return {};
        }
        int32_t bodyLen = PacketHeader::read(bytes.data()).bodyLen;
        bytes.resize(32 + bodyLen);
        if (bodyLen > 0 && !readExact(peer, bytes.data() + 32, bodyLen)) {
            return {};
        }
        return bytes;
    }

    bool dropped() {
        for (const tagENVC_NETWORK_MSG& e : drainEvents(client)) {
            events.push_back(e);
        }
        return !events.empty() && events.back().event == NET_EVENT_CLOSED;
    }

    RawListener listener;
    CNetWorkClient client{"command"};
    int peer = -1;
    std::vector<tagENVC_NETWORK_MSG> events;
};

TEST_F(ClientLink, OpenTowardsADeadPortFailsAtOnceAndRecordsTheAddress) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.open("127.0.0.1", deadPort()), NET_OPEN_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(drainEvents(client).empty());
    EXPECT_EQ(client.getServerIp(), "127.0.0.1");
    EXPECT_EQ(client.getServerPort(), deadPort());
    EXPECT_EQ(client.connectionHandle(), 0);
}

TEST_F(ClientLink, OpenRefusesAnythingButALoopbackAddress) {
    for (const char* ip : {"10.0.0.1", "0.0.0.0", "192.168.1.1", "localhost", "", "127.1",
                           "127.0.0.1 ", "256.0.0.1"}) {
        EXPECT_EQ(client.open(ip, listener.port()), NET_OPEN_FAILED) << "'" << ip << "'";
    }
    EXPECT_TRUE(drainEvents(client).empty());
}

TEST_F(ClientLink, OpenQueuesAnOpenedEventAndCloseAClosedOneWithThePeerAddress) {
    connect();
    std::vector<tagENVC_NETWORK_MSG> opened = drainEvents(client);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].event, NET_EVENT_OPENED);
    EXPECT_EQ(opened[0].isListener, 0);
    EXPECT_EQ(opened[0].sock, client.connectionHandle());
    EXPECT_EQ(opened[0].ip, "");
    EXPECT_EQ(opened[0].port, 0);
    EXPECT_GT(opened[0].time, 1600000000);

    int32_t handle = client.connectionHandle();
    EXPECT_EQ(client.close(), 0);
    std::vector<tagENVC_NETWORK_MSG> closed = drainEvents(client);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].event, NET_EVENT_CLOSED);
    EXPECT_EQ(closed[0].sock, handle);
    EXPECT_EQ(closed[0].ip, "127.0.0.1");
    EXPECT_EQ(closed[0].port, listener.port());
    EXPECT_EQ(client.connectionHandle(), 0);
    EXPECT_TRUE(peerClosed(peer));
}

TEST_F(ClientLink, HeartbeatLeavesFirstAtOnceThenOnlyAfterMoreThanASecond) {
    ManualClock clock;
    connect();
    client.heartbeat();
    std::vector<char> beat = receive();
    EXPECT_EQ(beat, header(0, MSG_HEARTBEAT, 0));
    client.heartbeat();
    clock.advance(1000);
    client.heartbeat();
    EXPECT_TRUE(silentFor(peer, 20));
    clock.advance(1);
    client.heartbeat();
    EXPECT_EQ(receive(), header(0, MSG_HEARTBEAT, 0));
}

TEST_F(ClientLink, RunningThreadsSendTheFirstHeartbeatAtOnce) {
    ManualClock clock;
    connect();
    client.startThreads();
    EXPECT_EQ(receive(), header(0, MSG_HEARTBEAT, 0));
}

TEST_F(ClientLink, SilenceOfMoreThanFiveSecondsDropsTheConnection) {
    ManualClock clock;
    connect();
    int32_t handle = client.connectionHandle();
    clock.advance(5000);
    client.recvStep();
    EXPECT_EQ(client.connectionHandle(), handle);
    EXPECT_FALSE(dropped());

    clock.advance(1);
    EXPECT_EQ(client.recvStep(), NET_FAIL);
    ASSERT_TRUE(dropped());
    EXPECT_EQ(events.back().sock, handle);
    EXPECT_EQ(client.connectionHandle(), 0);
    EXPECT_EQ(client.getStatus(), NET_PEER_DROPPED);
    EXPECT_EQ(client.getStatus(), NET_OK);
    EXPECT_TRUE(peerClosed(peer));
}

TEST_F(ClientLink, APacketReadWholeCountsAsASignOfLife) {
    ManualClock clock;
    connect();
    clock.advance(4000);
    ASSERT_TRUE(writeAll(peer, header(0, 99, 0)));
    ASSERT_TRUE(
        pumpUntil([&] { return client.recvQueue().size() == 1; }, [&] { client.recvStep(); }));
    clock.advance(4000);
    client.recvStep();
    EXPECT_NE(client.connectionHandle(), 0);
}

TEST_F(ClientLink, BodyLimitIsComparedUnsigned) {
    struct Case {
        int32_t bodyLen;
        bool accepted;
    };
    for (const Case& c : std::vector<Case>{{0, true},
                                           {5, true},
                                           {0xFFFFF, true},
                                           {0x100000, false},
                                           {-1, false},
                                           {INT32_MIN, false}}) {
        SCOPED_TRACE(c.bodyLen);
        connect();
        client.startThreads();
        std::vector<char> packet = header(3, MSG_DATA, c.bodyLen);
        if (c.accepted) {
            packet.resize(32 + c.bodyLen, 'q');
        }
        ASSERT_TRUE(writeAll(peer, packet));
        if (c.accepted) {
            ASSERT_TRUE(pumpUntil([&] { return client.recvQueue().size() == 1; }));
            std::vector<NetWorkRawDataPtr> got = drainPackets(client);
            EXPECT_EQ(packetOf(got[0]), packet);
            EXPECT_EQ(got[0]->sock, client.connectionHandle());
            EXPECT_EQ(got[0]->addr.ip, "127.0.0.1");
        } else {
            ASSERT_TRUE(pumpUntil([&] { return dropped(); }));
            EXPECT_EQ(client.getStatus(), NET_PEER_DROPPED);
            EXPECT_EQ(client.recvQueue().size(), 0u);
        }
        client.stopThreads();
        client.close();
        closeFd(peer);
        peer = -1;
        events.clear();
        drainEvents(client);
    }
}

TEST_F(ClientLink, APeerThatVanishesMidPacketDropsTheConnection) {
    connect();
    client.startThreads();
    std::vector<char> partial = header(0, MSG_DATA, 100);
    partial.resize(32 + 40, 'z');
    ASSERT_TRUE(writeAll(peer, partial));
    closeFd(peer);
    peer = -1;
    ASSERT_TRUE(pumpUntil([&] { return dropped(); }));
    EXPECT_EQ(client.getStatus(), NET_PEER_DROPPED);
    EXPECT_EQ(client.recvQueue().size(), 0u);
}

TEST_F(ClientLink, StopThreadsReturnsWhileABodyIsStalled) {
    connect();
    client.startThreads();
    std::vector<char> partial = header(0, MSG_DATA, 100);
    partial.resize(32 + 10, 'z');
    ASSERT_TRUE(writeAll(peer, partial));
    // Let the receive thread get into the body read; it stalls there for lack of bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = std::chrono::steady_clock::now();
    client.stopThreads();
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(linksocket::kStallLimitMs / 2));
}

TEST_F(ClientLink, AFullReceivedQueueHoldsTheMainProcessBackWithoutDroppingIt) {
    ManualClock clock;
    connect();
    constexpr int kPackets = 70;  // more than the queue may hold
    std::vector<char> body(kClientMaxBodyLen, 'm');
    std::thread mainProcess([&] {
        for (int32_t seq = 0; seq < kPackets; ++seq) {
            writeAll(peer,
                     buildPacket(seq, MSG_DATA, body.data(), static_cast<int32_t>(body.size())));
        }
    });
    ASSERT_TRUE(
        pumpUntil([&] { return client.recvQueueFull(); }, [&] { client.recvStep(); }, 30000));
    // Held back for longer than the silence that drops a connection, in steps.
    for (int step = 0; step < 7; ++step) {
        clock.advance(1000);
        client.recvStep();
    }
    EXPECT_FALSE(dropped());
    EXPECT_LE(client.recvQueue().queuedBytes(),
              NetworkBase::kMaxQueuedRecvBytes + PacketHeader::kSize + body.size());

    int32_t expected = 0;
    EXPECT_TRUE(pumpUntil(
        [&] {
            NetWorkRawDataPtr packet;
            while (!client.popRecvPacket(packet)) {
                EXPECT_EQ(PacketHeader::read(packet->data.get()).uid, expected);
                ++expected;
            }
            return expected == kPackets;
        },
        [&] { client.recvStep(); }, 30000));
    shutdown(peer, SHUT_RDWR);  // a writer still blocked (only when the test fails) ends
    mainProcess.join();
    EXPECT_FALSE(dropped());
}

TEST_F(ClientLink, APacketCutByAStalledSendEndsTheConnection) {
    ManualClock clock;  // still: silence alone never drops it here
    connect();
    std::vector<char> body(1 << 20, 'r');
    std::vector<char> packet =
        buildPacket(1, MSG_DATA, body.data(), static_cast<int32_t>(body.size()));
    // The main process reads nothing, so a packet stalls part way through the socket buffers.
    constexpr int kPackets = 16;
    for (int i = 0; i < kPackets; ++i) {
        client.pushSendPacket(makeRawData(0, packet.data(), static_cast<int32_t>(packet.size())));
    }
    int sent = 0;
    while (sent < kPackets && client.sendStep() == NET_OK) {
        ++sent;
    }
    ASSERT_LT(sent, kPackets);
    EXPECT_TRUE(pumpUntil([&] { return dropped(); }, [&] { client.recvStep(); }));
    EXPECT_EQ(client.getStatus(), NET_PEER_DROPPED);
}

TEST_F(ClientLink, SendStepResults) {
    connect();
    EXPECT_EQ(client.sendStep(), NET_NOTHING_TO_SEND);
    client.pushSendPacket(makeRawData(0, "x", 1));
    // A packet stamped with another connection is dropped, not sent.
    auto foreign = makeRawData(0, "y", 1);
    client.pushSendPacket(foreign);
    foreign->sock = client.connectionHandle() + 1000;
    client.sendStep();
    EXPECT_EQ(client.sendStep(), NET_FAIL);
    EXPECT_EQ(client.sendStep(), NET_NOTHING_TO_SEND);
    EXPECT_EQ(client.pushSendPacket(nullptr), NET_FAIL);
}

TEST_F(ClientLink, PacketsOfAnEarlierOrNoConnectionNeverLeaveOnANewOne) {
    std::vector<char> before = buildPacket(1, MSG_DATA, "before", 6);
    client.pushSendPacket(makeRawData(0, before.data(), static_cast<int32_t>(before.size())));
    connect();
    int32_t first = client.connectionHandle();
    std::vector<char> old = buildPacket(1, MSG_DATA, "old", 3);
    client.pushSendPacket(makeRawData(0, old.data(), static_cast<int32_t>(old.size())));
    client.close();
    closeFd(peer);

    // The new connection usually gets the same descriptor number; its handle is new.
    connect();
    EXPECT_NE(client.connectionHandle(), first);
    std::vector<char> fresh = buildPacket(1, MSG_DATA, "fresh", 5);
    client.pushSendPacket(makeRawData(0, fresh.data(), static_cast<int32_t>(fresh.size())));
    EXPECT_EQ(client.sendStep(), NET_FAIL);
    EXPECT_EQ(client.sendStep(), NET_FAIL);
    EXPECT_EQ(client.sendStep(), NET_OK);
    EXPECT_EQ(receive(), fresh);
}

TEST_F(ClientLink, ReconnectingAfterADropGivesNewEventsAndCloseAddsNoSecondClosedEvent) {
    ManualClock clock;
    connect();
    clock.advance(5001);
    client.recvStep();
    ASSERT_TRUE(dropped());
    client.stopThreads();
    closeFd(peer);
    connect();
    std::vector<tagENVC_NETWORK_MSG> reopened = drainEvents(client);
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_EQ(reopened[0].event, NET_EVENT_OPENED);
    client.close();
    client.close();
    EXPECT_EQ(drainEvents(client).size(), 1u);
}

TEST_F(ClientLink, StopThreadsWithoutThreadsReturnsAndThreadsRestart) {
    EXPECT_EQ(client.stopThreads(), NET_OK);
    connect();
    client.startThreads();
    EXPECT_EQ(receive(), header(0, MSG_HEARTBEAT, 0));
    client.stopThreads();
    client.startThreads();
    std::vector<char> data = buildPacket(9, MSG_DATA, "again", 5);
    client.pushSendPacket(makeRawData(0, data.data(), static_cast<int32_t>(data.size())));
    std::vector<char> got = receive();
    while (got == header(0, MSG_HEARTBEAT, 0)) {
        got = receive();
    }
    EXPECT_EQ(got, data);
}

}  // namespace
