// The room process's endpoint against a plain loopback peer standing in for the main process.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LinkTestSupport.h"
#include "manager/network/LinkSocket.h"
#include "manager/network/NetWorkClient.h"

namespace {

using namespace linktest;

// Fixture that runs one client against a listener in the same process. Connecting starts no
// threads, so a test either drives recvStep() and sendStep() by hand, where it decides when each
// pass runs, or calls startThreads() and waits for results.
class ClientLink : public ::testing::Test {
protected:
    // Runs after failed and never connected tests too, so it must cope with a client that was
    // never opened and a _peer of -1. The threads stop before the connection they work on is
    // closed.
    void TearDown() override {
        _client.stopThreads();
        _client.close();
        closeFd(_peer);
    }

    // One thread can open and then accept, because the kernel completes the handshake for a
    // listening socket before accept() is called. An earlier _peer is overwritten, not closed, so
    // a test that connects again closes it first. A failed ASSERT here leaves only this helper;
    // the test itself goes on.
    void connect() {
        ASSERT_EQ(_client.open("127.0.0.1", _listener.port()), NET_OK);
        _peer = _listener.accept();
        ASSERT_GE(_peer, 0);
    }

    // The next packet the peer receives: header and body.
    std::vector<char> receive() {
        std::vector<char> bytes = header(0, 0, 0);
        // A failed or ended read gives an empty vector. A packet without a body still gives its 32
        // header bytes, so the two can't be confused.
        if (!readExact(_peer, bytes.data(), 32)) {
            return {};
        }
        int32_t bodyLen = PacketHeader::read(bytes.data()).bodyLen;
        bytes.resize(32 + bodyLen);
        if (bodyLen > 0 && !readExact(_peer, bytes.data() + 32, bodyLen)) {
            return {};
        }
        return bytes;
    }

    // Takes the events out of the client and gathers them in _events, so repeated calls lose
    // nothing, and the answer stays true until a later event arrives or _events is cleared. Events
    // a test drains directly are not seen here.
    bool dropped() {
        for (const tagENVC_NETWORK_MSG& e : drainEvents(_client)) {
            _events.push_back(e);
        }
        return !_events.empty() && _events.back().event == NET_EVENT_CLOSED;
    }

    RawListener _listener;
    CNetWorkClient _client{"command"};
    // -1 while no connection has been accepted or after a test has closed it, so that TearDown
    // doesn't close a descriptor number that may by then belong to something else.
    int _peer = -1;
    std::vector<tagENVC_NETWORK_MSG> _events;
};

// A refused open leaves no event and no handle (0), yet the address tried can still be read back.
// The port check relies on deadPort() giving the same number on both calls.
TEST_F(ClientLink, OpenTowardsADeadPortFailsAtOnceAndRecordsTheAddress) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(_client.open("127.0.0.1", deadPort()), NET_OPEN_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(drainEvents(_client).empty());
    EXPECT_EQ(_client.getServerIp(), "127.0.0.1");
    EXPECT_EQ(_client.getServerPort(), deadPort());
    EXPECT_EQ(_client.connectionHandle(), 0);
}

TEST_F(ClientLink, OpenRefusesAnythingButALoopbackAddress) {
    for (const char* ip : {"10.0.0.1", "0.0.0.0", "192.168.1.1", "localhost", "", "127.1",
                           "127.0.0.1 ", "256.0.0.1"}) {
        EXPECT_EQ(_client.open(ip, _listener.port()), NET_OPEN_FAILED) << "'" << ip << "'";
    }
    EXPECT_TRUE(drainEvents(_client).empty());
}

TEST_F(ClientLink, OpenQueuesAnOpenedEventAndCloseAClosedOneWithThePeerAddress) {
    connect();
    std::vector<tagENVC_NETWORK_MSG> opened = drainEvents(_client);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].event, NET_EVENT_OPENED);
    EXPECT_EQ(opened[0].isListener, 0);
    // Events name the connection by its handle, which is how an event can be matched to one of
    // several successive connections. The address fields stay empty on opening and are filled only
    // in the closed event.
    EXPECT_EQ(opened[0].sock, _client.connectionHandle());
    EXPECT_EQ(opened[0].ip, "");
    EXPECT_EQ(opened[0].port, 0);
    EXPECT_GT(opened[0].time, 1600000000);

    // Kept before closing, because close() sets the handle back to 0 while the closed event still
    // carries the old one.
    int32_t handle = _client.connectionHandle();
    EXPECT_EQ(_client.close(), 0);
    std::vector<tagENVC_NETWORK_MSG> closed = drainEvents(_client);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].event, NET_EVENT_CLOSED);
    EXPECT_EQ(closed[0].sock, handle);
    EXPECT_EQ(closed[0].ip, "127.0.0.1");
    EXPECT_EQ(closed[0].port, _listener.port());
    EXPECT_EQ(_client.connectionHandle(), 0);
    EXPECT_TRUE(peerClosed(_peer));
}

