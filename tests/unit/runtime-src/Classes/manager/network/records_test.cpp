// Wire format, packet and event records, the queues and the connection buffers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "manager/network/NetWorkClientInfo.h"
#include "manager/network/NetWorkMsgList.h"
#include "manager/network/NetWorkPacketList.h"
#include "manager/network/PacketHeader.h"
#include "manager/network/WatchedSockets.h"

namespace {

// These tests call the packet, queue and buffer code directly, with no endpoint or worker thread
// running. Packets are built and read back byte by byte, then put through the lists, where pop
// returns true for an empty list and false when it delivered an item. The buffer tests reserve or
// append, set the used count by hand to imitate sent or consumed bytes, and then ask for the
// storage to be released. Only the peer address test opens a connection.
TEST(PacketFormat, HeaderOnlyPacketsAreThirtyTwoBytesWithZeroReservedBytes) {
    for (int32_t type : {MSG_ECHO, MSG_HEARTBEAT, MSG_FLASH}) {
        std::vector<char> packet = buildPacket(7, type);
        ASSERT_EQ(packet.size(), 32u);
        for (size_t i = 8; i < 28; ++i) {
            EXPECT_EQ(packet[i], 0) << "type " << type << " byte " << i;
        }
        PacketHeader h = PacketHeader::read(packet.data());
        EXPECT_EQ(h.uid, 7);
        EXPECT_EQ(h.type, type);
        EXPECT_EQ(h.bodyLen, 0);
    }
}

TEST(PacketFormat, FieldsAreLittleEndianAtTheirOffsetsAndTheBodyFollows) {
    const char body[] = {'a', 0, 'b'};
    std::vector<char> packet = buildPacket(0x01020304, MSG_DATA, body, 3);
    ASSERT_EQ(packet.size(), 35u);
    // 0x01020304 is stored low byte first as 4, 3, 2, 1, and the type 18 fills the next four
    // bytes.
    const unsigned char expected[] = {4, 3, 2, 1, 18, 0, 0, 0};
    EXPECT_EQ(memcmp(packet.data(), expected, sizeof expected), 0);
    EXPECT_EQ(packet[28], 3);
    // The zero in the middle of the body shows that its length comes from the argument, not from a
    // terminator.
    EXPECT_EQ(std::string(packet.data() + 32, 3), std::string(body, 3));
}

TEST(PacketFormat, PacketLengthOfExtremeBodyLengthsDoesNotOverflow) {
    PacketHeader h;
    h.bodyLen = INT32_MAX;
    // The sum, 2147483679, no longer fits in 32 signed bits, so packetLen has to add in 64 bits.
    EXPECT_EQ(h.packetLen(), 32 + static_cast<int64_t>(INT32_MAX));
    h.bodyLen = -1;
    // A negative length is not clamped: 32 - 1 gives 31, less than a header. Code that takes a
    // length off the wire has to check its range first.
    EXPECT_EQ(h.packetLen(), 31);
}

NetWorkRawDataPtr record(int32_t sock, char tag = 'x') {
    return makeRawData(sock, &tag, 1);
}

TEST(PacketList, PopOnEmptyReportsEmptyAndLeavesTheOutItem) {
    NetWorkPacketList list;
    NetWorkRawDataPtr out = record(5);
    NetWorkRawDataPtr before = out;
    // True means that there was nothing to take, and the caller's pointer keeps what it held.
    EXPECT_TRUE(list.pop(out));
    EXPECT_EQ(out, before);
}

TEST(PacketList, ItemsComeOutInOrderAndTheLastPopEmptiesTheList) {
    NetWorkPacketList list;
    for (int32_t s = 1; s <= 3; ++s) {
        list.push(record(s));
    }
    NetWorkRawDataPtr out;
    for (int32_t s = 1; s <= 3; ++s) {
        ASSERT_FALSE(list.pop(out));
        EXPECT_EQ(out->sock, s);
    }
    EXPECT_EQ(list.size(), 0u);
}

TEST(PacketList, AnEmptyPointerIsNotQueued) {
    NetWorkPacketList list;
    // The result is 0 although nothing was queued, so 0 from push does not prove that the list
    // grew.
    EXPECT_EQ(list.push(nullptr), 0);
    EXPECT_EQ(list.size(), 0u);
}

// Nothing queued is ever dropped for the count: a queue is full at kMaxItems, and only what is
// pushed "unless full" is refused then.
TEST(PacketList, AtTheCountLimitAQueueIsFullAndKeepsEverything) {
    NetWorkMsgList list;
    tagENVC_NETWORK_MSG event;
    for (int i = 0; i < static_cast<int>(NetWorkMsgList::kMaxItems) - 1; ++i) {
        event.sock = i;
        ASSERT_EQ(list.pushUnlessFull(event), 0);
    }
    EXPECT_FALSE(list.full());
    event.sock = -1;
    EXPECT_EQ(list.pushUnlessFull(event), 0);
    EXPECT_TRUE(list.full());
    event.sock = -2;
    EXPECT_EQ(list.pushUnlessFull(event), 1);
    event.sock = -3;
    EXPECT_EQ(list.push(event), 0);  // a plain push still queues
    EXPECT_EQ(list.size(), NetWorkMsgList::kMaxItems + 1);
    tagENVC_NETWORK_MSG out;
    ASSERT_FALSE(list.pop(out));
    EXPECT_EQ(out.sock, 0);
    EXPECT_TRUE(list.full());
    ASSERT_FALSE(list.pop(out));
    EXPECT_FALSE(list.full());
}

TEST(PacketList, IsFullAtItsByteBoundAndCountsEachConnectionsPackets) {
    NetWorkPacketList list;
    std::vector<char> big(NetWorkPacketList::kMaxBytes / 2, 'b');
    ASSERT_EQ(list.pushUnlessFull(makeRawData(1, big.data(), static_cast<int32_t>(big.size()))), 0);
    ASSERT_EQ(list.pushUnlessFull(makeRawData(2, big.data(), static_cast<int32_t>(big.size() - 1))),
              0);
    EXPECT_FALSE(list.full());
    ASSERT_EQ(list.pushUnlessFull(makeRawData(2, "x", 1)), 0);
    EXPECT_TRUE(list.full());
    EXPECT_EQ(list.pushUnlessFull(makeRawData(3, "y", 1)), 1);
    EXPECT_EQ(list.pushUnlessFull(nullptr), 1);
    EXPECT_EQ(list.countOf(1), 1u);
    EXPECT_EQ(list.countOf(2), 2u);
    EXPECT_EQ(list.countOf(3), 0u);
    NetWorkRawDataPtr out;
    ASSERT_FALSE(list.pop(out));
    EXPECT_FALSE(list.full());
    EXPECT_EQ(list.countOf(1), 0u);
    list.removeBySocket(2);
    EXPECT_EQ(list.countOf(2), 0u);
    EXPECT_EQ(list.size(), 0u);
}

// Reads the order by popping, so the list is empty afterwards.
std::vector<int32_t> socketsIn(NetWorkPacketList& list) {
    std::vector<int32_t> order;
    NetWorkRawDataPtr out;
    while (!list.pop(out)) {
        order.push_back(out->sock);
    }
    return order;
}

TEST(PacketList, RemoveBySocket) {
    struct Case {
        int32_t removed;
        std::vector<int32_t> left;
    };
    const std::vector<int32_t> queued = {3, 1, 3, 2, 1, 3};
    // Socket 0 stands for every connection and empties the list, while 9 matches nothing. Removing
    // 3 takes items from the head, the middle and the tail; removing 1 takes two from the middle.
    // The others keep their order.
    for (const Case& c :
         std::vector<Case>{{0, {}}, {9, queued}, {3, {1, 2, 1}}, {1, {3, 3, 2, 3}}}) {
        NetWorkPacketList list;
        for (int32_t s : queued) {
            list.push(record(s));
        }
        list.removeBySocket(c.removed);
        EXPECT_EQ(socketsIn(list), c.left) << "removing " << c.removed;
    }
}

// The received queue of the main process: a room's backlog never holds back another room's
// packets, and each room's come in their order.
TEST(PacketList, EachConnectionIsServedInTurnAndKeepsItsOrder) {
    NetWorkPacketList list;
    const std::vector<std::pair<int32_t, char>> queued = {{1, 'a'}, {1, 'b'}, {1, 'c'},
                                                          {7, 'a'}, {3, 'a'}, {7, 'b'}};
    for (const auto& [sock, tag] : queued) {
        list.push(record(sock, tag));
    }
    std::vector<std::string> order;
    NetWorkRawDataPtr out;
    while (!list.popNextConnection(out)) {
        order.push_back(std::to_string(out->sock) + out->data.get()[0]);
        if (order.size() == 2) {
            list.push(record(2, 'a'));  // a newcomer waits for one turn at most
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"1a", "3a", "7a", "1b", "2a", "7b", "1c"}));
    EXPECT_EQ(list.queuedBytes(), 0u);
}

