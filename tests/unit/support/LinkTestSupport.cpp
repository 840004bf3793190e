/*
 * Gives link tests real TCP peers on the loopback interface and lets them look at what a network
 * endpoint has queued. The raw socket helpers block, so those that wait for a peer poll first,
 * with a time limit, and a silent peer ends in a failed result instead of a hang. The drain
 * functions empty an endpoint's queues through its pop calls, so a second drain returns only what
 * came since. The fixture opens a server on a port the kernel picks and hands the test an empty
 * event queue.
 */
#include "LinkTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace linktest {

using Clock = std::chrono::steady_clock;

// `done` is checked before the clock, so a condition already true succeeds even with a deadline of
// 0. The clock is read only between steps, so a step that blocks can overrun the deadline.
bool pumpUntil(const std::function<bool()>& done, const std::function<void()>& step,
               int deadlineMs) {
    auto end = Clock::now() + std::chrono::milliseconds(deadlineMs);
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        if (step) {
            step();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

int boundPort(int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
}

// A hangup or error also counts as ready, even when not asked for in `events`; the recv that
// follows then reports it.
bool waitFd(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, ms) > 0;
}

}  // namespace

RawListener::RawListener() {
    _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    if (bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(_fd, 128) != 0) {
        // ADD_FAILURE marks the test failed but does not leave the constructor.
        ADD_FAILURE() << "test listener: " << strerror(errno);
    }
    _port = boundPort(_fd);
}

RawListener::~RawListener() {
    closeFd(_fd);
}

int RawListener::accept() {
    if (!waitFd(_fd, POLLIN, kDeadlineMs)) {
        return -1;
    }
    return accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

int deadPort() {
    // Bound but not listening: connections to it are refused, and no other test gets it
    // while this socket is held... so keep it for the process's life.
    static int holder = -1;
    static int port = 0;
    if (holder < 0) {
        holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0);
        bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a);
        port = boundPort(holder);
    }
    return port;
}

int connectRaw(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        closeFd(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const void* bytes, size_t n) {
    const char* p = static_cast<const char*>(bytes);
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process. A send may take only part: with 10 bytes and 4 taken,
        // the loop goes on with the last 6.
        ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) {
            return false;
        }
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool writeAll(int fd, const std::vector<char>& bytes) {
    return writeAll(fd, bytes.data(), bytes.size());
}

bool readExact(int fd, void* buffer, size_t n, int deadlineMs) {
    char* p = static_cast<char*>(buffer);
    auto end = Clock::now() + std::chrono::milliseconds(deadlineMs);
    while (n > 0) {
        // Recomputed each round, so a peer that trickles bytes cannot stretch the total wait. On
        // failure, bytes already read are gone from the socket.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0 || !waitFd(fd, POLLIN, static_cast<int>(left.count()))) {
            return false;
        }
        ssize_t k = recv(fd, p, n, 0);
        if (k <= 0) {
            return false;
        }
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// A close by the peer also makes `fd` readable, so it gives false here.
bool silentFor(int fd, int ms) {
    return !waitFd(fd, POLLIN, ms);
}

bool peerClosed(int fd) {
    auto end = Clock::now() + std::chrono::milliseconds(kDeadlineMs);
    char sink[4096];
    while (Clock::now() < end) {
        // Short waits let the loop recheck its deadline; data still pending ahead of the close is
        // read and thrown away.
        if (!waitFd(fd, POLLIN, 50)) {
            continue;
        }
        ssize_t k = recv(fd, sink, sizeof sink, 0);
        if (k <= 0) {
            return true;
        }
    }
    return false;
}

void closeFd(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

namespace {

// Pops until pop reports the queue empty.
template <typename T, typename Pop>
std::vector<T> drain(Pop pop) {
    std::vector<T> items;
    T item{};
    // `pop` returns true when there was nothing to take, hence the negation.
    while (!pop(item)) {
        items.push_back(item);
    }
    return items;
}

}  // namespace

std::vector<tagENVC_NETWORK_MSG> drainEvents(NetworkBase& endpoint) {
    return drain<tagENVC_NETWORK_MSG>(
        [&](tagENVC_NETWORK_MSG& e) { return endpoint.popNetEvent(e); });
}

std::vector<NetWorkRawDataPtr> drainPackets(NetworkBase& endpoint) {
    // Two separate queues are joined here, so the result does not show the order of arrival
    // between control and data packets.
    std::vector<NetWorkRawDataPtr> packets = drainControlPackets(endpoint);
    for (NetWorkRawDataPtr& p : drain<NetWorkRawDataPtr>(
             [&](NetWorkRawDataPtr& p) { return endpoint.popRecvPacket(p); })) {
        packets.push_back(std::move(p));
    }
    return packets;
}

std::vector<NetWorkRawDataPtr> drainControlPackets(NetworkBase& endpoint) {
    return drain<NetWorkRawDataPtr>(
        [&](NetWorkRawDataPtr& p) { return endpoint.popControlPacket(p); });
}

std::vector<char> header(int32_t uid, int32_t type, int32_t bodyLen) {
    PacketHeader h;
    h.uid = uid;
    h.type = type;
    h.bodyLen = bodyLen;
    std::vector<char> bytes(PacketHeader::kSize);
    h.write(bytes.data());
    return bytes;
}

std::vector<char> packetOf(const NetWorkRawDataPtr& record) {
    return std::vector<char>(record->data.get(), record->data.get() + record->len);
}

void ListeningServerTest::SetUp() {
    ASSERT_EQ(_server.open("127.0.0.1", 0), NET_OK);
    _port = _server.listeningPort();
    ASSERT_GT(_port, 0);
    // Drops the events caused by opening, so a test sees only its own.
    drainEvents(_server);
}

void ListeningServerTest::TearDown() {
    _server.stopThreads();
    _server.close();
}

size_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) {
            // stoul skips the leading blanks and stops at the unit: "VmRSS:  2048 kB" gives 2048 *
            // 1024 = 2097152.
            return std::stoul(line.substr(6)) * 1024;  // the figure is in kB
        }
    }
    return 0;
}

bool underSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

}  // namespace linktest