TEST_F(ClientLink, HeartbeatLeavesFirstAtOnceThenOnlyAfterMoreThanASecond) {
    // Created before connecting, so the times the client notes for this connection come from the
    // manual clock and move only with advance().
    ManualClock clock;
    connect();
    _client.heartbeat();
    std::vector<char> beat = receive();
    EXPECT_EQ(beat, header(0, MSG_HEARTBEAT, 0));
    _client.heartbeat();
    // The clock counts milliseconds: exactly 1000 after the first heartbeat is not yet enough,
    // 1001 is. The silence check covers both calls in between, the immediate repeat and the one at
    // 1000.
    clock.advance(1000);
    _client.heartbeat();
    EXPECT_TRUE(silentFor(_peer, 20));
    clock.advance(1);
    _client.heartbeat();
    EXPECT_EQ(receive(), header(0, MSG_HEARTBEAT, 0));
}

TEST_F(ClientLink, RunningThreadsSendTheFirstHeartbeatAtOnce) {
    ManualClock clock;
    connect();
    _client.startThreads();
    EXPECT_EQ(receive(), header(0, MSG_HEARTBEAT, 0));
}

TEST_F(ClientLink, SilenceOfMoreThanFiveSecondsDropsTheConnection) {
    ManualClock clock;
    connect();
    int32_t handle = _client.connectionHandle();
    // At exactly 5000 ms the connection still stands; one more millisecond drops it. Nothing was
    // read since the connection opened, so the silence is counted from the opening.
    clock.advance(5000);
    _client.recvStep();
    EXPECT_EQ(_client.connectionHandle(), handle);
    EXPECT_FALSE(dropped());

    clock.advance(1);
    EXPECT_EQ(_client.recvStep(), NET_FAIL);
    ASSERT_TRUE(dropped());
    EXPECT_EQ(_events.back().sock, handle);
    EXPECT_EQ(_client.connectionHandle(), 0);
    // Reading the status also resets it: the first call reports the drop, the second already gives
    // NET_OK. Code that needs the value twice has to keep it.
    EXPECT_EQ(_client.getStatus(), NET_PEER_DROPPED);
    EXPECT_EQ(_client.getStatus(), NET_OK);
    EXPECT_TRUE(peerClosed(_peer));
}

TEST_F(ClientLink, APacketReadWholeCountsAsASignOfLife) {
    ManualClock clock;
    connect();
    clock.advance(4000);
    ASSERT_TRUE(writeAll(_peer, header(0, MSG_HEARTBEAT, 0)));
    // Heartbeats never show up in a queue, so this data packet marks the progress: it was written
    // behind the heartbeat, and once it is queued both have been read.
    ASSERT_TRUE(writeAll(_peer, buildPacket(0, MSG_DATA, "z", 1)));
    ASSERT_TRUE(
        pumpUntil([&] { return _client.recvQueue().size() == 1; }, [&] { _client.recvStep(); }));
    // The clock now stands at 8000, past the limit counted from the opening, but only 4000 after
    // the last packet, so the connection must survive.
    clock.advance(4000);
    _client.recvStep();
    EXPECT_NE(_client.connectionHandle(), 0);
}

