// Packets the server may not hand on yet: data that waits for room in the received queue, or
// for its connection's admission, stays in order in the connection's buffer, while the
// connection's control records are still taken out from behind it, a few at a time.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "LinkTestSupport.h"
#include "manager/network/NetWorkServer.h"

namespace {

using namespace linktest;

class HeldPackets : public ::testing::Test {
protected:
    void SetUp() override {
        if (requiresAdmission()) {
            _server.requireAdmission();
        }
        ASSERT_EQ(_server.open("127.0.0.1", 0), NET_OK);
        drainEvents(_server);
        _peer = connectRaw(_server.listeningPort());
        ASSERT_GE(_peer, 0);
        ASSERT_TRUE(pumpUntil([&] { return _server.clientCount() == 1; }, [&] { pass(); }));
        for (const tagENVC_NETWORK_MSG& e : drainEvents(_server)) {
            _handle = e.sock;
        }
    }
    void TearDown() override {
        closeFd(_peer);
        _server.close();
    }
    virtual bool requiresAdmission() const { return false; }

    void pass() {
        _server.recvStep();
        _server.sendStep();
    }
    void passes(int n) {
        for (int i = 0; i < n; ++i) {
            pass();
        }
    }
    // The data bodies in the received queue, in order (filler packets of socket 0 left out).
    std::vector<std::string> dataBodies() {
        std::vector<std::string> bodies;
        NetWorkRawDataPtr p;
        while (!_server.popRecvPacket(p)) {
            if (p->sock == _handle) {
                bodies.emplace_back(p->data.get() + PacketHeader::kSize,
                                    p->len - PacketHeader::kSize);
            }
        }
        return bodies;
    }
    // The data bodies that arrive within the deadline, until there are at least n.
    std::vector<std::string> dataBodiesAfterPasses(size_t n) {
        std::vector<std::string> got;
        pumpUntil(
            [&] {
                for (std::string& body : dataBodies()) {
                    got.push_back(body);
                }
                return got.size() >= n;
            },
            [&] { pass(); });
        return got;
    }
    // The next packet the peer receives, or nothing within the deadline.
    std::vector<char> receiveWhole() {
        std::vector<char> bytes(PacketHeader::kSize);
        if (!readExact(_peer, bytes.data(), bytes.size())) {
            return {};
        }
        bytes.resize(PacketHeader::kSize + PacketHeader::read(bytes.data()).bodyLen);
        if (!readExact(_peer, bytes.data() + PacketHeader::kSize,
                       bytes.size() - PacketHeader::kSize)) {
            return {};
        }
        return bytes;
    }
    void sendData(const std::string& body) {
        ASSERT_TRUE(writeAll(
            _peer, buildPacket(1, MSG_DATA, body.data(), static_cast<int32_t>(body.size()))));
    }

