// The main process's endpoint, its steps driven by the test, against plain loopback peers.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "LinkTestSupport.h"
#include "manager/network/NetWorkServer.h"

namespace {

using namespace linktest;

// The server's worker threads are never started here: the test thread calls the receive and send
// steps itself, so what happens between two checks is under its control. A test joins raw loopback
// peers, writes bytes to their descriptors, and repeats passes until the wanted packet, event or
// byte shows up. A peer is known by its descriptor on the test's side and by the handle from its
// opened event on the server's side. Events drained from the server are collected in _events, so a
// check can still find one that came earlier. Timing tests replace the clock and advance it by
// hand.
struct Peer {
    int fd = -1;
    int32_t handle = 0;
};

class ServerLink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(_server.open("127.0.0.1", 0), NET_OK);
        _port = _server.listeningPort();
        ASSERT_GT(_port, 0);
        // Takes the listener's opened event out of the server first, so it is always the first
        // entry of _events.
        noteEvents();
    }

    void TearDown() override {
        _server.close();
        // A test that closes a peer itself sets the stored descriptor to -1, since the number may
        // belong to another socket by now.
        for (const Peer& p : _peers) {
            closeFd(p.fd);
        }
    }

    // One round of the work that the two worker threads would do, always receiving before sending.
    void pass() {
        _server.recvStep();
        _server.sendStep();
    }

    void noteEvents() {
        for (const tagENVC_NETWORK_MSG& e : drainEvents(_server)) {
            _events.push_back(e);
        }
    }

    // A new raw connection, accepted by the server.
    Peer join() {
        Peer p;
        p.fd = connectRaw(_port);
        // The count is taken after connecting but before any pass. Only a pass can accept the
        // connection, so the increase cannot be missed.
        size_t before = _server.clientCount();
        EXPECT_TRUE(pumpUntil([&] { return _server.clientCount() > before; }, [&] { pass(); }));
        noteEvents();
        // The handle stays 0 when the newest event is not an opened one.
        if (!_events.empty() && _events.back().event == NET_EVENT_OPENED) {
            p.handle = _events.back().sock;
        }
        // The caller gets a copy, so a test that closes the descriptor must mark it in _peers,
        // where TearDown looks.
        _peers.push_back(p);
        return p;
    }

    bool closedEventFor(int32_t handle) {
        noteEvents();
        for (const tagENVC_NETWORK_MSG& e : _events) {
            if (e.event == NET_EVENT_CLOSED && e.sock == handle) {
                return true;
            }
        }
        return false;
    }

    std::vector<NetWorkRawDataPtr> packetsAfterPasses(size_t count) {
        std::vector<NetWorkRawDataPtr> got;
        // The result of the wait is ignored: after a timeout fewer packets than asked for are
        // returned, and one pass may also bring more. Callers therefore check the size.
        pumpUntil(
            [&] {
                for (auto& p : drainPackets(_server)) {
                    got.push_back(p);
                }
                return got.size() >= count;
            },
            [&] { pass(); });
        return got;
    }

    // Returns 0 when the connection took the bytes and 1 when they were refused.
    int send(int32_t handle, const std::vector<char>& bytes) {
        return _server.pushSendPacket(
            makeRawData(handle, bytes.data(), static_cast<int32_t>(bytes.size())));
    }

    CNetWorkServer _server{"s_command"};
    int _port = 0;
    std::vector<Peer> _peers;
    std::vector<tagENVC_NETWORK_MSG> _events;
};

TEST_F(ServerLink, OpenQueuesTheListenersOpenedEvent) {
    ASSERT_EQ(_events.size(), 1u);
    EXPECT_EQ(_events[0].event, NET_EVENT_OPENED);
    EXPECT_EQ(_events[0].isListener, 1);
    EXPECT_EQ(_events[0].sock, _server.listenerHandle());
}

