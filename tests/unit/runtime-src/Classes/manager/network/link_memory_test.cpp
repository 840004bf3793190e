// What the server's connections and queues cost in resident memory: a flood of large packets
// against a slow game thread stays bounded and loses nothing, and connections that come and go
// give their memory back. The senders are separate processes, so only the server is measured.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "ForkedChild.h"
#include "LinkTestSupport.h"
#include "manager/network/NetWorkServer.h"

namespace {

using namespace linktest;
using namespace std::chrono_literals;
using testsupport::ForkedChild;

constexpr size_t kMiB = 1024 * 1024;

using LinkMemory = ListeningServerTest;

// Sends `count` packets of a 1 MiB body, each carrying its sequence number, then heartbeats
// until told to stop, so that the server never finds the connection idle or closed early.
int floodAndStay(int port, int32_t sender, int count, const ForkedChild::Channel& channel) {
    int fd = connectRaw(port);
    std::vector<char> body(kMiB, static_cast<char>('a' + sender));
    for (int32_t seq = 0; seq < count; ++seq) {
        memcpy(body.data(), &seq, sizeof seq);
        if (fd < 0 || !writeAll(fd, buildPacket(sender, MSG_DATA, body.data(),
                                                static_cast<int32_t>(body.size())))) {
            return 1;
        }
    }
    while (!channel.await('q', 500ms)) {
        if (!writeAll(fd, header(sender, MSG_HEARTBEAT, 0))) {
            return 2;
        }
    }
    return 0;
}

TEST_F(LinkMemory, FourSendersFloodingLargePacketsAtAFrameRateStayBoundedAndArriveInOrder) {
    constexpr int kSenders = 4;
    constexpr int kPackets = 48;  // 192 MiB in all, three times what the queue may hold
    std::vector<std::unique_ptr<ForkedChild>> senders;
    for (int32_t s = 0; s < kSenders; ++s) {
        int serverPort = _port;
        senders.push_back(std::make_unique<ForkedChild>([=](const ForkedChild::Channel& c) {
            return floodAndStay(serverPort, s, kPackets, c);
        }));
        ASSERT_TRUE(senders.back()->started());
    }
    _server.startThreads();
    // A long first frame: the queue fills to its bound before the game thread takes anything.
    EXPECT_TRUE(pumpUntil(
        [&] { return _server.recvQueue().queuedBytes() >= NetworkBase::kMaxQueuedRecvBytes; }, {},
        30000));

    // Then the game thread takes one packet a frame.
    std::array<int32_t, kSenders> next{};
    int received = 0;
    int outOfOrder = 0;
    size_t peakQueued = 0;
    size_t peakResident = 0;
    auto deadline = std::chrono::steady_clock::now() + 120s;
    while (received < kSenders * kPackets && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(16ms);
        peakQueued = std::max(peakQueued, _server.recvQueue().queuedBytes());
        peakResident = std::max(peakResident, residentBytes());
        NetWorkRawDataPtr packet;
        if (_server.popRecvPacket(packet)) {
            continue;
        }
        PacketHeader h = PacketHeader::read(packet->data.get());
        if (h.type != MSG_DATA) {
            continue;
        }
        int32_t seq = 0;
        memcpy(&seq, packet->data.get() + PacketHeader::kSize, sizeof seq);
        ASSERT_TRUE(h.uid >= 0 && h.uid < kSenders);
        ASSERT_EQ(packet->len, static_cast<int32_t>(PacketHeader::kSize + kMiB));
        outOfOrder += seq == next[h.uid] ? 0 : 1;
        next[h.uid] = seq + 1;
        ++received;
    }
    // Checked before the senders leave: none was dropped, as idle or otherwise.
    for (const tagENVC_NETWORK_MSG& e : drainEvents(_server)) {
        EXPECT_EQ(e.event, NET_EVENT_OPENED) << "a sender's connection was closed";
    }
    for (auto& sender : senders) {
        sender->signal('q');
        EXPECT_EQ(sender->wait(), 0);
    }

    EXPECT_EQ(received, kSenders * kPackets);
    EXPECT_EQ(outOfOrder, 0);
    // Bounded: a pass may complete what it reads after the queue filled, no more.
    EXPECT_LE(peakQueued, NetworkBase::kMaxQueuedRecvBytes + 8 * kMiB);
    if (!underSanitizer()) {
        EXPECT_LT(peakResident, 200 * kMiB);
    }
    std::printf("flood: peak resident %.1f MiB, peak queued %.1f MiB\n",
                static_cast<double>(peakResident) / kMiB, static_cast<double>(peakQueued) / kMiB);
}

// A header may announce a body of 39,000,000 bytes: the connection's buffer follows the bytes
// that came, not the announcement.
TEST_F(LinkMemory, ConnectionsAnnouncingHugeBodiesCostTheBytesTheySent) {
    constexpr size_t kConnections = 60;
    const std::vector<char> start = header(1, MSG_DATA, 39000000);
    _server.recvStep();
    const size_t before = residentBytes();
    std::vector<int> fds;
    for (size_t i = 0; i < kConnections; ++i) {
        fds.push_back(connectRaw(_port));
        ASSERT_TRUE(fds.back() >= 0 && writeAll(fds.back(), start));
    }
    std::vector<int32_t> handles;
    auto holdWhatTheySent = [&](size_t bytes) {
        for (const tagENVC_NETWORK_MSG& e : drainEvents(_server)) {
            handles.push_back(e.sock);
        }
        size_t holding = 0;
        for (int32_t handle : handles) {
            auto client = _server.findClient(handle);
            holding += client && client->recvUsed == bytes;
        }
        return holding == kConnections;
    };
    // The header first, then one byte of the body after it.
    ASSERT_TRUE(
        pumpUntil([&] { return holdWhatTheySent(start.size()); }, [&] { _server.recvStep(); }));
    for (int fd : fds) {
        ASSERT_TRUE(writeAll(fd, "x", 1));
    }
    EXPECT_TRUE(
        pumpUntil([&] { return holdWhatTheySent(start.size() + 1); }, [&] { _server.recvStep(); }));
    const size_t after = residentBytes();
    EXPECT_TRUE(drainPackets(_server).empty());
    for (int32_t handle : handles) {
        EXPECT_LE(_server.findClient(handle)->recvCapacity, 2 * CNetWorkServer::kReadChunk);
    }
    for (int fd : fds) {
        closeFd(fd);
    }
    std::printf("60 announced bodies: resident %+.2f MiB\n",
                (static_cast<double>(after) - static_cast<double>(before)) / kMiB);
    if (!underSanitizer()) {
        EXPECT_LT(after, before + 4 * kMiB);
    }
    EXPECT_TRUE(pumpUntil([&] { return _server.clientCount() == 0; }, [&] { _server.recvStep(); }));
}

class Batch {
public:
    // Opens n connections that each send a small packet, and waits until the server has them
    // all.
    Batch(CNetWorkServer& server, int port, size_t n) : _server(server) {
        for (size_t i = 0; i < n; ++i) {
            int fd = connectRaw(port);
            EXPECT_TRUE(fd >= 0 && writeAll(fd, buildPacket(1, MSG_DATA, "b", 1)));
            _fds.push_back(fd);
        }
        size_t packets = 0;
        EXPECT_TRUE(pumpUntil([&] {
            packets += drainPackets(_server).size();
            return packets >= n && _server.clientCount() == n;
        }));
        drainEvents(_server);
    }
    ~Batch() {
        for (int fd : _fds) {
            closeFd(fd);
        }
        EXPECT_TRUE(pumpUntil([&] { return _server.clientCount() == 0; }));
        drainEvents(_server);
    }

private:
    CNetWorkServer& _server;
    std::vector<int> _fds;
};

TEST_F(LinkMemory, AThousandConnectionsOpenedAndClosedGiveTheirMemoryBack) {
    constexpr size_t kBatch = 50;  // within the 63 connections served at once
    _server.startThreads();
    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        Batch batch(_server, _port, kBatch);
    }
    const size_t start = residentBytes();
    size_t peakOpen = start;
    for (size_t opened = 0; opened < 1000; opened += kBatch) {
        Batch batch(_server, _port, kBatch);
        peakOpen = std::max(peakOpen, residentBytes());
    }
    const size_t end = residentBytes();
    std::printf("connections: %.1f KiB resident per open connection, %.1f KiB left after 1000\n",
                static_cast<double>(peakOpen - start) / kBatch / 1024,
                (static_cast<double>(end) - static_cast<double>(start)) / 1024);
    if (underSanitizer()) {
        return;
    }
    // Kilobytes per connection (no more than one read's room each), and back within a few MiB.
    EXPECT_LT(peakOpen - start, kBatch * CNetWorkServer::kReadChunk);
    EXPECT_LT(end, start + 4 * kMiB);
}

}  // namespace