    ManualClock _clock;  // still unless a test moves it
    CNetWorkServer _server{"s_command"};
    int _peer = -1;
    int32_t _handle = 0;
};

TEST_F(HeldPackets, ControlRecordsPassDataThatWaitsForAFullQueueAndTheDataKeepsItsOrder) {
    // Someone else's packets fill the queue to its count.
    const std::vector<char> filler = buildPacket(2, MSG_DATA);
    while (!_server.recvQueueFull()) {
        _server.recvQueue().push(makeRawData(0, filler.data(), 32));
    }
    // The first data packet of a connection with none queued still goes; the rest waits.
    for (const char* body : {"one", "two", "three"}) {
        sendData(body);
        ASSERT_TRUE(writeAll(_peer, header(0, MSG_HELLO, 0)));
    }
    ASSERT_TRUE(pumpUntil([&] { return _server.controlQueue().size() == 3; }, [&] { pass(); }));
    EXPECT_EQ(_server.recvQueue().countOf(_handle), 1u);
    EXPECT_FALSE(_server.findClient(_handle)->isClosed());
    EXPECT_EQ(dataBodies(), std::vector<std::string>{"one"});  // and the filler
    EXPECT_EQ(dataBodiesAfterPasses(2), (std::vector<std::string>{"two", "three"}));
}

TEST_F(HeldPackets, ConnectionsThatWaitForAFullQueueTakeTheRoomItFreesInTurn) {
    int second = connectRaw(_server.listeningPort());
    ASSERT_GE(second, 0);
    ASSERT_TRUE(pumpUntil([&] { return _server.clientCount() == 2; }, [&] { pass(); }));
    int32_t secondHandle = 0;
    for (const tagENVC_NETWORK_MSG& e : drainEvents(_server)) {
        secondHandle = e.sock;
    }
    const std::vector<char> filler = buildPacket(2, MSG_DATA);
    while (!_server.recvQueueFull()) {
        _server.recvQueue().push(makeRawData(0, filler.data(), 32));
    }
    for (int i = 0; i < 20; ++i) {
        sendData("a");
        ASSERT_TRUE(writeAll(second, buildPacket(1, MSG_DATA, "b", 1)));
    }
    // Each may queue its first packet; then the rest of both waits.
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto first = _server.findClient(_handle);
            auto other = _server.findClient(secondHandle);
            return first->heldBytes == 19 * 33u && other->heldBytes == 19 * 33u;
        },
        [&] { pass(); }));
    NetWorkRawDataPtr out;
    while (_server.recvQueueFull()) {
        ASSERT_FALSE(_server.popRecvPacket(out));  // fillers: the oldest
    }
    size_t firstGot = 0;
    size_t otherGot = 0;
    for (int slot = 0; slot < 12; ++slot) {
        const size_t firstBefore = _server.recvQueue().countOf(_handle);
        const size_t otherBefore = _server.recvQueue().countOf(secondHandle);
        passes(2);
        firstGot += _server.recvQueue().countOf(_handle) - firstBefore;
        otherGot += _server.recvQueue().countOf(secondHandle) - otherBefore;
        ASSERT_FALSE(_server.popRecvPacket(out));  // a filler again: room for one more
    }
    EXPECT_EQ(firstGot + otherGot, 12u);
    EXPECT_GE(firstGot, 5u);
    EXPECT_GE(otherGot, 5u);
    closeFd(second);
}

// Held back past what it may hold, a connection is not read; it is not taken for silent, and
// its peer, whose heartbeats wait unread, gets one from the server every second.
TEST_F(HeldPackets, AConnectionThatIsNotReadHearsAHeartbeatEverySecondAndStays) {
    const std::vector<char> filler = buildPacket(2, MSG_DATA);
    while (!_server.recvQueueFull()) {
        _server.recvQueue().push(makeRawData(0, filler.data(), 32));
    }
    std::vector<char> body(1 << 20, 'h');
    std::thread writer([&, fd = _peer] {
        for (int i = 0; i < 8; ++i) {  // more than may be held: the writer blocks at last
            if (!writeAll(
                    fd, buildPacket(1, MSG_DATA, body.data(), static_cast<int32_t>(body.size())))) {
                return;
            }
        }
    });
    auto client = _server.findClient(_handle);
    ASSERT_TRUE(pumpUntil([&] { return client->recvUsed >= CNetWorkServer::kMaxHeldBytes; },
                          [&] { pass(); }));
    for (int second = 0; second < 7; ++second) {
        _clock.advance(CNetWorkServer::kKeepAliveIntervalMs + 1);
        passes(3);
        EXPECT_EQ(receiveWhole(), header(0, MSG_HEARTBEAT, 0)) << second;
    }
    EXPECT_FALSE(client->isClosed());
    shutdown(_peer, SHUT_RDWR);  // the writer ends with a failed write
    writer.join();
}

TEST_F(HeldPackets, AConnectionQueuesAFewControlRecordsAtOnceAndTheRestWaitsInOrder) {
    constexpr int kHeartbeats = 20;  // hellos, here: heartbeats are answered, not queued
    for (int i = 0; i < kHeartbeats; ++i) {
        ASSERT_TRUE(writeAll(_peer, header(i, MSG_HELLO, 0)));
    }
    std::vector<int32_t> uids;
    ASSERT_TRUE(pumpUntil([&] {
        passes(3);
        EXPECT_LE(_server.controlQueue().countOf(_handle),
                  CNetWorkServer::kMaxControlPerConnection);
        for (const NetWorkRawDataPtr& p : drainControlPackets(_server)) {
            uids.push_back(PacketHeader::read(p->data.get()).uid);
        }
        return uids.size() >= kHeartbeats;
    }));
    ASSERT_EQ(uids.size(), static_cast<size_t>(kHeartbeats));
    for (int i = 0; i < kHeartbeats; ++i) {
        EXPECT_EQ(uids[i], i);
    }
}

