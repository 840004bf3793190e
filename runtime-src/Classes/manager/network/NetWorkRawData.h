#pragma once

#include <cstdint>
#include <memory>

#include "manager/network/NetAddress.h"

// One whole packet (header and body as on the wire), shared between threads and never changed
// once queued.
//
// `sock` is a connection handle, not a descriptor: every connection an endpoint opens or
// accepts gets a handle of its own that is never reused in the process, so a packet or event
// made for one connection can never be taken for a later one that happens to get the same
// descriptor. 0 means no connection.
struct tagNetWorkRawData {
    int32_t sock = 0;
    NetAddress addr;
    int32_t len = 0;
    std::unique_ptr<char[]> data;
};

using NetWorkRawDataPtr = std::shared_ptr<tagNetWorkRawData>;

// A record holding a copy of length bytes for the connection sock; when peerFd is a socket,
// addr is its peer. Empty when length is negative, bytes are missing, or memory runs out.
NetWorkRawDataPtr makeRawData(int32_t sock, const void* bytes, int32_t length, int peerFd = -1);

// Fills pAddr with the peer of the socket descriptor fd; leaves it unchanged when fd has no
// IPv4 peer. Always 0.
int getPeerAddress(int fd, NetAddress* pAddr);