NetWorkRawDataPtr sized(int32_t sock, size_t bytes) {
    std::vector<char> data(bytes, 's');
    return makeRawData(sock, data.data(), static_cast<int32_t>(bytes));
}

TEST(PacketList, QueuedBytesFollowEveryChange) {
    NetWorkPacketList list;
    list.push(sized(1, 100));
    list.push(sized(2, 40));
    list.push(sized(1, 7));
    EXPECT_EQ(list.queuedBytes(), 147u);
    NetWorkRawDataPtr out;
    ASSERT_FALSE(list.pop(out));
    EXPECT_EQ(list.queuedBytes(), 47u);
    list.removeBySocket(1);
    EXPECT_EQ(list.queuedBytes(), 40u);
    list.removeBySocket(0);
    EXPECT_EQ(list.queuedBytes(), 0u);
    list.push(sized(3, 32));
    list.clear();
    EXPECT_EQ(list.queuedBytes(), 0u);
}

TEST(PacketRecord, CopiesTheBytesAndHasNoAddressWithoutAPeer) {
    char bytes[] = "abc";
    NetWorkRawDataPtr r = makeRawData(4, bytes, 3, -1);
    // Changing the source after the record was made shows that the record owns a copy.
    bytes[0] = 'z';
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sock, 4);
    EXPECT_EQ(r->len, 3);
    EXPECT_EQ(std::string(r->data.get(), 3), "abc");
    EXPECT_EQ(r->addr.ip, "0.0.0.0");
    EXPECT_EQ(r->addr.port, 0);
    // A descriptor that is no connected socket (standard input) leaves the address as made.
    EXPECT_EQ(makeRawData(4, bytes, 3, 0)->addr.ip, "0.0.0.0");
}