// True when the connection's far end has closed it, without waiting.
bool endedNow(int fd) {
    char byte = 0;
    ssize_t k = recv(fd, &byte, 1, MSG_DONTWAIT);
    return k == 0 || (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

class UnadmittedPackets : public HeldPackets {
protected:
    bool requiresAdmission() const override { return true; }
};

TEST_F(UnadmittedPackets, NoDataGoesBeforeAdmissionThenAllOfItInOrder) {
    ASSERT_TRUE(writeAll(_peer, header(0, MSG_HEARTBEAT, 0)));
    for (int i = 0; i < 100; ++i) {
        sendData("d" + std::to_string(i));
    }
    ASSERT_TRUE(writeAll(_peer, buildPacket(7, MSG_HELLO, "{}", 2)));
    ASSERT_TRUE(pumpUntil([&] { return _server.controlQueue().size() == 1; }, [&] { pass(); }));
    passes(20);
    EXPECT_EQ(_server.recvQueue().size(), 0u);
    _server.admitPeer(_handle);
    std::vector<std::string> got = dataBodiesAfterPasses(100);
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(got[i], "d" + std::to_string(i));
    }
}

// A connection whose hello waits for its judgement and that floods data meanwhile holds a
// bounded buffer and is not read beyond it; nothing of it is queued, and it is not taken for
// silent.
TEST_F(UnadmittedPackets, AFloodOfDataHoldsABoundedBufferAndNothingIsQueued) {
    ASSERT_TRUE(writeAll(_peer, buildPacket(7, MSG_HELLO, "{}", 2)));
    std::vector<char> packet = buildPacket(1, MSG_DATA, std::string(1000, 'f').data(), 1000);
    std::vector<char> chunk;
    for (int i = 0; i < 64; ++i) {
        chunk.insert(chunk.end(), packet.begin(), packet.end());
    }
    for (int round = 0; round < 8; ++round) {  // 512 KiB: more than may be held
        ASSERT_TRUE(writeAll(_peer, chunk));
        passes(20);
    }
    _clock.advance(NetworkBase::kIdleLimitMs + 1);
    passes(20);
    auto client = _server.findClient(_handle);
    ASSERT_TRUE(client);
    EXPECT_LE(client->recvUsed, CNetWorkServer::kMaxHeldBytesUnadmitted);
    EXPECT_EQ(_server.recvQueue().size(), 0u);
    EXPECT_FALSE(client->isClosed());
}

// The part of a huge packet read so far counts too: before its admission a connection never
// holds more than its bound, whatever length its header announces.
TEST_F(UnadmittedPackets, AHugePacketBeingReadHoldsNoMoreThanTheBound) {
    ASSERT_TRUE(writeAll(_peer, buildPacket(7, MSG_HELLO, "{}", 2)));
    std::vector<char> packet = header(1, MSG_DATA, 39000000);
    packet.resize(1 << 20, 'h');
    std::thread writer([&, fd = _peer] { writeAll(fd, packet); });
    auto client = _server.findClient(_handle);
    ASSERT_TRUE(
        pumpUntil([&] { return client->recvUsed >= CNetWorkServer::kMaxHeldBytesUnadmitted; },
                  [&] { pass(); }));
    passes(50);
    EXPECT_EQ(client->recvUsed, CNetWorkServer::kMaxHeldBytesUnadmitted);
    EXPECT_LE(client->recvCapacity, CNetWorkServer::kMaxHeldBytesUnadmitted);
    EXPECT_FALSE(client->isClosed());
    shutdown(_peer, SHUT_RDWR);
    writer.join();
}

// The deadline runs from the accept, on the link's own clock: a connection that said a hello
// waits for its owner's judgement however long that takes; one that said none is closed.
TEST_F(UnadmittedPackets, OnlyAConnectionThatSaidNoHelloIsClosedAtTheDeadline) {
    int second = connectRaw(_server.listeningPort());
    ASSERT_TRUE(pumpUntil([&] { return _server.clientCount() == 2; }, [&] { pass(); }));
    ASSERT_TRUE(writeAll(_peer, buildPacket(7, MSG_HELLO, "{}", 2)));
    ASSERT_TRUE(writeAll(second, header(0, MSG_HEARTBEAT, 0)));
    ASSERT_TRUE(pumpUntil([&] { return _server.controlQueue().size() == 1; }, [&] { pass(); }));
    for (int i = 0; i < 5; ++i) {  // both keep sending heartbeats: neither is silent
        _clock.advance(CNetWorkServer::kHelloDeadlineMs / 5);
        ASSERT_TRUE(writeAll(_peer, header(0, MSG_HEARTBEAT, 0)));
        ASSERT_TRUE(writeAll(second, header(0, MSG_HEARTBEAT, 0)));
        passes(5);
    }
    EXPECT_EQ(_server.clientCount(), 2u);
    _clock.advance(1);
    passes(5);
    EXPECT_EQ(_server.clientCount(), 1u);
    EXPECT_TRUE(_server.findClient(_handle));
    EXPECT_TRUE(peerClosed(second));
    closeFd(second);
}

// Its owner judges nothing but a hello before it admits the connection: other packets go to no
// queue, where they would hold memory outside the connection's bound; after its admission they
// are queued as before.
TEST_F(UnadmittedPackets, BeforeAdmissionOnlyItsHelloIsQueued) {
    const std::string body(CNetWorkServer::kMaxHeldBytesUnadmitted - 1024, 'x');
    const auto length = static_cast<int32_t>(body.size());
    for (int32_t type : {int32_t{MSG_FLASH}, int32_t{MSG_ECHO}, int32_t{99}}) {
        ASSERT_TRUE(writeAll(_peer, buildPacket(1, type, body.data(), length)));
    }
    ASSERT_TRUE(writeAll(_peer, buildPacket(7, MSG_HELLO, "{}", 2)));
    ASSERT_TRUE(pumpUntil([&] { return _server.controlQueue().size() == 1; }, [&] { pass(); }));
    passes(20);
    std::vector<NetWorkRawDataPtr> queued = drainControlPackets(_server);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(PacketHeader::read(queued[0]->data.get()).type, MSG_HELLO);
    EXPECT_FALSE(_server.findClient(_handle)->isClosed());

    _server.admitPeer(_handle);
    ASSERT_TRUE(writeAll(_peer, buildPacket(1, MSG_FLASH, "f", 1)));
    ASSERT_TRUE(pumpUntil([&] { return _server.controlQueue().size() == 1; }, [&] { pass(); }));
    EXPECT_EQ(PacketHeader::read(drainControlPackets(_server)[0]->data.get()).type, MSG_FLASH);
}

TEST_F(UnadmittedPackets, AHelloLargerThanItsLimitCostsItsConnectionAtItsHeader) {
    ASSERT_TRUE(writeAll(_peer, header(7, MSG_HELLO, CNetWorkServer::kMaxHelloBody + 1)));
    ASSERT_TRUE(pumpUntil([&] { return _server.clientCount() == 0; }, [&] { pass(); }));
    EXPECT_EQ(_server.controlQueue().size(), 0u);
    EXPECT_TRUE(peerClosed(_peer));
}

// Strangers can never keep a room out: beyond the bound a new connection takes the place of the
// oldest that said no hello; those that said one, and admitted ones, keep theirs.
TEST_F(UnadmittedPackets, BeyondTheBoundTheOldestSilentConnectionMakesRoom) {
    ASSERT_TRUE(writeAll(_peer, buildPacket(7, MSG_HELLO, "{}", 2)));  // the first: a hello
    ASSERT_TRUE(pumpUntil([&] { return _server.controlQueue().size() == 1; }, [&] { pass(); }));
    int admitted = connectRaw(_server.listeningPort());
    ASSERT_TRUE(pumpUntil([&] { return _server.clientCount() == 2; }, [&] { pass(); }));
    int32_t admittedHandle = drainEvents(_server).back().sock;
    _server.admitPeer(admittedHandle);
    std::vector<int> strangers;
    for (size_t i = 1; i < CNetWorkServer::kMaxUnadmitted; ++i) {
        strangers.push_back(connectRaw(_server.listeningPort()));
        ASSERT_TRUE(pumpUntil([&] { return _server.clientCount() == 2 + i; }, [&] { pass(); }));
    }
    for (int round = 0; round < 3; ++round) {
        strangers.push_back(connectRaw(_server.listeningPort()));
        ASSERT_TRUE(pumpUntil([&] { return endedNow(strangers[round]); }, [&] { pass(); }))
            << round;
        EXPECT_EQ(_server.clientCount(), 1 + CNetWorkServer::kMaxUnadmitted);
    }
    EXPECT_TRUE(_server.findClient(_handle));
    EXPECT_TRUE(_server.findClient(admittedHandle));
    EXPECT_FALSE(endedNow(strangers.back()));
    for (int fd : strangers) {
        closeFd(fd);
    }
    closeFd(admitted);
}

}  // namespace
