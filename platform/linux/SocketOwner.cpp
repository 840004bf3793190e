#include "platform/SocketOwner.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// Rows of a socket that has left the connection behind carry no owner.
constexpr unsigned kTimeWait = 0x06;

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// One end of a row as the table prints it: the address as the kernel's 32-bit words in hex
// (IPv4: one word; IPv6: four), then the port in hex.
struct TableEnd {
    uint32_t words[4] = {};
    unsigned port = 0;
};

bool parseEnd(const char* text, int wordCount, TableEnd* end) {
    for (int i = 0; i < wordCount; ++i) {
        char word[9] = {};
        memcpy(word, text + 8 * i, 8);
        if (sscanf(word, "%8" SCNx32, &end->words[i]) != 1) {
            return false;
        }
    }
    return text[8 * wordCount] == ':' && sscanf(text + 8 * wordCount + 1, "%x", &end->port) == 1;
}

// The kernel prints each address word as the number its bytes make in memory, so comparing
// with the raw in_addr word works on any byte order.
bool sameEnd(const TableEnd& end, int wordCount, const sockaddr_in& address) {
    if (end.port != ntohs(address.sin_port)) {
        return false;
    }
    uint32_t ip = address.sin_addr.s_addr;
    if (wordCount == 1) {
        return end.words[0] == ip;
    }
    // An IPv6 socket reaches an IPv4 address as ::ffff:a.b.c.d.
    return end.words[0] == 0 && end.words[1] == 0 && end.words[2] == htonl(0xFFFF) &&
           end.words[3] == ip;
}

// Looks the connection up in one table file; wordCount is the address width of its rows.
bool findInTable(const char* path, int wordCount, const sockaddr_in& local,
                 const sockaddr_in& remote, uid_t* owner) {
    File table(fopen(path, "re"));
    if (!table) {
        return false;
    }
    char line[512];
    if (fgets(line, sizeof line, table.get()) == nullptr) {  // the column titles
        return false;
    }
    while (fgets(line, sizeof line, table.get()) != nullptr) {
        char localText[64];
        char remoteText[64];
        unsigned state = 0;
        unsigned long uid = 0;
        // sl local rem st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        if (sscanf(line, " %*s %63s %63s %x %*s %*s %*s %lu", localText, remoteText, &state,
                   &uid) != 4 ||
            state == kTimeWait) {
            continue;
        }
        TableEnd near;
        TableEnd far;
        if (parseEnd(localText, wordCount, &near) && parseEnd(remoteText, wordCount, &far) &&
            sameEnd(near, wordCount, local) && sameEnd(far, wordCount, remote)) {
            *owner = static_cast<uid_t>(uid);
            return true;
        }
    }
    return false;
}

}  // namespace

bool tcpSocketOwner(const sockaddr_in& local, const sockaddr_in& remote, uid_t* owner) {
    return findInTable("/proc/net/tcp", 1, local, remote, owner) ||
           findInTable("/proc/net/tcp6", 4, local, remote, owner);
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