TEST_F(ServerLink, OpenFailsOnATakenPortAndOnAnythingButLoopback) {
    CNetWorkServer other("s_command");
    EXPECT_EQ(other.open("127.0.0.1", _port), NET_OPEN_FAILED);
    for (const char* ip : {"0.0.0.0", "10.1.2.3", "localhost", "", "127.0.0.1:80"}) {
        EXPECT_EQ(other.open(ip, 0), NET_OPEN_FAILED) << ip;
    }
    // Failed opens leave no event behind, so no closed event has to follow them.
    EXPECT_TRUE(drainEvents(other).empty());
    EXPECT_EQ(_server.open("127.0.0.1", 0), NET_OPEN_FAILED);  // already listening
}

TEST_F(ServerLink, AnEchoComesBackByteForByteAndIsNotQueued) {
    Peer p = join();
    std::vector<char> echo = header(77, MSG_ECHO, 0);
    // Fills the 20 reserved bytes, which a reply rebuilt from the header's fields would not
    // reproduce.
    memset(echo.data() + 8, 0xAB, 20);
    ASSERT_TRUE(writeAll(p.fd, echo));
    std::vector<char> back(32);
    ASSERT_TRUE(pumpUntil([&] { return !silentFor(p.fd, 0); }, [&] { pass(); }));
    ASSERT_TRUE(readExact(p.fd, back.data(), 32));
    EXPECT_EQ(back, echo);
    EXPECT_EQ(_server.recvQueue().size(), 0u);
    noteEvents();
    EXPECT_EQ(_events.size(), 2u);  // the listener's and the connection's opened events
}

TEST_F(ServerLink, AHeartbeatIsAnsweredAtOnceAndNotQueued) {
    Peer p = join();
    ASSERT_TRUE(writeAll(p.fd, header(9, MSG_HEARTBEAT, 0)));
    ASSERT_TRUE(pumpUntil([&] { return !silentFor(p.fd, 0); }, [&] { pass(); }));
    std::vector<char> answer(32);
    ASSERT_TRUE(readExact(p.fd, answer.data(), answer.size()));
    EXPECT_EQ(answer, header(0, MSG_HEARTBEAT, 0));
    EXPECT_EQ(_server.recvQueue().size() + _server.controlQueue().size(), 0u);
}

TEST_F(ServerLink, EveryOtherPacketIsQueuedWholeDataApartFromControlRecords) {
    struct Case {
        int32_t type;
        int32_t bodyLen;
    };
    Peer p = join();
    std::vector<std::vector<char>> data;
    std::vector<std::vector<char>> control;
    for (const Case& c : std::vector<Case>{{MSG_ECHO, 3},
                                           {MSG_HELLO, 9},
                                           {MSG_DATA, 0},
                                           {MSG_DATA, 5},
                                           {MSG_FLASH, 0},
                                           {5, 2},
                                           {-3, 0}}) {
        std::vector<char> packet = header(4, c.type, c.bodyLen);
        packet.resize(32 + c.bodyLen, static_cast<char>('a' + data.size() + control.size()));
        (c.type == MSG_DATA ? data : control).push_back(packet);
        ASSERT_TRUE(writeAll(p.fd, packet));
    }
    std::vector<NetWorkRawDataPtr> got = packetsAfterPasses(data.size() + control.size());
    ASSERT_EQ(got.size(), data.size() + control.size());
    // Each queue in the order of arrival: control records first here, as drainPackets takes.
    std::vector<std::vector<char>> expected = control;
    expected.insert(expected.end(), data.begin(), data.end());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(packetOf(got[i]), expected[i]) << i;
        EXPECT_EQ(got[i]->sock, p.handle);
        EXPECT_EQ(got[i]->addr.ip, "127.0.0.1");
    }
    EXPECT_TRUE(silentFor(p.fd, 10));  // the type-0 packet with a body is not echoed
}

