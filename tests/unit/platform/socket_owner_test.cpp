#include "platform/SocketOwner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ForkedChild.h"
#include "platform/ProcessSpawn.h"
#include "platform/SelfProcess.h"

using testsupport::ForkedChild;

namespace {

// A loopback listener and, once connected, both ends of one connection.
class LoopbackConnection : public ::testing::Test {
protected:
    void SetUp() override {
        _listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed port lets bind pick a free one, so no fixed port can be taken already;
        // getsockname below reads back the choice.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ASSERT_EQ(bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(_listener, 8), 0);
        ASSERT_EQ(getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
        _address = address;
    }

    // Runs even after a failed assertion in SetUp or the test body, so -1 marks the descriptors
    // that were not opened.
    void TearDown() override {
        for (int fd : {_listener, _connected, _accepted}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    // Connects to the listener from this process.
    int connectFromHere() {
        _connected = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The kernel completes the handshake through the listen backlog, so this returns before
        // accept is called and one thread can play both ends.
        return connect(_connected, reinterpret_cast<const sockaddr*>(&_address), sizeof _address);
    }

    // Accepts the connection waiting on the listener and finds the inode of its far socket.
    void acceptAndFindFarSocket() {
        _accepted = accept(_listener, nullptr, nullptr);
        ASSERT_GE(_accepted, 0);
        socklen_t nearSize = sizeof _near;
        socklen_t farSize = sizeof _far;
        ASSERT_EQ(getsockname(_accepted, reinterpret_cast<sockaddr*>(&_near), &nearSize), 0);
        ASSERT_EQ(getpeername(_accepted, reinterpret_cast<sockaddr*>(&_far), &farSize), 0);
        ASSERT_TRUE(platform::tcpSocketInode(_far, _near, &_farSocket));
    }

    int _listener = -1;
    int _connected = -1;
    int _accepted = -1;
    sockaddr_in _address{};
    sockaddr_in _near{};  // the accepted connection's ends
    sockaddr_in _far{};
    ino_t _farSocket = 0;
};

TEST_F(LoopbackConnection, BothEndsOfAnOwnConnectionBelongToThisUser) {
    ASSERT_EQ(connectFromHere(), 0);
    _accepted = accept(_listener, nullptr, nullptr);
    ASSERT_GE(_accepted, 0);
    for (int fd : {_connected, _accepted}) {
        uid_t owner = 12345;
        ASSERT_TRUE(platform::tcpPeerOwner(fd, &owner));
        EXPECT_EQ(owner, geteuid());
        EXPECT_TRUE(platform::tcpPeerIsOwnUser(fd));
    }
}

TEST_F(LoopbackConnection, AnIpv6SocketReachingTheIpv4ListenerIsFoundToo) {
    int v6 = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(v6, 0);
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    mapped.sin6_port = _address.sin_port;
    ASSERT_EQ(inet_pton(AF_INET6, "::ffff:127.0.0.1", &mapped.sin6_addr), 1);
    // Handed to the fixture before the next assertion, so that TearDown closes it even if connect
    // fails.
    _connected = v6;
    ASSERT_EQ(connect(v6, reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped), 0);
    _accepted = accept(_listener, nullptr, nullptr);
    ASSERT_GE(_accepted, 0);
    uid_t owner = 12345;
    ASSERT_TRUE(platform::tcpPeerOwner(_accepted, &owner));
    EXPECT_EQ(owner, geteuid());
}

TEST_F(LoopbackConnection, WhatIsNoConnectedTcpSocketHasNoOwner) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    uid_t owner = 0;
    // A descriptor that is no socket, a TCP socket without a peer, and no descriptor.
    for (int fd : {pipeFds[0], _listener, -1}) {
        EXPECT_FALSE(platform::tcpPeerOwner(fd, &owner)) << fd;
        EXPECT_FALSE(platform::tcpPeerIsOwnUser(fd)) << fd;
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    // Ends that no socket has.
    sockaddr_in nowhere = _address;
    nowhere.sin_port = 0;
    EXPECT_FALSE(platform::tcpSocketOwner(nowhere, _address, &owner));
}

TEST_F(LoopbackConnection, AFarEndClosedBeforeTheAcceptHasNoOwner) {
    // Closed at once, the far socket stays known to the kernel for a while with user 0 (or its
    // old user): as root it would pass for one's own.
    ASSERT_EQ(connectFromHere(), 0);
    sockaddr_in near{};
    socklen_t size = sizeof near;
    // The address must be read while the descriptor is open; after the close, this address pair is
    // what still names the socket.
    ASSERT_EQ(getsockname(_connected, reinterpret_cast<sockaddr*>(&near), &size), 0);
    close(_connected);
    // accept may reuse the freed number, and a stale copy here would make TearDown close it twice.
    _connected = -1;
    _accepted = accept(_listener, nullptr, nullptr);
    ASSERT_GE(_accepted, 0);
    uid_t owner = 12345;
    EXPECT_FALSE(platform::tcpSocketOwner(near, _address, &owner)) << "owner " << owner;
    EXPECT_FALSE(platform::tcpPeerIsOwnUser(_accepted));
}

TEST_F(LoopbackConnection, AConnectionNotYetAcceptedBelongsToTheListenersUser) {
    // A room checks the main process's end before the main process has accepted it.
    ASSERT_EQ(connectFromHere(), 0);
    uid_t owner = 12345;
    ASSERT_TRUE(platform::tcpPeerOwner(_connected, &owner));
    EXPECT_EQ(owner, geteuid());
}

TEST_F(LoopbackConnection, AConnectionOfAnotherUserShowsThatUser) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root; skipped";
    }
    // Taken before the fork, because getpid in the child would give the child's own id.
    pid_t parent = getpid();
    sockaddr_in target = _address;
    ForkedChild stranger([=](const ForkedChild::Channel& ch) {
        if (!testsupport::becomeOtherUser(parent)) {
            return 1;
        }
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            return 2;
        }
        // The child holds its connection open until 'q', since the parent's lookup needs a live
        // far end.
        return ch.signal('c') && ch.await('q') ? 0 : 3;
    });
    ASSERT_TRUE(stranger.await('c'));
    _accepted = accept(_listener, nullptr, nullptr);
    ASSERT_GE(_accepted, 0);
    // Starts as root's own id, so a lookup that returned true without writing would fail the
    // comparison.
    uid_t owner = 0;
    ASSERT_TRUE(platform::tcpPeerOwner(_accepted, &owner));
    EXPECT_EQ(owner, testsupport::kOtherUser);
    EXPECT_FALSE(platform::tcpPeerIsOwnUser(_accepted));
    stranger.signal('q');
    EXPECT_EQ(stranger.wait(), 0);
}

// The main process finds which process speaks on a connection: the far socket's inode, then
// the processes that hold it, all copies of this program.
TEST_F(LoopbackConnection, TheFarSocketIsFoundAmongTheDescriptorsOfItsHolder) {
    const sockaddr_in target = _address;
    ForkedChild room([=](const ForkedChild::Channel& ch) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            return 1;
        }
        ch.signal('c');
        ch.await('x');
        close(fd);
        ch.signal('d');
        return ch.await('q') ? 0 : 2;
    });
    ASSERT_TRUE(room.await('c'));
    ASSERT_NO_FATAL_FAILURE(acceptAndFindFarSocket());

    EXPECT_EQ(platform::processesHoldingSocket(_farSocket), std::vector<pid_t>{room.pid()});
    EXPECT_EQ(platform::copiesOfThisProgramAloneHoldingSocket(_farSocket),
              std::vector<pid_t>{room.pid()});
    EXPECT_TRUE(platform::holdsSocket(room.pid(), _farSocket));
    EXPECT_FALSE(platform::holdsSocket(getpid(), _farSocket));
    ino_t ownEnd = 0;  // this process's end is another socket, held here
    ASSERT_TRUE(platform::tcpSocketInode(_near, _far, &ownEnd));
    EXPECT_NE(ownEnd, _farSocket);
    EXPECT_EQ(platform::copiesOfThisProgramAloneHoldingSocket(ownEnd),
              std::vector<pid_t>{getpid()});

    // Closed by its program, the far socket names nobody.
    room.signal('x');
    ASSERT_TRUE(room.await('d'));
    ino_t gone = 0;
    EXPECT_FALSE(platform::tcpSocketInode(_far, _near, &gone));
    EXPECT_FALSE(platform::holdsSocket(room.pid(), _farSocket));
    EXPECT_TRUE(platform::processesHoldingSocket(_farSocket).empty());
    EXPECT_TRUE(platform::copiesOfThisProgramAloneHoldingSocket(_farSocket).empty());
    room.signal('q');
    EXPECT_EQ(room.wait(), 0);
}

