// Both endpoints with their worker threads, talking over loopback.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "manager/network/NetWorkClient.h"
#include "manager/network/NetWorkServer.h"

namespace {

using namespace linktest;

// A server and its clients run in one process, each with its own threads moving bytes between the
// sockets and the queues. The test thread stands in for both games: it queues packets on a client,
// lets serveOnce answer what the server received, and pops the replies from that client. Since the
// server's threads hand data packets over without answering them, a test that waits for data to
// come back must keep calling serveOnce while it waits. TearDown stops each endpoint's threads
// before closing it, and also runs after tests that have already stopped and closed theirs.
class Link : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(_server.open("127.0.0.1", 0), NET_OK);
        _server.startThreads();
    }

    void TearDown() override {
        for (auto& c : _clients) {
            c->stopThreads();
            c->close();
        }
        _server.stopThreads();
        _server.close();
    }

    CNetWorkClient& addClient() {
        // The clients are held by pointer, so the reference returned here stays valid when a later
        // addClient makes the vector grow.
        _clients.push_back(std::make_unique<CNetWorkClient>("command"));
        CNetWorkClient& c = *_clients.back();
        EXPECT_EQ(c.open("127.0.0.1", _server.listeningPort()), NET_OK);
        c.startThreads();
        return c;
    }

    // Plays the main process's manager for one pass: answers heartbeats, returns data packets
    // to their sender. The data packets seen so far.
    size_t serveOnce() {
        NetWorkRawDataPtr packet;
        // popRecvPacket returns true when the queue is empty, so the loop runs while it returns
        // false.
        while (!_server.popRecvPacket(packet)) {
            PacketHeader h = PacketHeader::read(packet->data.get());
            if (h.type == MSG_HEARTBEAT) {
                _server.pushSendPacket(
                    makeRawData(packet->sock, buildPacket(0, MSG_HEARTBEAT).data(), 32));
            } else if (h.type == MSG_DATA) {
                _server.pushSendPacket(makeRawData(packet->sock, packet->data.get(), packet->len));
                ++_dataSeen;
            }
        }
        // This is a running total for the whole test, not the count of this call.
        return _dataSeen;
    }

    static std::vector<char> dataPacket(int client, int seq) {
        // Client 7 and sequence 1 give the six bytes "7:1" and three zeros, so a body cut at its
        // first zero byte would not compare equal.
        std::string body =
            std::to_string(client) + ":" + std::to_string(seq) + std::string(3, '\0');
        return buildPacket(client, MSG_DATA, body.data(), static_cast<int32_t>(body.size()));
    }

    static void sendData(CNetWorkClient& c, const std::vector<char>& packet) {
        ASSERT_EQ(
            c.pushSendPacket(makeRawData(0, packet.data(), static_cast<int32_t>(packet.size()))),
            0);
    }

    CNetWorkServer _server{"s_command"};
    std::vector<std::unique_ptr<CNetWorkClient>> _clients;
    size_t _dataSeen = 0;
};

TEST_F(Link, DataGoesRoundTripAndHeartbeatsAreAnswered) {
    CNetWorkClient& c = addClient();
    std::vector<char> packet = dataPacket(7, 1);
    sendData(c, packet);
    NetWorkRawDataPtr back;
    ASSERT_TRUE(pumpUntil([&] {
        serveOnce();
        NetWorkRawDataPtr p;
        while (!c.popRecvPacket(p)) {
            if (PacketHeader::read(p->data.get()).type == MSG_DATA) {
                back = p;
            }
        }
        return back != nullptr;
    }));
    EXPECT_EQ(packetOf(back), packet);
    // The packet was queued with socket 0; the received record carries the client's own handle.
    EXPECT_EQ(back->sock, c.connectionHandle());
}

TEST_F(Link, SeveralClientsEachGetTheirOwnPacketsBackInOrder) {
    constexpr int kClients = 8;
    constexpr int kPackets = 50;
    for (int i = 0; i < kClients; ++i) {
        addClient();
    }
    // Sending round by round keeps all eight clients busy together, which would expose packets
    // handed to the wrong one.
    for (int seq = 0; seq < kPackets; ++seq) {
        for (int i = 0; i < kClients; ++i) {
            sendData(*_clients[i], dataPacket(i, seq));
        }
    }
    std::vector<std::vector<std::vector<char>>> received(kClients);
    auto allBack = [&] {
        serveOnce();
        bool done = true;
        for (int i = 0; i < kClients; ++i) {
            NetWorkRawDataPtr p;
            while (!_clients[i]->popRecvPacket(p)) {
                if (PacketHeader::read(p->data.get()).type == MSG_DATA) {
                    received[i].push_back(packetOf(p));
                }
            }
            done = done && received[i].size() >= kPackets;
        }
        return done;
    };
    ASSERT_TRUE(pumpUntil(allBack, {}, 20000));
    for (int i = 0; i < kClients; ++i) {
        ASSERT_EQ(received[i].size(), static_cast<size_t>(kPackets));
        for (int seq = 0; seq < kPackets; ++seq) {
            EXPECT_EQ(received[i][seq], dataPacket(i, seq)) << i << ":" << seq;
        }
    }
}

TEST_F(Link, TheClientDropsWhenTheServerGoesAway) {
    CNetWorkClient& c = addClient();
    // A TCP connect can succeed before the server accepts it, so this waits until the server holds
    // the connection it is about to close.
    ASSERT_TRUE(pumpUntil([&] { return _server.clientCount() == 1; }));
    _server.stopThreads();
    _server.close();
    std::vector<tagENVC_NETWORK_MSG> events;
    ASSERT_TRUE(pumpUntil([&] {
        for (auto& e : drainEvents(c)) {
            events.push_back(e);
        }
        return !events.empty() && events.back().event == NET_EVENT_CLOSED;
    }));
    EXPECT_EQ(c.getStatus(), NET_PEER_DROPPED);
    EXPECT_EQ(c.connectionHandle(), 0);
}

TEST_F(Link, BothEndsStopWhileTrafficFlows) {
    CNetWorkClient& c = addClient();
    std::vector<char> body(200000, 'w');
    std::vector<char> packet =
        buildPacket(1, MSG_DATA, body.data(), static_cast<int32_t>(body.size()));
    for (int i = 0; i < 20; ++i) {
        sendData(c, packet);
    }
    // Two of the twenty packets of about 200 KB are enough to show traffic moving; the stops then
    // come without waiting for the others.
    ASSERT_TRUE(pumpUntil([&] { return serveOnce() >= 2; }));
    c.stopThreads();
    _server.stopThreads();
    c.close();
    _server.close();
    SUCCEED();
}

TEST_F(Link, AnEchoFromARawPeerComesBackWhileThreadsRun) {
    int fd = connectRaw(_server.listeningPort());
    std::vector<char> echo = header(-9, MSG_ECHO, 0);
    // Byte 12 is one of the reserved bytes, so a reply rebuilt from the header's fields would lose
    // it.
    echo[12] = 0x5A;
    ASSERT_TRUE(writeAll(fd, echo));
    std::vector<char> back(32);
    EXPECT_TRUE(readExact(fd, back.data(), 32));
    EXPECT_EQ(back, echo);
    closeFd(fd);
}

}  // namespace