TEST_F(ServerLink, WholePacketsOfOneReadAreCutOutAndTheRestWaits) {
    Peer p = join();
    std::vector<char> bytes;
    for (int i = 0; i < 3; ++i) {
        std::vector<char> packet = buildPacket(i, MSG_DATA, "body", 4);
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    std::vector<char> fourth = buildPacket(3, MSG_DATA, "tail", 4);
    // Three packets of 36 bytes and the first 10 bytes of a fourth go out in one write.
    bytes.insert(bytes.end(), fourth.begin(), fourth.begin() + 10);
    ASSERT_TRUE(writeAll(p.fd, bytes));
    std::vector<NetWorkRawDataPtr> got = packetsAfterPasses(3);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PacketHeader::read(got[i]->data.get()).uid, i);
    }
    auto client = _server.findClient(p.handle);
    ASSERT_TRUE(client);
    // After the whole packets are cut out, the 10 remaining bytes must lie at the front of the
    // buffer, where the other 26 are appended.
    EXPECT_EQ(client->recvUsed, 10u);
    EXPECT_EQ(memcmp(client->recvBuffer, fourth.data(), 10), 0);

    ASSERT_TRUE(writeAll(p.fd, fourth.data() + 10, fourth.size() - 10));
    got = packetsAfterPasses(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(packetOf(got[0]), fourth);
    EXPECT_EQ(client->recvUsed, 0u);
}