// A copy's socket that another program holds as well (handed to it or inherited) is no copy's
// alone, however the copy is found, until that program has let go of it.
TEST_F(LoopbackConnection, ASocketAnotherProgramAlsoHoldsVouchesForNoCopy) {
    const sockaddr_in target = _address;
    const pid_t test = getpid();
    ForkedChild room([=](const ForkedChild::Channel& ch) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            return 1;
        }
        // Another program, which ends with the test whatever happens to it.
        platform::SpawnOptions options;
        options.inheritedDescriptors = {{fd, 3}};
        std::optional<platform::SpawnedProcess> other = platform::spawnProcess(
            "/usr/bin/tail", {"tail", "--pid=" + std::to_string(test), "-f", "/dev/null"}, options);
        if (!other) {
            return 2;
        }
        ch.signal('c');
        ch.await('x');
        other->process.terminate();
        other->process.waitForExit(std::chrono::seconds(10));
        ch.signal('d');
        return ch.await('q') ? 0 : 3;
    });
    ASSERT_TRUE(room.await('c'));
    ASSERT_NO_FATAL_FAILURE(acceptAndFindFarSocket());

    const std::vector<pid_t> holders = platform::processesHoldingSocket(_farSocket);
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_NE(std::find(holders.begin(), holders.end(), room.pid()), holders.end());
    const pid_t other = holders.front() == room.pid() ? holders.back() : holders.front();
    EXPECT_FALSE(platform::runsThisProgramAsThisUser(other));
    EXPECT_TRUE(platform::copiesOfThisProgramAloneHoldingSocket(_farSocket).empty());

    room.signal('x');
    ASSERT_TRUE(room.await('d'));
    EXPECT_EQ(platform::copiesOfThisProgramAloneHoldingSocket(_farSocket),
              std::vector<pid_t>{room.pid()});
    room.signal('q');
    EXPECT_EQ(room.wait(), 0);
}

}  // namespace
