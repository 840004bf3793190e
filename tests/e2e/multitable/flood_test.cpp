// The main process's link under a flood: a stranger of this user that never says hello, a room
// that sends a great many small messages, and connections that announce huge bodies. No
// connected room loses its link, and nothing reported sent is lost.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "MultiTableTest.h"
#include "manager/network/PacketHeader.h"

using e2e::Clock;
using e2e::HostProcess;
using e2e::MultiTableTest;
using e2e::Seconds;

namespace {

// Writes `chunk` over and over until the connection ends; how long it stayed open.
Seconds floodUntilClosed(int fd, const std::vector<char>& chunk, Seconds limit) {
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < limit) {
        ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, n >= 0 ? 0 : 10);
            if ((p.revents & (POLLERR | POLLHUP)) == 0) {
                continue;
            }
        }
        break;
    }
    return Clock::now() - start;
}

std::vector<char> repeated(const std::vector<char>& packet, size_t times) {
    std::vector<char> bytes;
    for (size_t i = 0; i < times; ++i) {
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    return bytes;
}

size_t residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) {
            return std::stoul(line.substr(6));
        }
    }
    return 0;
}

class FloodTest : public MultiTableTest {
protected:
    // The main process with room 5 (room id 6) connected; `body` runs first in the main script.
    void startWithRoom(const std::string& body = "") {
        writeMainScript(body +
                        "\nif M then say('room', tostring(M:createSubProcess({uId = '5', "
                        "roomId = '6'}))) end");
        _main = &startGame();
        ASSERT_TRUE(waitForRoomReady(*_main, "5")) << _main->console();
        _room = waitForRoomWindow(6);
        ASSERT_NE(_room, 0u);
    }
    // True when the room was told it lost its link.
    bool roomLostItsLink() const {
        return e2e::countOf(linesOf(*_main, "room5"), "got msgType=13") != 0;
    }
    // The room says `text` to the main process, whose script hears it.
    bool roomIsHeard(const std::string& text) {
        return command(_room,
                       "S:sendMsgToMain('" + text + "', " + std::to_string(text.size()) + ")") &&
               waitForLine(*_main, "main",
                           "got msgType=10 length=" + std::to_string(text.size()) + " msg=\"" +
                               text + "\" uId=5",
                           Seconds(4));
    }

    HostProcess* _main = nullptr;
    platform::WindowId _room = 0;
};

class StrangerFloodTest : public FloodTest, public ::testing::WithParamInterface<int32_t> {};

// Strangers one after another for longer than a room's idle limit; each is closed five
// seconds after it connected, a frame or so later, however much it sent.
TEST_P(StrangerFloodTest, IsClosedAtTheHelloDeadlineWhileTheRoomKeepsItsLinkAndIsHeard) {
    ASSERT_NO_FATAL_FAILURE(startWithRoom());
    const std::vector<char> chunk =
        repeated(buildPacket(5, GetParam(), GetParam() == MSG_DATA ? "flood" : nullptr,
                             GetParam() == MSG_DATA ? 5 : 0),
                 1000);
    std::atomic<bool> done{false};
    std::vector<double> lifetimes;
    std::thread strangers([&] {
        const Clock::time_point start = Clock::now();
        while (Clock::now() - start < Seconds(8)) {
            int fd = e2e::connectLoopback(_port);
            if (fd < 0) {
                break;
            }
            lifetimes.push_back(floodUntilClosed(fd, chunk, Seconds(15)).count());
            close(fd);
        }
        done = true;
    });
    struct timespec pause = {6, 0};  // past the room's idle limit under the flood
    nanosleep(&pause, nullptr);
    const bool heard = roomIsHeard("during");
    strangers.join();
    EXPECT_TRUE(heard) << _main->console();
    ASSERT_FALSE(lifetimes.empty());
    for (double lifetime : lifetimes) {
        EXPECT_LT(lifetime, 6.5);
    }
    EXPECT_GT(lifetimes.front(), 4.5);
    EXPECT_FALSE(roomLostItsLink()) << _main->console();
    EXPECT_TRUE(roomIsHeard("after")) << _main->console();
}

INSTANTIATE_TEST_SUITE_P(Floods, StrangerFloodTest, ::testing::Values(MSG_HEARTBEAT, MSG_DATA),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return info.param == MSG_DATA ? "Data" : "Heartbeats";
                         });