TEST_F(ServerLink, AHeaderSplitAcrossReadsIsTakenAfterTheSecond) {
    Peer p = join();
    std::vector<char> packet = buildPacket(1, MSG_DATA, "split", 5);
    ASSERT_TRUE(writeAll(p.fd, packet.data(), 20));
    // The passes give the 20 bytes ample chance to be read. They are less than the 32 of a header,
    // so nothing may be taken from them yet.
    for (int i = 0; i < 20; ++i) {
        pass();
    }
    EXPECT_EQ(_server.recvQueue().size(), 0u);
    ASSERT_TRUE(writeAll(p.fd, packet.data() + 20, packet.size() - 20));
    std::vector<NetWorkRawDataPtr> got = packetsAfterPasses(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(packetOf(got[0]), packet);
}

TEST_F(ServerLink, ABodyLengthOutsideTheLimitClosesTheConnectionAfterWhatCameBefore) {
    for (int32_t bodyLen : {-1, 41943009, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(bodyLen);
        Peer p = join();
        std::vector<char> bytes = buildPacket(1, MSG_DATA, "ok", 2);
        std::vector<char> bad = header(1, MSG_DATA, bodyLen);
        bytes.insert(bytes.end(), bad.begin(), bad.end());
        ASSERT_TRUE(writeAll(p.fd, bytes));
        std::vector<NetWorkRawDataPtr> got;
        ASSERT_TRUE(pumpUntil(
            [&] {
                for (auto& packet : drainPackets(_server)) {
                    got.push_back(packet);
                }
                return closedEventFor(p.handle);
            },
            [&] { pass(); }));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(packetOf(got[0]), buildPacket(1, MSG_DATA, "ok", 2));
        EXPECT_FALSE(_server.findClient(p.handle));
        EXPECT_TRUE(peerClosed(p.fd));
    }
}

TEST_F(ServerLink, TheLargestPacketPassesTheHeaderCheck) {
    Peer p = join();
    // With the 32 bytes of header this is exactly 40 MiB, the largest length the check lets
    // through. The connection then simply waits for the rest of the body.
    ASSERT_TRUE(writeAll(p.fd, header(1, MSG_DATA, 41943008)));
    ASSERT_TRUE(writeAll(p.fd, std::vector<char>(1000, 'x')));
    for (int i = 0; i < 20; ++i) {
        pass();
    }
    EXPECT_FALSE(closedEventFor(p.handle));
    EXPECT_TRUE(_server.findClient(p.handle));
}

TEST_F(ServerLink, APacketLargerThanTheReceiveBufferClosesTheConnectionWhenItIsFull) {
    Peer p = join();
    std::vector<char> packet = header(1, MSG_DATA, 41943008);
    packet.resize(41943040, 'f');
    // The writer stops when the server resets the connection.
    std::thread writer([&] { writeAll(p.fd, packet); });
    // The passes run here while the other thread writes. The packet is far larger than the socket
    // buffers, so a write on this thread would block with nobody reading.
    EXPECT_TRUE(pumpUntil([&] { return closedEventFor(p.handle); }, [&] { pass(); }, 30000));
    writer.join();
    EXPECT_EQ(_server.recvQueue().size(), 0u);
}

TEST_F(ServerLink, ANewConnectionHasNoBufferAndALargePacketsBufferGoesOnceIdle) {
    ManualClock clock;
    Peer p = join();
    auto client = _server.findClient(p.handle);
    EXPECT_EQ(client->recvCapacity + client->sendCapacity, 0u);
    std::vector<char> body(1 << 20, 'l');
    ASSERT_TRUE(
        writeAll(p.fd, buildPacket(1, MSG_DATA, body.data(), static_cast<int32_t>(body.size()))));
    ASSERT_EQ(packetsAfterPasses(1).size(), 1u);
    EXPECT_EQ(client->recvUsed, 0u);
    EXPECT_EQ(client->recvCapacity, 0x200000u);  // kept while large packets may follow
    ASSERT_TRUE(writeAll(p.fd, buildPacket(1, MSG_DATA, "s", 1)));
    ASSERT_EQ(packetsAfterPasses(1).size(), 1u);
    clock.advance(tagNetWorkClientInfo::kLargeBufferIdleMs + 1);
    pass();
    EXPECT_EQ(client->recvCapacity, 0u);
    EXPECT_FALSE(client->isClosed());
}

// What the room side refuses to send is exactly what would not arrive.
TEST_F(ServerLink, ThePacketOfTheLargestAcceptedLengthArrivesWhole) {
    Peer p = join();
    const int64_t total = CNetWorkServer::kLargestAcceptedPacket;
    std::vector<char> packet = header(1, MSG_DATA, static_cast<int32_t>(total - 32));
    packet.resize(static_cast<size_t>(total), 'g');
    std::thread writer([&] { writeAll(p.fd, packet); });
    std::vector<NetWorkRawDataPtr> got;
    EXPECT_TRUE(pumpUntil(
        [&] {
            for (auto& received : drainPackets(_server)) {
                got.push_back(received);
            }
            // Also stops on a closed event, so a refused packet fails the test at once instead of
            // after the full wait.
            return !got.empty() || closedEventFor(p.handle);
        },
        [&] { pass(); }, 30000));
    writer.join();
    EXPECT_FALSE(closedEventFor(p.handle));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->len, total);
}

TEST_F(ServerLink, APeerThatVanishesMidPacketGivesAClosedEventWithItsAddress) {
    Peer p = join();
    sockaddr_in local{};
    socklen_t size = sizeof local;
    // The local address has to be read before the descriptor is closed; the event must report this
    // same port as the peer's.
    getsockname(p.fd, reinterpret_cast<sockaddr*>(&local), &size);
    std::vector<char> partial = header(1, MSG_DATA, 100);
    // 60 of the 132 announced bytes: the header and 28 bytes of body.
    partial.resize(60, 'z');
    ASSERT_TRUE(writeAll(p.fd, partial));
    closeFd(p.fd);
    _peers.back().fd = -1;
    ASSERT_TRUE(pumpUntil([&] { return closedEventFor(p.handle); }, [&] { pass(); }));
    const tagENVC_NETWORK_MSG& closed = _events.back();
    EXPECT_EQ(closed.isListener, 0);
    EXPECT_EQ(closed.ip, "127.0.0.1");
    EXPECT_EQ(closed.port, ntohs(local.sin_port));
    EXPECT_EQ(_server.recvQueue().size(), 0u);
}

TEST_F(ServerLink, IdleConnectionsCloseAfterMoreThanFiveSecondsAcrossATickWrap) {
    // The second start is 4096 ms before the 32-bit tick count wraps, so adding 5000 ends at 904.
    // The elapsed time must still come out as 5000.
    for (uint32_t start : {100000u, 0xFFFFF000u}) {
        SCOPED_TRACE(start);
        ManualClock clock(start);
        Peer p = join();
        clock.advance(5000);
        // Exactly 5000 ms is not yet too long; the next millisecond is.
        pass();
        EXPECT_FALSE(closedEventFor(p.handle));
        clock.advance(1);
        pass();
        EXPECT_TRUE(closedEventFor(p.handle));
    }
}

TEST_F(ServerLink, ReceivedBytesKeepAConnectionAlive) {
    ManualClock clock;
    Peer p = join();
    clock.advance(4000);
    ASSERT_TRUE(writeAll(p.fd, buildPacket(1, MSG_DATA, "alive", 5)));
    ASSERT_EQ(packetsAfterPasses(1).size(), 1u);
    clock.advance(4000);
    pass();
    EXPECT_FALSE(closedEventFor(p.handle));
}

// Every connection accepted is read: none waits unwatched until its idle limit.
TEST_F(ServerLink, AHundredConnectionsAreAllWatchedAndServed) {
    std::vector<Peer> joined;
    for (int i = 0; i < 100; ++i) {
        joined.push_back(join());
    }
    EXPECT_EQ(_server.clientCount(), 100u);
    EXPECT_EQ(_server.watchedCount(), 101u);  // the listener too
    for (const Peer& p : joined) {
        ASSERT_TRUE(writeAll(p.fd, buildPacket(p.handle, MSG_DATA, "hi", 2)));
    }
    std::vector<NetWorkRawDataPtr> got = packetsAfterPasses(joined.size());
    EXPECT_EQ(got.size(), joined.size());
}

TEST_F(ServerLink, TwoWaitingConnectionsAreAcceptedInTwoPasses) {
    int a = connectRaw(_port);
    int b = connectRaw(_port);
    _peers.push_back({a, 0});
    _peers.push_back({b, 0});
    // The step is called inside the condition, so the wait ends with the very step that accepts
    // the first connection, and the second is still waiting.
    ASSERT_TRUE(pumpUntil([&] { return _server.recvStep() == NET_OK; }, [] {}));
    EXPECT_EQ(_server.clientCount(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return _server.clientCount() == 2; }, [&] { _server.recvStep(); }));
}