TEST(PacketRecord, RefusesNegativeLengthsAndMissingBytes) {
    // A refusal is an empty pointer, which the packet list ignores when it is pushed.
    EXPECT_FALSE(makeRawData(1, "a", -1));
    EXPECT_FALSE(makeRawData(1, nullptr, 4));
}

TEST(PacketRecord, PeerAddressOfAConnectedSocket) {
    linktest::RawListener listener;
    int client = linktest::connectRaw(listener.port());
    ASSERT_GE(client, 0);
    int accepted = listener.accept();
    NetAddress address;
    EXPECT_EQ(getPeerAddress(client, &address), 0);
    EXPECT_EQ(address.ip, "127.0.0.1");
    // The client's end is asked, so its peer is the listener and the port is the listener's.
    EXPECT_EQ(address.port, listener.port());
    linktest::closeFd(accepted);
    linktest::closeFd(client);
}

TEST(EventList, AnEventKeepsEveryField) {
    NetWorkMsgList list;
    tagENVC_NETWORK_MSG in;
    in.isListener = 1;
    in.event = 1;
    in.sock = 42;
    in.time = 1700000000;
    in.ip = "127.0.0.1";
    in.port = 5555;
    list.push(in);
    tagENVC_NETWORK_MSG out;
    ASSERT_FALSE(list.pop(out));
    EXPECT_EQ(out.isListener, 1);
    // The test never sets extra, so this is its default value.
    EXPECT_EQ(out.extra, 0);
    EXPECT_EQ(out.event, 1);
    EXPECT_EQ(out.sock, 42);
    EXPECT_EQ(out.time, 1700000000);
    EXPECT_EQ(out.ip, "127.0.0.1");
    EXPECT_EQ(out.port, 5555);
}

