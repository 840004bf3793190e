// The link against processes of another user: their connections are closed at once and cost the
// server nothing, rooms are still served meanwhile, and a room never connects to a listener of
// theirs. Acting as another user needs root; elsewhere the tests say they were skipped.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ForkedChild.h"
#include "LinkTestSupport.h"
#include "manager/network/NetWorkClient.h"
#include "manager/network/NetWorkServer.h"

namespace {

using namespace linktest;
using namespace std::chrono_literals;
using testsupport::ForkedChild;

// Exit statuses of the stranger processes.
constexpr int kDone = 0;
constexpr int kNotOtherUser = 120;
constexpr int kFailed = 121;

class OtherUser : public ListeningServerTest {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "acting as another user needs root; skipped";
        }
        ListeningServerTest::SetUp();
    }

    // A child process of the other user running body; forked before any thread starts.
    static std::unique_ptr<ForkedChild> stranger(
        const std::function<int(const ForkedChild::Channel&)>& body) {
        pid_t parent = getpid();
        return std::make_unique<ForkedChild>([=](const ForkedChild::Channel& channel) {
            return testsupport::becomeOtherUser(parent) ? body(channel) : kNotOtherUser;
        });
    }

    bool dataArrived(const std::string& body) {
        for (const NetWorkRawDataPtr& p : drainPackets(_server)) {
            std::vector<char> bytes = packetOf(p);
            if (PacketHeader::read(bytes.data()).type == MSG_DATA &&
                std::string(bytes.begin() + PacketHeader::kSize, bytes.end()) == body) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(OtherUser, TheirConnectionsAreClosedAtOnceAndCostNoRecord) {
    // More than the 63 connections that would otherwise shut every room out.
    constexpr int kConnections = 80;
    int serverPort = _port;
    auto child = stranger([=](const ForkedChild::Channel&) {
        std::vector<int> fds;
        for (int i = 0; i < kConnections; ++i) {
            int fd = connectRaw(serverPort);
            if (fd < 0) {
                return kFailed;
            }
            // The server may have reset the connection already: then the write fails.
            writeAll(fd, header(1, MSG_HEARTBEAT, 0));
            fds.push_back(fd);
        }
        int closed = 0;
        for (int fd : fds) {
            closed += peerClosed(fd) ? 1 : 0;
        }
        return closed == kConnections ? kDone : kFailed;
    });
    ASSERT_TRUE(child->started());
    _server.startThreads();

    EXPECT_EQ(child->wait(20s), kDone);
    _server.stopThreads();
    _server.recvStep();  // nothing may be waiting either
    EXPECT_TRUE(drainEvents(_server).empty());
    EXPECT_TRUE(drainPackets(_server).empty());
    EXPECT_EQ(_server.clientCount(), 0u);
    EXPECT_EQ(_server.watchedCount(), 1u);

    // A process of this user is served as before.
    int own = connectRaw(_port);
    EXPECT_TRUE(pumpUntil([&] { return _server.clientCount() == 1; }, [&] { _server.recvStep(); }));
    closeFd(own);
}

TEST_F(OtherUser, ARoomConnectsAndIsServedWhileTheyChurn) {
    int serverPort = _port;
    auto child = stranger([=](const ForkedChild::Channel& channel) {
        auto end = std::chrono::steady_clock::now() + 30s;
        bool told = false;
        while (std::chrono::steady_clock::now() < end) {
            std::vector<int> fds;
            for (int i = 0; i < 70; ++i) {
                int fd = connectRaw(serverPort);
                if (fd >= 0) {
                    writeAll(fd, header(1, MSG_HEARTBEAT, 0));
                    fds.push_back(fd);
                }
            }
            if (!told) {
                told = channel.signal('s');
            }
            for (int fd : fds) {
                closeFd(fd);
            }
            if (testsupport::receiveByte(channel.fromParent, 0ms) == 'q') {
                return kDone;
            }
        }
        return kFailed;
    });
    ASSERT_TRUE(child->started());
    _server.startThreads();
    ASSERT_TRUE(child->await('s'));

    // As a room does: a few attempts, a moment apart.
    CNetWorkClient room("command");
    int opened = NET_OPEN_FAILED;
    for (int attempt = 0; attempt < 5 && opened != NET_OK; ++attempt) {
        opened = room.open("127.0.0.1", _port);
        if (opened != NET_OK) {
            std::this_thread::sleep_for(200ms);
        }
    }
    ASSERT_EQ(opened, NET_OK);
    room.startThreads();
    std::vector<char> hello = buildPacket(7, MSG_DATA, "hello", 5);
    room.pushSendPacket(makeRawData(0, hello.data(), static_cast<int32_t>(hello.size())));
    EXPECT_TRUE(pumpUntil([&] { return dataArrived("hello"); }));
    EXPECT_EQ(_server.clientCount(), 1u);

    child->signal('q');
    EXPECT_EQ(child->wait(20s), kDone);
    room.stopThreads();
    room.close();
}

TEST_F(OtherUser, ARoomDoesNotConnectToTheirListener) {
    // The stranger listens on a port of its choosing and tells it through this pipe.
    int portPipe[2];
    ASSERT_EQ(pipe(portPipe), 0);
    auto child = stranger([=](const ForkedChild::Channel& channel) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd, 8) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return kFailed;
        }
        int bound = ntohs(address.sin_port);
        if (write(portPipe[1], &bound, sizeof bound) != sizeof bound) {
            return kFailed;
        }
        return channel.await('q', 20s) ? kDone : kFailed;
    });
    ASSERT_TRUE(child->started());
    ::close(portPipe[1]);
    int theirPort = 0;
    pollfd ready{portPipe[0], POLLIN, 0};
    bool told = poll(&ready, 1, 10000) == 1 &&
                read(portPipe[0], &theirPort, sizeof theirPort) == sizeof theirPort;
    ::close(portPipe[0]);
    ASSERT_TRUE(told);
    CNetWorkClient room("command");
    EXPECT_EQ(room.open("127.0.0.1", theirPort), NET_OPEN_FAILED);
    EXPECT_EQ(room.connectionHandle(), 0);
    EXPECT_TRUE(drainEvents(room).empty());

    // The same room reaches a listener of its own user.
    RawListener own;
    EXPECT_EQ(room.open("127.0.0.1", own.port()), NET_OK);
    room.close();

    child->signal('q');
    EXPECT_EQ(child->wait(), kDone);
}

}  // namespace