TEST_F(ServerLink, QueuedPacketsLeaveOnTheirConnectionInOrder) {
    Peer a = join();
    Peer b = join();
    std::vector<char> first = buildPacket(0, MSG_DATA, "first", 5);
    std::vector<char> second = buildPacket(0, MSG_DATA, "second", 6);
    EXPECT_EQ(send(b.handle, first), 0);
    EXPECT_EQ(send(b.handle, second), 0);
    std::vector<char> got(first.size() + second.size());
    ASSERT_TRUE(pumpUntil([&] { return !silentFor(b.fd, 0); }, [&] { pass(); }));
    ASSERT_TRUE(readExact(b.fd, got.data(), got.size()));
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(got, first);
    EXPECT_TRUE(silentFor(a.fd, 10));
}

// A flash request goes between two data packets, not behind all that waits, and never inside
// the packet that is leaving.
TEST_F(ServerLink, ARequestLeavesAheadOfTheDataThatWaitsAtThePacketBoundary) {
    Peer p = join();
    std::vector<char> body(1 << 20, 'd');
    std::vector<char> data =
        buildPacket(0, MSG_DATA, body.data(), static_cast<int32_t>(body.size()));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(send(p.handle, data), 0);
    }
    _server.sendStep();  // the first packet is on its way, the socket takes part of it
    const std::vector<char> flash = buildPacket(0, MSG_FLASH);
    ASSERT_EQ(send(p.handle, flash), 0);
    std::vector<char> expected = data;
    expected.insert(expected.end(), flash.begin(), flash.end());
    expected.insert(expected.end(), data.begin(), data.end());
    expected.insert(expected.end(), data.begin(), data.end());
    std::vector<char> got(expected.size());
    std::thread reader([&] { EXPECT_TRUE(readExact(p.fd, got.data(), got.size())); });
    auto client = _server.findClient(p.handle);
    pumpUntil(
        [&] {
            std::lock_guard<std::mutex> lock(client->mutex);
            return client->sendUsed == 0 && client->controlOut.empty();
        },
        [&] { _server.sendStep(); });
    reader.join();
    EXPECT_TRUE(got == expected);
}