// A request such as a flash never waits behind the data queued for the script; a heartbeat
// only tells that the main process lives.
TEST_F(ClientLink, DataIsQueuedApartFromRequestsAndHeartbeatsAreNotQueued) {
    connect();
    const std::vector<std::vector<char>> packets = {
        buildPacket(0, MSG_DATA, "one", 3), header(0, MSG_HEARTBEAT, 0), header(0, MSG_FLASH, 0),
        buildPacket(0, MSG_DATA, "two", 3), header(0, MSG_HELLO, 0)};
    for (const std::vector<char>& packet : packets) {
        ASSERT_TRUE(writeAll(_peer, packet));
    }
    // Five packets are written but four are expected, since the heartbeat is read and not queued.
    // The two queues are counted together because data and requests part on arrival.
    ASSERT_TRUE(
        pumpUntil([&] { return _client.recvQueue().size() + _client.controlQueue().size() == 4; },
                  [&] { _client.recvStep(); }));
    NetWorkRawDataPtr out;
    for (int32_t type : {MSG_FLASH, MSG_HELLO}) {
        // The pop calls return false when they deliver a packet and true when there is none, hence
        // ASSERT_FALSE. The same holds for the loop that pops until the queue is empty in the full
        // queue test.
        ASSERT_FALSE(_client.popControlPacket(out));
        EXPECT_EQ(PacketHeader::read(out->data.get()).type, type);
    }
    for (const char* body : {"one", "two"}) {
        ASSERT_FALSE(_client.popRecvPacket(out));
        EXPECT_EQ(packetOf(out), buildPacket(0, MSG_DATA, body, 3));
    }
}

// At a room's end what it queued leaves, then the end of the stream: the main process reads
// every packet and then an orderly end, not a reset.
TEST_F(ClientLink, FinishingSendsWhatIsQueuedThenEndsTheStreamTheOrderlyWay) {
    connect();
    _client.startThreads();
    std::vector<char> expected;
    for (int i = 0; i < 200; ++i) {
        std::vector<char> packet = buildPacket(0, MSG_DATA, std::to_string(i).c_str(), 3);
        ASSERT_EQ(_client.pushSendPacket(
                      makeRawData(0, packet.data(), static_cast<int32_t>(packet.size()))),
                  NET_OK);
        expected.insert(expected.end(), packet.begin(), packet.end());
    }
    // The result tells what is still unsent; 0 means the queue ran empty within the limit. The
    // send thread does the sending, so it must still run here and may be stopped only afterwards.
    EXPECT_EQ(_client.finishSending(std::chrono::seconds(5)), 0u);
    _client.stopThreads();
    _client.close();
    std::vector<char> got;
    char chunk[4096];
    // Declared outside the loop because its last value is the verdict: recv() returns 0 at an
    // orderly end of the stream and -1 after a reset.
    ssize_t n = 0;
    while ((n = recv(_peer, chunk, sizeof chunk, 0)) > 0) {
        got.insert(got.end(), chunk, chunk + n);
    }
    EXPECT_EQ(n, 0) << "the stream ended with an error, not its end";
    // Heartbeats may stand between the packets; the data is all there, in order.
    std::vector<char> data;
    // Steps from header to header by each packet's full length, 32 bytes for a heartbeat and 35
    // for a data packet here. Adding 32 to the position, not subtracting it from the unsigned
    // size, keeps the condition right for a buffer shorter than a header.
    for (size_t at = 0; at + 32 <= got.size();) {
        const size_t length = static_cast<size_t>(PacketHeader::read(got.data() + at).packetLen());
        if (PacketHeader::read(got.data() + at).type == MSG_DATA) {
            data.insert(data.end(), got.begin() + at, got.begin() + at + length);
        }
        at += length;
    }
    // Compared inside EXPECT_TRUE, a mismatch prints one line and not the 7000 bytes (200 packets
    // of 35) on either side.
    EXPECT_TRUE(data == expected);
}

