// The socket functions shared by both endpoints.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "LinkTestSupport.h"
#include "manager/network/LinkSocket.h"

namespace {

using namespace linktest;
using Clock = std::chrono::steady_clock;

in_addr loopback() {
    in_addr a{};
    a.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// The base's readiness wait, reached through an endpoint that adds nothing.
class NetworkBaseProbe : public NetworkBase {
public:
    NetworkBaseProbe() : NetworkBase("probe") {}
    int open(const char*, int) override { return NET_OPEN_FAILED; }
    int close() override { return NET_OK; }
};

bool closeOnExec(int fd) {
    return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

TEST(LinkSocket, ListenAndConnectMakeCloseOnExecSockets) {
    int listener = linksocket::createListenSocket("127.0.0.1", 0);
    ASSERT_GE(listener, 0);
    EXPECT_TRUE(closeOnExec(listener));
    sockaddr_in local{};
    socklen_t size = sizeof local;
    getsockname(listener, reinterpret_cast<sockaddr*>(&local), &size);
    int connected = linksocket::connectWithTimeout(loopback(), local.sin_port);
    ASSERT_GE(connected, 0);
    EXPECT_TRUE(closeOnExec(connected));
    EXPECT_EQ(fcntl(connected, F_GETFL) & O_NONBLOCK, 0);  // handed back in blocking mode
    closeFd(connected);
    closeFd(listener);
}

TEST(LinkSocket, ListeningAndConnectingAreForLoopbackOnly) {
    EXPECT_EQ(linksocket::createListenSocket("0.0.0.0", 0), -1);
    EXPECT_EQ(linksocket::createListenSocket("nonsense", 0), -1);
    EXPECT_EQ(linksocket::createListenSocket("127.0.0.1", 70000), -1);
    in_addr elsewhere{};
    inet_pton(AF_INET, "192.0.2.1", &elsewhere);
    EXPECT_EQ(linksocket::connectWithTimeout(elsewhere, htons(80)), -1);
}

TEST(LinkSocket, ConnectToADeadPortFailsWithinTheBudget) {
    auto start = Clock::now();
    EXPECT_EQ(linksocket::connectWithTimeout(loopback(), htons(static_cast<uint16_t>(deadPort()))),
              -1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

class ConnectedPair : public ::testing::Test {
protected:
    void SetUp() override {
        _near = connectRaw(_listener.port());
        _far = _listener.accept();
        ASSERT_GE(_near, 0);
        ASSERT_GE(_far, 0);
        linksocket::setNonBlocking(_near);
    }
    void TearDown() override {
        closeFd(_near);
        closeFd(_far);
    }
    RawListener _listener;
    int _near = -1;
    int _far = -1;
};

TEST_F(ConnectedPair, ZeroLengthsTransferNothing) {
    EXPECT_EQ(linksocket::sendAll(_near, "x", 0, nullptr), 0);
    EXPECT_EQ(linksocket::recvAll(_near, nullptr, -5, nullptr), 0);
    EXPECT_TRUE(silentFor(_far, 10));
}

TEST_F(ConnectedPair, WaitReadableReportsNothingReady) {
    NetworkBaseProbe probe;
    EXPECT_EQ(probe.waitReadable(_near), NET_NOT_READY);
    ASSERT_TRUE(writeAll(_far, "a", 1));
    EXPECT_TRUE(pumpUntil([&] { return probe.waitReadable(_near) == NET_OK; }));
}

TEST_F(ConnectedPair, ASendToAVanishedPeerFailsWithoutASignal) {
    closeFd(_far);
    _far = -1;
    std::vector<char> bytes(1 << 20, 's');
    int result = 0;
    // The first send may still be taken by the kernel; the reset makes a later one fail.
    for (int i = 0; i < 10 && result >= 0; ++i) {
        result = linksocket::sendAll(_near, bytes.data(), static_cast<int>(bytes.size()), nullptr);
    }
    EXPECT_EQ(result, -1);
}

TEST_F(ConnectedPair, StalledTransfersEndOnceTheStopFlagIsSet) {
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.store(true);
    });
    std::vector<char> bytes(32 << 20, 's');  // far more than the socket buffers hold
    auto start = Clock::now();
    EXPECT_EQ(linksocket::sendAll(_near, bytes.data(), static_cast<int>(bytes.size()), &stop), -1);
    char buffer[64];
    EXPECT_EQ(linksocket::recvAll(_near, buffer, sizeof buffer, &stop), -1);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(linksocket::kStallLimitMs / 2));
    stopper.join();
}

}  // namespace