TEST_F(ServerLink, PushSendPacketRefusesUnknownAndSweptConnections) {
    Peer p = join();
    std::vector<char> packet = buildPacket(0, MSG_FLASH);
    // Neither a handle that was never given out nor 0 names a connection, and an empty pointer is
    // refused in the same way.
    EXPECT_EQ(send(p.handle + 1000, packet), 1);
    EXPECT_EQ(send(0, packet), 1);
    EXPECT_EQ(_server.pushSendPacket(nullptr), 1);
    closeFd(p.fd);
    _peers.back().fd = -1;
    ASSERT_TRUE(pumpUntil([&] { return closedEventFor(p.handle); }, [&] { pass(); }));
    EXPECT_EQ(send(p.handle, packet), 1);
}

TEST_F(ServerLink, AStaleHandleNeverReachesALaterConnection) {
    Peer first = join();
    closeFd(first.fd);
    _peers.back().fd = -1;
    ASSERT_TRUE(pumpUntil([&] { return closedEventFor(first.handle); }, [&] { pass(); }));
    pass();  // the send thread's pass closes the old descriptor, so its number is free again
    Peer second = join();
    // The new connection may get the old descriptor number, but handles are not descriptors, so
    // the old one does not lead to it.
    EXPECT_NE(second.handle, first.handle);
    EXPECT_EQ(send(first.handle, buildPacket(0, MSG_DATA, "stale", 5)), 1);
    for (int i = 0; i < 10; ++i) {
        pass();
    }
    EXPECT_TRUE(silentFor(second.fd, 10));
}

TEST_F(ServerLink, ALargeSendBufferLeavesAtMostOneMebibytePerPass) {
    Peer p = join();
    // The header is taken off the body, which makes the whole packet exactly 3 MiB.
    std::vector<char> big(3 * 1048576 - 32, 'b');
    std::vector<char> packet =
        buildPacket(0, MSG_DATA, big.data(), static_cast<int32_t>(big.size()));
    ASSERT_EQ(send(p.handle, packet), 0);
    auto client = _server.findClient(p.handle);
    _server.sendStep();
    {
        std::lock_guard<std::mutex> lock(client->mutex);
        // One step may send at most 1 MiB of the 3, so at least 2 MiB must still wait. The mutex
        // is held to read the count and let go before the next step.
        EXPECT_GE(client->sendUsed, 2u * 1048576);
    }
    std::vector<char> got(packet.size());
    // Another thread reads, because the server could not send the rest once the socket buffers
    // were full.
    std::thread reader([&] { EXPECT_TRUE(readExact(p.fd, got.data(), got.size())); });
    int passes = 0;
    pumpUntil(
        [&] {
            std::lock_guard<std::mutex> lock(client->mutex);
            return client->sendUsed == 0;
        },
        [&] {
            _server.sendStep();
            ++passes;
        });
    reader.join();
    // The 2 MiB or more left after the first step need at least two further ones.
    EXPECT_GE(passes, 2);
    EXPECT_EQ(got, packet);
}