constexpr uint32_t MiB2 = 0x200000;

TEST(ClientBuffers, StartWithoutStorage) {
    tagNetWorkClientInfo client;
    EXPECT_EQ(client.sendCapacity, 0u);
    EXPECT_EQ(client.recvCapacity, 0u);
    EXPECT_EQ(client.sendBuffer, nullptr);
    EXPECT_EQ(client.recvBuffer, nullptr);
    EXPECT_EQ(client.sendUsed, 0u);
    EXPECT_EQ(client.recvUsed, 0u);
}

TEST(ClientBuffers, GrowInStepsAndRefusePastTheCap) {
    // The buffer first holds `used` bytes, then `request` more are asked for; `capacity` is
    // expected afterwards, whether granted or not.
    struct Case {
        uint32_t used;
        uint32_t request;
        bool granted;
        uint32_t capacity;
    };
    for (const Case& c :
         std::vector<Case>{{0, 1, true, 4096},               // the smallest buffer
                           {0, 4096, true, 4096},            // an exact fit stays as it is
                           {4096, 1, true, 8192},            // small buffers double
                           {0, 0x100020, true, MiB2},        // a 1 MiB packet: one step
                           {MiB2 - 10, 10, true, MiB2},      // exactly fills: no growth
                           {MiB2, 1, true, 2 * MiB2},        // the next byte grows by one step
                           {MiB2 - 10, 20, true, 2 * MiB2},  // 10 free, 20 asked
                           {0, 2 * MiB2, true, 2 * MiB2},    // an exact multiple stays as it is
                           {0, 0x2600000, true, 0x2600000},  // 38 MiB: the largest buffer
                           {0, 0x2600001, false, 0},         // one byte more is refused
                           {MiB2, 0xFFFFFFFFu - MiB2, false, MiB2}}) {
        tagNetWorkClientInfo client;
        // Reserving makes room but does not count bytes as used, so sendUsed is set by hand. For a
        // case that starts at 0 this first call allocates nothing, which is why the refused 38 MiB
        // + 1 case ends with capacity 0.
        ASSERT_TRUE(reserveClientBuffer(client, c.used, ClientBuffer::Send));
        client.sendUsed = c.used;
        EXPECT_EQ(reserveClientBuffer(client, c.request, ClientBuffer::Send), c.granted)
            << c.used << " + " << c.request;
        EXPECT_EQ(client.sendCapacity, c.capacity) << c.used << " + " << c.request;
        EXPECT_EQ(client.recvCapacity, 0u);
    }
}

TEST(ClientBuffers, AnEmptiedBufferGivesItsStorageBackAtOnceOnlyWhenSmall) {
    struct Case {
        uint32_t filled;
        uint32_t capacityAfterRelease;
    };
    // 65537 bytes double the buffer up to 128 KiB, which is freed as soon as it is empty. 131073
    // bytes need 256 KiB, which stays until it has been idle.
    for (const Case& c : std::vector<Case>{{100, 4096},            // the smallest stays
                                           {0x10001, 0},           // 128 KiB goes at once
                                           {0x20001, 0x40000}}) {  // larger ones wait
        tagNetWorkClientInfo client;
        std::vector<char> burst(c.filled, 'a');
        ASSERT_EQ(appendSendData(burst.data(), c.filled, client), 0);
        releaseEmptyClientBuffer(client, ClientBuffer::Send);
        EXPECT_GT(client.sendCapacity, 0u) << "still holds bytes";
        client.sendUsed = 0;
        releaseEmptyClientBuffer(client, ClientBuffer::Send);
        EXPECT_EQ(client.sendCapacity, c.capacityAfterRelease) << c.filled;
        EXPECT_EQ(client.sendBuffer == nullptr, c.capacityAfterRelease == 0) << c.filled;
        // A released buffer is not finished: the next append allocates again when there is no
        // storage.
        ASSERT_EQ(appendSendData("x", 1, client), 0);
        EXPECT_EQ(client.sendBuffer[0], 'x');
    }
}

