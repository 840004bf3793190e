// Packets the server may not hand on yet: data that waits for room in the received queue, or
// for its connection's admission, stays in order in the connection's buffer, while the
// connection's control records are still taken out from behind it, a few at a time.

#include <gtest/gtest.h>

#include <sys/socket.h>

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

TEST_F(HeldPackets, HeartbeatsPassDataThatWaitsForAFullQueueAndTheDataKeepsItsOrder) {
    // Someone else's packets fill the queue to its count.
    const std::vector<char> filler = buildPacket(2, MSG_DATA);
    while (!_server.recvQueueFull()) {
        _server.recvQueue().push(makeRawData(0, filler.data(), 32));
    }
    // The first data packet of a connection with none queued still goes; the rest waits.
    for (const char* body : {"one", "two", "three"}) {
        sendData(body);
        ASSERT_TRUE(writeAll(_peer, header(0, MSG_HEARTBEAT, 0)));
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
    constexpr int kHeartbeats = 20;
    for (int i = 0; i < kHeartbeats; ++i) {
        ASSERT_TRUE(writeAll(_peer, header(i, MSG_HEARTBEAT, 0)));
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
    ASSERT_TRUE(pumpUntil([&] { return _server.controlQueue().size() == 2; }, [&] { pass(); }));
    passes(20);
    EXPECT_EQ(_server.recvQueue().size(), 0u);
    _server.admitPeer(_handle);
    std::vector<std::string> got = dataBodiesAfterPasses(100);
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(got[i], "d" + std::to_string(i));
    }
}

// A stranger that floods data without being admitted holds a bounded buffer and is not read
// beyond it; nothing of it is queued, and it is not taken for silent meanwhile.
TEST_F(UnadmittedPackets, AFloodOfDataHoldsABoundedBufferAndNothingIsQueued) {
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
    EXPECT_LE(client->recvUsed,
              CNetWorkServer::kMaxHeldBytesUnadmitted + CNetWorkServer::kReadChunk);
    EXPECT_EQ(_server.recvQueue().size(), 0u);
    EXPECT_FALSE(client->isClosed());
}

}  // namespace