TEST_F(ServerLink, AFullSendBufferRefusesAPacketAndKeepsWhatWaits) {
    Peer p = join();
    std::vector<char> chunk = header(0, MSG_DATA, 8 * 1048576 - 32);
    chunk.resize(8 * 1048576);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(_server.pushSendPacket(
                      makeRawData(p.handle, chunk.data(), static_cast<int32_t>(chunk.size()))),
                  0);
    }
    EXPECT_EQ(_server.pushSendPacket(
                  makeRawData(p.handle, chunk.data(), static_cast<int32_t>(chunk.size()))),
              1);
    auto client = _server.findClient(p.handle);
    EXPECT_EQ(client->sendUsed, 4u * chunk.size());
    EXPECT_FALSE(client->isClosed());
}

// What a connection brought before it ended is handed on; its closed event follows the last of
// it, and only its own packets to send are dropped.
TEST_F(ServerLink, AnEndedConnectionsPacketsComeBeforeItsClosedEvent) {
    Peer a = join();
    Peer b = join();
    for (const Peer& p : {a, b, a, b}) {
        ASSERT_TRUE(writeAll(p.fd, buildPacket(p.handle, MSG_DATA, "x", 1)));
        _server.sendQueue().push(makeRawData(p.handle, "y", 1));
    }
    ASSERT_TRUE(pumpUntil([&] { return _server.recvQueue().size() == 4; }, [&] { pass(); }));
    closeFd(a.fd);
    _peers[0].fd = -1;
    for (int i = 0; i < 50; ++i) {
        pass();
    }
    EXPECT_FALSE(closedEventFor(a.handle));
    EXPECT_EQ(_server.recvQueue().countOf(a.handle), 2u);
    std::vector<NetWorkRawDataPtr> left = drainPackets(_server);
    ASSERT_EQ(left.size(), 4u);
    ASSERT_TRUE(pumpUntil([&] { return closedEventFor(a.handle); }, [&] { pass(); }));
    EXPECT_EQ(_server.sendQueue().size(), 2u);
    EXPECT_EQ(_server.sendQueue().countOf(a.handle), 0u);
}

TEST_F(ServerLink, CloseReportsTheListenerThenEachConnectionInOrder) {
    Peer a = join();
    Peer b = join();
    // A packet left in the receive queue shows that close empties the queue too.
    ASSERT_TRUE(writeAll(a.fd, buildPacket(1, MSG_DATA, "x", 1)));
    ASSERT_TRUE(pumpUntil([&] { return _server.recvQueue().size() == 1; }, [&] { pass(); }));
    // Drops the opened events, so that the three counted below all come from close.
    _events.clear();
    _server.close();
    noteEvents();
    ASSERT_EQ(_events.size(), 3u);
    EXPECT_EQ(_events[0].isListener, 1);
    EXPECT_EQ(_events[0].event, NET_EVENT_CLOSED);
    EXPECT_EQ(_events[1].sock, a.handle);
    EXPECT_EQ(_events[2].sock, b.handle);
    EXPECT_EQ(_server.clientCount(), 0u);
    EXPECT_EQ(_server.recvQueue().size(), 0u);
    EXPECT_TRUE(peerClosed(a.fd));
    EXPECT_TRUE(peerClosed(b.fd));
}

TEST_F(ServerLink, WithoutConnectionsTheStepsDoNothing) {
    EXPECT_TRUE(_server.isOwnSocket(0));
    EXPECT_TRUE(_server.isOwnSocket(-1));
    // With no connection to serve the send step reports NET_FAIL, which here does not mean that a
    // connection broke.
    EXPECT_EQ(_server.sendStep(), NET_FAIL);
    EXPECT_EQ(_server.sweepClients(), 0);
    noteEvents();
    EXPECT_EQ(_events.size(), 1u);
}

}  // namespace