TEST(ClientBuffers, ALargeBufferGoesOnceNoLargeRequestHasNeededItForTwoSeconds) {
    linktest::ManualClock clock;
    tagNetWorkClientInfo client;
    ASSERT_TRUE(reserveClientBuffer(client, 0x100020, ClientBuffer::Receive));
    ASSERT_EQ(client.recvCapacity, MiB2);
    clock.advance(1000);
    // Small reads since, such as heartbeats, do not keep it.
    ASSERT_TRUE(reserveClientBuffer(client, 0x10000, ClientBuffer::Receive));
    clock.advance(1000);
    // The large request was 1000 + 1000 ms ago, and the limit must be exceeded, not just reached.
    // The calls below pass a time one millisecond later, and the buffer goes only when it is empty
    // as well.
    releaseIdleClientBuffer(client, ClientBuffer::Receive, clock.get());
    EXPECT_EQ(client.recvCapacity, MiB2);  // exactly 2000 ms
    client.recvUsed = 5;
    releaseIdleClientBuffer(client, ClientBuffer::Receive, clock.get() + 1);
    EXPECT_EQ(client.recvCapacity, MiB2);  // it holds bytes
    client.recvUsed = 0;
    releaseIdleClientBuffer(client, ClientBuffer::Receive, clock.get() + 1);
    EXPECT_EQ(client.recvCapacity, 0u);
    EXPECT_EQ(client.recvBuffer, nullptr);
    EXPECT_EQ(client.sendCapacity, 0u);
}

TEST(ClientBuffers, GrowthKeepsTheBytes) {
    tagNetWorkClientInfo client;
    std::vector<char> first(MiB2, 'a');
    ASSERT_EQ(appendSendData(first.data(), MiB2, client), 0);
    ASSERT_EQ(appendSendData("b", 1, client), 0);
    EXPECT_EQ(client.sendCapacity, 2 * MiB2);
    EXPECT_EQ(client.sendUsed, MiB2 + 1);
    EXPECT_EQ(client.sendBuffer[MiB2 - 1], 'a');
    EXPECT_EQ(client.sendBuffer[MiB2], 'b');
}

TEST(ClientBuffers, ARefusedAppendLeavesTheWaitingBytes) {
    tagNetWorkClientInfo client;
    ASSERT_EQ(appendSendData("xyz", 3, client), 0);
    std::vector<char> huge(0x2600000);
    // These 38 MiB would fit an empty buffer exactly; the three bytes already waiting push the
    // total past the cap. The append is refused whole, with no part of it copied.
    EXPECT_EQ(appendSendData(huge.data(), static_cast<uint32_t>(huge.size()), client), 1);
    EXPECT_EQ(client.sendUsed, 3u);
    EXPECT_EQ(std::string(client.sendBuffer, 3), "xyz");
}

TEST(WatchedSet, HoldsItsBoundOfDescriptorsOnceEachAndClosesGaps) {
    WatchedSockets set;
    for (int fd = 100; fd < 100 + static_cast<int>(WatchedSockets::kMax); ++fd) {
        EXPECT_TRUE(set.add(fd));
    }
    EXPECT_FALSE(set.add(5000));
    EXPECT_FALSE(set.add(100));
    EXPECT_EQ(set.size(), WatchedSockets::kMax);
    set.remove(101);
    EXPECT_EQ(set.items()[1], 102);
    EXPECT_TRUE(set.add(5000));
    EXPECT_EQ(set.items().back(), 5000);
}

}  // namespace
