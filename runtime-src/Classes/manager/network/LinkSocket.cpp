#include "manager/network/LinkSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "base/CCLog.h"

namespace linksocket {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWaitSliceMs = 10;
constexpr int kListenBacklog = 128;

int setIntOption(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : -1;
}

// Waits for events on fd in short slices, so that a set stop flag ends the wait at once.
bool waitWithin(int fd, short events, Clock::time_point deadline, const std::atomic<bool>* stop) {
    while (stop == nullptr || !stop->load()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // A remainder under 1 ms is truncated to 0 and counts as expired.
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd, events, 0};
        // The last slice shrinks to the time left: with 3 ms remaining it polls for 3 ms, not 10,
        // so the deadline is not overrun.
        int slice = left.count() < kWaitSliceMs ? static_cast<int>(left.count()) : kWaitSliceMs;
        int r = poll(&p, 1, slice);
        if (r > 0) {
            // A hangup or socket error also makes poll return above 0; the caller's next transfer
            // then reports it.
            return true;
        }
        // After an interrupting signal the loop goes round again and recomputes the time left, so
        // signals do not extend the wait.
        if (r < 0 && errno != EINTR) {
            return false;
        }
    }
    return false;
}

// The loop shared by sendAll and recvAll; transfer moves bytes at offset done, which tells
// afterwards how many bytes went (also before a failure).
template <typename Transfer>
int transferAll(int fd, int length, short events, const std::atomic<bool>* stop, Transfer transfer,
                int& done) {
    done = 0;
    if (length <= 0) {
        return 0;
    }
    // Fixed once for the whole call, while the stall limit starts anew at each wait. A peer that
    // accepts a few bytes every 4 s passes each stall limit but still runs into this one.
    const auto callEnd = Clock::now() + std::chrono::milliseconds(kCallLimitMs);
    while (done < length) {
        if (stop != nullptr && stop->load()) {
            return -1;
        }
        ssize_t n = transfer(done, static_cast<size_t>(length - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        // The requested count is at least 1 here, so 0 from recv means the peer has closed its
        // sending side; waiting would bring nothing more.
        if (n == 0) {
            return -1;
        }
        if (errno == EINTR) {
            continue;
        }
        if (!isTransientError(errno)) {
            return -1;
        }
        // The earlier limit wins: blocked 28000 ms into the call, the wait ends at 30000 ms, not
        // at 33000.
        auto stallEnd = Clock::now() + std::chrono::milliseconds(kStallLimitMs);
        if (!waitWithin(fd, events, stallEnd < callEnd ? stallEnd : callEnd, stop)) {
            return -1;
        }
    }
    return length;
}

}  // namespace

bool isTransientError(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

bool parseLoopback(const char* ip, in_addr* out) {
    in_addr address{};
    if (ip == nullptr || inet_pton(AF_INET, ip, &address) != 1) {
        return false;
    }
    if ((ntohl(address.s_addr) >> 24) != 127) {
        return false;
    }
    *out = address;
    return true;
}

int createListenSocket(const char* ip, int port) {
    in_addr address{};
    // Port 0 passes, and bind then lets the system pick a free port.
    if (!parseLoopback(ip, &address) || port < 0 || port > 65535) {
        cocos2d::log("link: refusing to listen on %s:%d (loopback addresses only)",
                     ip != nullptr ? ip : "(null)", port);
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // Without SO_REUSEADDR a second listener on the same port is refused, as exclusive use
    // asks.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(fd, kListenBacklog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int connectWithTimeout(in_addr address, in_port_t portNetOrder) {
    // Checked again because the address arrives already parsed, and this function cannot tell
    // whether it went through parseLoopback.
    if ((ntohl(address.s_addr) >> 24) != 127) {
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr = address;
    peer.sin_port = portNetOrder;
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
        setBlocking(fd);
        return fd;
    }
    if (errno == EINPROGRESS) {
        // The budget runs 90, 80, down to 0, which gives ten polls of 10 ms, 100 ms in all. A poll
        // cut short by a signal uses up its step too, so the total stays bounded.
        for (int budget = kConnectBudgetMs - kConnectStepMs; budget >= 0;
             budget -= kConnectStepMs) {
            pollfd p{fd, POLLIN | POLLOUT, 0};
            if (poll(&p, 1, kConnectStepMs) <= 0) {
                continue;
            }
            // Readiness only says that the connection attempt has ended, not how; SO_ERROR holds
            // the outcome, and a non-zero value ends the attempt without further polls.
            int error = 0;
            socklen_t size = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
                setBlocking(fd);
                return fd;
            }
            break;
        }
    }
    ::close(fd);
    return -1;
}

int sendAll(int fd, const void* bytes, int length, const std::atomic<bool>* stop) {
    const char* p = static_cast<const char*>(bytes);
    int sent = 0;
    return transferAll(
        fd, length, POLLOUT, stop,
        [fd, p](int done, size_t count) {
            return send(fd, p + done, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        },
        sent);
}

int recvAll(int fd, void* buffer, int length, const std::atomic<bool>* stop) {
    char* p = static_cast<char*>(buffer);
    int received = 0;
    return transferAll(
        fd, length, POLLIN, stop,
        [fd, p](int done, size_t count) { return recv(fd, p + done, count, MSG_DONTWAIT); },
        received);
}

bool waitReady(int fd, short events, int timeoutUs) {
    pollfd p{fd, events, 0};
    // The nanosecond field must stay below one second, so timeoutUs has to be under 1000000; 100
    // becomes 100000 ns.
    timespec timeout{0, static_cast<long>(timeoutUs) * 1000};
    // Errors and hangups count as ready, so that the caller goes on to the read or write that
    // reveals them.
    return ppoll(&p, 1, &timeout, nullptr) > 0 && (p.revents & (events | POLLERR | POLLHUP));
}

int setBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? 0 : -1;
}

int setNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
}

int setKeepAlive(int fd) {
    if (setIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1) != 0) {
        return -1;
    }
    // First probe after 6 s of silence, then one every 3 s.
    if (setIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 6) != 0 ||
        setIntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 3) != 0) {
        return -1;
    }
    return 0;
}

int setLingerReset(int fd) {
    linger value{1, 0};
    return setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0 ? 0 : -1;
}

int endSendingOrderly(int fd) {
    linger value{0, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0 ||
        shutdown(fd, SHUT_WR) != 0) {
        return -1;
    }
    char unread[4096];
    while (recv(fd, unread, sizeof unread, MSG_DONTWAIT) > 0) {
    }
    return 0;
}

int setNoDelay(int fd) {
    return setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
}

int setBufferSizes(int fd, int bytes) {
    // Both sizes are tried even when the first fails.
    int a = setIntOption(fd, SOL_SOCKET, SO_SNDBUF, bytes);
    int b = setIntOption(fd, SOL_SOCKET, SO_RCVBUF, bytes);
    return a == 0 && b == 0 ? 0 : -1;
}

}  // namespace linksocket
