#include "platform/SocketOwner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// The kernel's socket diagnostics answer for one socket named by its four ends: a direct
// look-up, so it costs the same however many sockets the machine has, and sees a socket that
// moves in the table meanwhile (reading the whole table could miss it).
struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

struct SocketRecord {
    unsigned state = 0;
    uid_t uid = 0;
    unsigned inode = 0;
};

class NetlinkSocket {
public:
    NetlinkSocket() : _fd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~NetlinkSocket() {
        if (_fd >= 0) {
            close(_fd);
        }
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int fd() const { return _fd; }

private:
    int _fd;
};

// False when the kernel knows no such socket or cannot be asked.
bool querySocket(const sockaddr_in& local, const sockaddr_in& remote, SocketRecord* record) {
    NetlinkSocket link;
    if (link.fd() < 0) {
        return false;
    }
    DiagRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.sdiag_family = AF_INET;  // also finds IPv6 sockets on ::ffff:a.b.c.d
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0u;
    request.body.id.idiag_sport = local.sin_port;
    request.body.id.idiag_dport = remote.sin_port;
    request.body.id.idiag_src[0] = local.sin_addr.s_addr;
    request.body.id.idiag_dst[0] = remote.sin_addr.s_addr;
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(link.fd(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof request)) {
        return false;
    }
    alignas(nlmsghdr) char reply[8192];
    ssize_t got;
    do {
        got = recv(link.fd(), reply, sizeof reply, 0);
    } while (got < 0 && errno == EINTR);
    const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
    // An unknown socket is answered with an error message instead.
    if (got < static_cast<ssize_t>(sizeof(nlmsghdr)) || !NLMSG_OK(header, got) ||
        header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return false;
    }
    const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    record->state = message->idiag_state;
    record->uid = message->idiag_uid;
    record->inode = message->idiag_inode;
    return true;
}

// A socket its program has closed stays known to the kernel for a while without an inode, and
// names user 0 or the user who had it, depending on the kernel: it vouches for nobody.
// An inode-less socket in another state is one not yet accepted, and has its owner.
bool closedByItsProgram(const SocketRecord& record) {
    switch (record.state) {
    case TCP_TIME_WAIT:
        return true;
    case TCP_FIN_WAIT1:
    case TCP_FIN_WAIT2:
    case TCP_CLOSE:
    case TCP_LAST_ACK:
    case TCP_CLOSING:
        return record.inode == 0;
    default:
        return false;
    }
}

// The far end of a connection whose handshake the kernel has not finished is a request that
// carries no owner yet; on this machine it becomes a socket within a moment.
bool stillBeingSetUp(const SocketRecord& record) {
    return record.state == TCP_SYN_RECV && record.inode == 0;
}

constexpr int kSetUpChecks = 100;
constexpr useconds_t kSetUpPauseUs = 1000;

// The record of an open socket whose handshake is done; false when there is none.
bool settledSocket(const sockaddr_in& local, const sockaddr_in& remote, SocketRecord* record) {
    for (int check = 0; check < kSetUpChecks; ++check) {
        if (!querySocket(local, remote, record) || closedByItsProgram(*record)) {
            return false;
        }
        if (!stillBeingSetUp(*record)) {
            return true;
        }
        usleep(kSetUpPauseUs);
    }
    return false;
}

}  // namespace

bool tcpSocketOwner(const sockaddr_in& local, const sockaddr_in& remote, uid_t* owner) {
    SocketRecord record;
    if (!settledSocket(local, remote, &record)) {
        return false;
    }
    *owner = record.uid;
    return true;
}

bool tcpSocketInode(const sockaddr_in& local, const sockaddr_in& remote, ino_t* inode) {
    SocketRecord record;
    if (!settledSocket(local, remote, &record) || record.inode == 0) {
        return false;
    }
    *inode = record.inode;
    return true;
}

bool tcpPeerOwner(int fd, uid_t* owner) {
    sockaddr_in near{};
    sockaddr_in far{};
    socklen_t nearSize = sizeof near;
    socklen_t farSize = sizeof far;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&near), &nearSize) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&far), &farSize) != 0 ||
        near.sin_family != AF_INET || far.sin_family != AF_INET) {
        return false;
    }
    // The far socket's own end is this socket's peer, and its far end is this socket.
    return tcpSocketOwner(far, near, owner);
}

bool tcpPeerIsOwnUser(int fd) {
    uid_t owner = 0;
    return tcpPeerOwner(fd, &owner) && owner == geteuid();
}

}  // namespace platform