// Every send that gave true arrives, once and in order; the room stays connected. The main
// script runs its frames fast, since it hears one message a frame.
TEST_F(FloodTest, ARoomsManySmallMessagesAllArriveInOrderAndItKeepsItsLink) {
    ASSERT_NO_FATAL_FAILURE(startWithRoom(R"lua(
if M then
  cc.Director:getInstance():setAnimationInterval(1 / 4000)
  heard, last, ordered, target = 0, 0, true, -1
  function report() say('heard', heard, last, tostring(ordered)) end
  M:registerLuaCallback(function(t)
    if t.msgType ~= 10 or t.uId ~= 5 or t.length ~= 16 then return main_callback(t) end
    local n = tonumber(t.msg)
    if not n or n <= last then ordered = false end
    last, heard = n or last, heard + 1
    if heard == target then report() end
  end)
end)lua"));
    ASSERT_TRUE(command(_room, R"lua(
local sent, lastSent = 0, 0
for i = 1, 150000 do
  if S:sendMsgToMain(string.format('%016d', i), 16) then sent, lastSent = sent + 1, i end
end
say('sent', sent, lastSent))lua"));
    std::optional<std::string> sent = waitForLineStarting(*_main, "room5", "sent ", Seconds(60));
    ASSERT_TRUE(sent) << _main->console();
    unsigned long count = 0;
    unsigned long lastSent = 0;
    ASSERT_EQ(std::sscanf(sent->c_str(), "sent %lu %lu", &count, &lastSent), 2);
    EXPECT_GE(count, 100000u);
    ASSERT_TRUE(command(
        *_main, "target = " + std::to_string(count) + " if heard >= target then report() end"));
    EXPECT_TRUE(waitForLine(
        *_main, "main", "heard " + std::to_string(count) + " " + std::to_string(lastSent) + " true",
        Seconds(240)))
        << _main->console();
    EXPECT_FALSE(roomLostItsLink()) << _main->console();
}

// A room that goes on sending far faster than the main script hears (one message a frame):
// its sends give false once its queue is full, it keeps its link although the main process
// stops reading it, and what arrives comes without a gap.
TEST_F(FloodTest, ARoomThatFloodsWithoutEndKeepsItsLinkAndWhatArrivesHasNoGap) {
    ASSERT_NO_FATAL_FAILURE(startWithRoom(R"lua(
if M then
  heard, gaps = 0, 0
  M:registerLuaCallback(function(t)
    if t.msgType ~= 10 or t.uId ~= 5 or t.length ~= 16 then return main_callback(t) end
    if tonumber(t.msg) ~= heard + 1 then gaps = gaps + 1 end
    heard = heard + 1
  end)
end
if S then
  nextSeq, refused = 1, 0
  function flood()
    for i = 1, 20000 do
      if S:sendMsgToMain(string.format('%016d', nextSeq), 16) then nextSeq = nextSeq + 1
      else refused = refused + 1 end
    end
  end
end)lua"));
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < Seconds(12)) {
        ASSERT_TRUE(command(_room, "flood()"));
        struct timespec pause = {0, 100000000};
        nanosleep(&pause, nullptr);
    }
    ASSERT_TRUE(command(_room, "say('flooded', nextSeq - 1, refused > 0)"));
    std::optional<std::string> flooded = waitForLineStarting(*_main, "room5", "flooded ");
    ASSERT_TRUE(flooded) << _main->console();
    EXPECT_NE(flooded->find(" true"), std::string::npos) << *flooded;
    ASSERT_TRUE(command(*_main, "say('heard', heard > 0, gaps)"));
    EXPECT_TRUE(waitForLine(*_main, "main", "heard true 0")) << _main->console();
    EXPECT_FALSE(roomLostItsLink()) << _main->console();
}

// Memory follows the bytes that arrive: one byte of a 39,000,000-byte body on each of 60
// connections costs the main process little.
TEST_F(FloodTest, ConnectionsAnnouncingHugeBodiesCostTheBytesTheySent) {
    ASSERT_NO_FATAL_FAILURE(startWithRoom());
    std::vector<char> header = buildPacket(5, MSG_DATA);
    const int32_t bodyLen = 39000000;
    memcpy(header.data() + PacketHeader::kBodyLenOffset, &bodyLen, sizeof bodyLen);
    const size_t before = residentKiB(_main->pid());
    std::vector<int> fds;
    for (int i = 0; i < 60; ++i) {
        int fd = e2e::connectLoopback(_port);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, header.data(), header.size(), MSG_NOSIGNAL), 32);
        fds.push_back(fd);
    }
    // The header has been read by now; then one byte of the body comes.
    struct timespec pause = {0, 300000000};
    nanosleep(&pause, nullptr);
    for (int fd : fds) {
        send(fd, "x", 1, MSG_NOSIGNAL);  // those beyond the strangers' bound are closed already
    }
    pause = {1, 500000000};
    nanosleep(&pause, nullptr);
    const size_t after = residentKiB(_main->pid());
    for (int fd : fds) {
        close(fd);
    }
    std::printf("main resident %zu KiB before, %zu KiB after\n", before, after);
    EXPECT_LT(after, before + 8 * 1024);
    EXPECT_TRUE(roomIsHeard("still")) << _main->console();
}

}  // namespace
