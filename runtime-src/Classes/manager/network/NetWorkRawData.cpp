#include "manager/network/NetWorkRawData.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <new>

NetWorkRawDataPtr makeRawData(int32_t sock, const void* bytes, int32_t length, int peerFd) {
    if (length < 0 || (length > 0 && bytes == nullptr)) {
        return nullptr;
    }
    try {
        auto record = std::make_shared<tagNetWorkRawData>();
        record->sock = sock;
        record->len = length;
        record->data.reset(new char[length > 0 ? length : 1]);
        if (length > 0) {
            memcpy(record->data.get(), bytes, static_cast<size_t>(length));
        }
        if (peerFd >= 0) {
            getPeerAddress(peerFd, &record->addr);
        }
        return record;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int getPeerAddress(int fd, NetAddress* pAddr) {
    if (fd < 0 || pAddr == nullptr) {
        return 0;
    }
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
        peer.sin_family != AF_INET) {
        return 0;
    }
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) != nullptr) {
        pAddr->ip = text;
        pAddr->port = ntohs(peer.sin_port);
    }
    return 0;
}