// A main process that reads nothing: the end waits its limit, then gives the rest up.
TEST_F(ClientLink, FinishingGivesUpAfterItsLimitWhenThePeerReadsNothing) {
    connect();
    _client.startThreads();
    // 200 packets of 60032 bytes make about 12 MB. The total must exceed what the socket buffers
    // of both ends take in, or everything would leave although the peer never reads.
    std::vector<char> body(60000, 'q');
    for (int i = 0; i < 200; ++i) {
        std::vector<char> packet =
            buildPacket(0, MSG_DATA, body.data(), static_cast<int32_t>(body.size()));
        _client.pushSendPacket(makeRawData(0, packet.data(), static_cast<int32_t>(packet.size())));
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_GT(_client.finishSending(std::chrono::milliseconds(300)), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(ClientLink, BodyLimitIsComparedUnsigned) {
    struct Case {
        int32_t bodyLen;
        bool accepted;
    };
    // 0xFFFFF (1048575) is the largest body taken and 0x100000 the first refused. Read as
    // unsigned, -1 becomes 4294967295 and INT32_MIN 2147483648, both far over the limit; a signed
    // comparison would let them pass as small.
    for (const Case& c : std::vector<Case>{{0, true},
                                           {5, true},
                                           {0xFFFFF, true},
                                           {0x100000, false},
                                           {-1, false},
                                           {INT32_MIN, false}}) {
        SCOPED_TRACE(c.bodyLen);
        connect();
        _client.startThreads();
        std::vector<char> packet = header(3, MSG_DATA, c.bodyLen);
        // A refused case sends the bare header, so the drop must follow from the announced length
        // alone, before any body byte arrives.
        if (c.accepted) {
            packet.resize(32 + c.bodyLen, 'q');
        }
        ASSERT_TRUE(writeAll(_peer, packet));
        if (c.accepted) {
            ASSERT_TRUE(pumpUntil([&] { return _client.recvQueue().size() == 1; }));
            std::vector<NetWorkRawDataPtr> got = drainPackets(_client);
            EXPECT_EQ(packetOf(got[0]), packet);
            EXPECT_EQ(got[0]->sock, _client.connectionHandle());
            EXPECT_EQ(got[0]->addr.ip, "127.0.0.1");
        } else {
            ASSERT_TRUE(pumpUntil([&] { return dropped(); }));
            EXPECT_EQ(_client.getStatus(), NET_PEER_DROPPED);
            EXPECT_EQ(_client.recvQueue().size(), 0u);
        }
        // Brings the fixture back to its unconnected state for the next case. Without clearing
        // _events, a closed event from this case would make dropped() true at once in the next;
        // the last drain discards the events that close() and the accepted cases leave in the
        // client.
        _client.stopThreads();
        _client.close();
        closeFd(_peer);
        _peer = -1;
        _events.clear();
        drainEvents(_client);
    }
}

TEST_F(ClientLink, APeerThatVanishesMidPacketDropsTheConnection) {
    connect();
    _client.startThreads();
    // The header announces 100 body bytes and 40 follow before the peer closes. The fragment must
    // not reach the queue as a packet.
    std::vector<char> partial = header(0, MSG_DATA, 100);
    partial.resize(32 + 40, 'z');
    ASSERT_TRUE(writeAll(_peer, partial));
    closeFd(_peer);
    _peer = -1;
    ASSERT_TRUE(pumpUntil([&] { return dropped(); }));
    EXPECT_EQ(_client.getStatus(), NET_PEER_DROPPED);
    EXPECT_EQ(_client.recvQueue().size(), 0u);
}

TEST_F(ClientLink, StopThreadsReturnsWhileABodyIsStalled) {
    connect();
    _client.startThreads();
    std::vector<char> partial = header(0, MSG_DATA, 100);
    partial.resize(32 + 10, 'z');
    ASSERT_TRUE(writeAll(_peer, partial));
    // Let the receive thread get into the body read; it stalls there for lack of bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Ninety body bytes are still missing, so the read can't finish by itself. Returning within
    // half the stall limit shows that the stop request ended the wait, not the limit running out.
    auto start = std::chrono::steady_clock::now();
    _client.stopThreads();
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(linksocket::kStallLimitMs / 2));
}

TEST_F(ClientLink, AFullReceivedQueueHoldsTheMainProcessBackWithoutDroppingIt) {
    ManualClock clock;
    connect();
    constexpr int kPackets = 70;  // more than the queue may hold
    std::vector<char> body(kClientMaxBodyLen, 'm');
    // The writes need their own thread: once the client stops reading and the socket buffers are
    // full, writeAll() blocks until the test takes packets out again.
    std::thread mainProcess([&] {
        for (int32_t seq = 0; seq < kPackets; ++seq) {
            writeAll(_peer,
                     buildPacket(seq, MSG_DATA, body.data(), static_cast<int32_t>(body.size())));
        }
    });
    ASSERT_TRUE(
        pumpUntil([&] { return _client.recvQueueFull(); }, [&] { _client.recvStep(); }, 30000));
    // Held back for longer than the silence that drops a connection, in steps.
    for (int step = 0; step < 7; ++step) {
        // Seven steps of 1000 ms pass the 5000 ms silence limit in total, while no single gap
        // between two recvStep() calls does. Each pass with a full queue must therefore not count
        // as silence of the peer.
        clock.advance(1000);
        _client.recvStep();
    }
    EXPECT_FALSE(dropped());
    // The bound leaves room for one whole packet above the limit, as a packet let in just below it
    // may carry the total over.
    EXPECT_LE(_client.recvQueue().queuedBytes(),
              NetworkBase::kMaxQueuedRecvBytes + PacketHeader::kSize + body.size());

    int32_t expected = 0;
    EXPECT_TRUE(pumpUntil(
        [&] {
            NetWorkRawDataPtr packet;
            while (!_client.popRecvPacket(packet)) {
                // The sender puts the sequence number in uid, so a lost, doubled or swapped packet
                // shows up as a mismatch.
                EXPECT_EQ(PacketHeader::read(packet->data.get()).uid, expected);
                ++expected;
            }
            return expected == kPackets;
        },
        [&] { _client.recvStep(); }, 30000));
    shutdown(_peer, SHUT_RDWR);  // a writer still blocked (only when the test fails) ends
    mainProcess.join();
    EXPECT_FALSE(dropped());
}

// A main process that reads slowly makes the room's bytes wait: nothing is cut, the send thread
// is never held for long, heartbeats go behind what waits, and all of it arrives whole.
TEST_F(ClientLink, AStalledSendKeepsItsRestAndEverythingArrivesWholeLater) {
    ManualClock clock;  // still: silence alone never drops it here
    connect();
    // 1048576 bytes is one more than the client accepts for a received body. That limit doesn't
    // apply to what it sends, and the peer reading here is the test itself.
    std::vector<char> body(1 << 20, 'r');
    constexpr int kPackets = 16;
    for (int32_t i = 0; i < kPackets; ++i) {
        std::vector<char> packet =
            buildPacket(i, MSG_DATA, body.data(), static_cast<int32_t>(body.size()));
        _client.pushSendPacket(makeRawData(0, packet.data(), static_cast<int32_t>(packet.size())));
    }
    // The main process reads nothing: the sends stop part way through a packet.
    int result = NET_OK;
    // NET_NOT_READY means the socket takes no more for now. The time check holds for every pass,
    // including the one that meets the full socket, so a slow peer can't hold up the caller.
    for (int pass = 0; pass < 50 && result != NET_NOT_READY; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        result = _client.sendStep();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    }
    ASSERT_EQ(result, NET_NOT_READY);
    // Queued while a packet is partly sent. Its 32 bytes must wait for the rest of that packet;
    // written at once they would land in the middle of a body.
    _client.heartbeat();  // the first heartbeat is due at once
    _client.recvStep();
    EXPECT_FALSE(dropped());
    // Now it reads: every packet arrives whole, in order, the heartbeat among them.
    std::atomic<bool> reading{true};
    // receive() blocks this thread, so the remaining bytes have to be pushed out from another one.
    std::thread sender([&] {
        while (reading.load()) {
            _client.sendStep();
        }
    });
    int32_t next = 0;
    int heartbeats = 0;
    while (next < kPackets) {
        std::vector<char> got = receive();
        if (got.empty()) {
            break;  // reported below, once the sender has ended
        }
        // This local hides the helper header() up to the end of the loop body; after the loop the
        // name means the function again.
        PacketHeader header = PacketHeader::read(got.data());
        if (header.type == MSG_HEARTBEAT) {
            ++heartbeats;
            continue;
        }
        // The peer finds packet borders only through the lengths, so a cut or mixed packet makes
        // body bytes pass for a header. The uid or the size then fails to match and the loop
        // stops.
        if (header.uid != next || got.size() != PacketHeader::kSize + body.size()) {
            break;
        }
        ++next;
    }
    // The sender is joined before the ASSERT, because leaving the test with a running std::thread
    // would end the whole process.
    reading = false;
    sender.join();
    ASSERT_EQ(next, kPackets);
    // The heartbeat may stand behind the sixteenth packet, where the loop has already ended; then
    // it is the next thing to read.
    if (heartbeats == 0) {
        EXPECT_EQ(receive(), header(0, MSG_HEARTBEAT, 0));
    }
    EXPECT_FALSE(dropped());
}

TEST_F(ClientLink, SendStepResults) {
    connect();
    EXPECT_EQ(_client.sendStep(), NET_NOTHING_TO_SEND);
    _client.pushSendPacket(makeRawData(0, "x", 1));
    // A packet stamped with another connection is dropped, not sent.
    auto foreign = makeRawData(0, "y", 1);
    _client.pushSendPacket(foreign);
    // Changing the handle after the push works because the queue holds the same object as this
    // pointer, not a copy.
    foreign->sock = _client.connectionHandle() + 1000;
    // One pass sends the first packet and discards the foreign one, so the next finds nothing
    // left. When only foreign packets wait, as below, the pass reports NET_FAIL but still removes
    // them.
    EXPECT_EQ(_client.sendStep(), NET_OK);
    EXPECT_EQ(_client.sendStep(), NET_NOTHING_TO_SEND);
    // Only a packet of another connection waits: nothing is sent.
    _client.pushSendPacket(foreign = makeRawData(0, "z", 1));
    foreign->sock = _client.connectionHandle() + 1000;
    EXPECT_EQ(_client.sendStep(), NET_FAIL);
    EXPECT_EQ(_client.sendStep(), NET_NOTHING_TO_SEND);
    EXPECT_EQ(_client.pushSendPacket(nullptr), NET_FAIL);
}

TEST_F(ClientLink, SmallPacketsLeaveManyAPassWholeAndInOrder) {
    connect();
    constexpr int kPackets = 1000;  // 48 bytes each: within one pass's batch
    for (int i = 0; i < kPackets; ++i) {
        std::vector<char> packet = buildPacket(i, MSG_DATA, "0123456789abcdef", 16);
        ASSERT_EQ(_client.pushSendPacket(
                      makeRawData(0, packet.data(), static_cast<int32_t>(packet.size()))),
                  NET_OK);
    }
    // A single pass must empty the queue: 1000 packets of 48 bytes are 48000 bytes, which the
    // socket has to take whole since the peer starts reading only afterwards.
    EXPECT_EQ(_client.sendStep(), NET_OK);
    EXPECT_EQ(_client.sendQueue().size(), 0u);
    for (int i = 0; i < kPackets; ++i) {
        ASSERT_EQ(PacketHeader::read(receive().data()).uid, i);
    }
}

TEST_F(ClientLink, AFullSendQueueRefusesAndKeepsWhatItHolds) {
    connect();
    std::vector<char> packet = buildPacket(1, MSG_DATA, "q", 1);
    // No threads run here, so nothing leaves the queue while it fills. The refused push must not
    // displace an older packet, and one sendStep() makes room again.
    for (size_t i = 0; i < NetWorkPacketList::kMaxItems; ++i) {
        ASSERT_EQ(_client.pushSendPacket(
                      makeRawData(0, packet.data(), static_cast<int32_t>(packet.size()))),
                  NET_OK);
    }
    EXPECT_EQ(
        _client.pushSendPacket(makeRawData(0, packet.data(), static_cast<int32_t>(packet.size()))),
        NET_FAIL);
    EXPECT_EQ(_client.sendQueue().size(), NetWorkPacketList::kMaxItems);
    EXPECT_EQ(_client.sendStep(), NET_OK);
    EXPECT_EQ(
        _client.pushSendPacket(makeRawData(0, packet.data(), static_cast<int32_t>(packet.size()))),
        NET_OK);
}

TEST_F(ClientLink, PacketsOfAnEarlierOrNoConnectionNeverLeaveOnANewOne) {
    std::vector<char> before = buildPacket(1, MSG_DATA, "before", 6);
    // Queued before any connection exists. Like the packet queued on the first connection, it must
    // be gone once the later one opens.
    _client.pushSendPacket(makeRawData(0, before.data(), static_cast<int32_t>(before.size())));
    connect();
    int32_t first = _client.connectionHandle();
    std::vector<char> old = buildPacket(1, MSG_DATA, "old", 3);
    _client.pushSendPacket(makeRawData(0, old.data(), static_cast<int32_t>(old.size())));
    _client.close();
    closeFd(_peer);

    // The new connection usually gets the same descriptor number; its handle is new.
    connect();
    EXPECT_NE(_client.connectionHandle(), first);
    std::vector<char> fresh = buildPacket(1, MSG_DATA, "fresh", 5);
    _client.pushSendPacket(makeRawData(0, fresh.data(), static_cast<int32_t>(fresh.size())));
    // The earlier packets went when the connection opened: they take no room of the new one.
    EXPECT_EQ(_client.sendQueue().size(), 1u);
    EXPECT_EQ(_client.sendStep(), NET_OK);
    // The first packet to arrive is the fresh one, so neither of the earlier two left ahead of it.
    EXPECT_EQ(receive(), fresh);
}

TEST_F(ClientLink, ReconnectingAfterADropGivesNewEventsAndCloseAddsNoSecondClosedEvent) {
    ManualClock clock;
    connect();
    clock.advance(5001);
    _client.recvStep();
    // This also takes the opened and closed events of the first connection out of the client, so
    // the drain after reconnecting finds just the new opened event.
    ASSERT_TRUE(dropped());
    _client.stopThreads();
    closeFd(_peer);
    connect();
    std::vector<tagENVC_NETWORK_MSG> reopened = drainEvents(_client);
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_EQ(reopened[0].event, NET_EVENT_OPENED);
    // The first close() queues the closed event; the second finds no connection and must add none,
    // which leaves exactly one.
    _client.close();
    _client.close();
    EXPECT_EQ(drainEvents(_client).size(), 1u);
}

TEST_F(ClientLink, StopThreadsWithoutThreadsReturnsAndThreadsRestart) {
    EXPECT_EQ(_client.stopThreads(), NET_OK);
    connect();
    _client.startThreads();
    EXPECT_EQ(receive(), header(0, MSG_HEARTBEAT, 0));
    _client.stopThreads();
    _client.startThreads();
    std::vector<char> data = buildPacket(9, MSG_DATA, "again", 5);
    _client.pushSendPacket(makeRawData(0, data.data(), static_cast<int32_t>(data.size())));
    std::vector<char> got = receive();
    // The restarted threads may send heartbeats ahead of the data, so those are skipped. A failed
    // read gives an empty vector, which ends the loop and fails the comparison instead of looping
    // on.
    while (got == header(0, MSG_HEARTBEAT, 0)) {
        got = receive();
    }
    EXPECT_EQ(got, data);
}

}  // namespace
