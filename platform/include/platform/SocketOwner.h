#pragma once

#include <netinet/in.h>
#include <sys/types.h>

namespace platform {

// Which user owns the far end of a TCP connection between two sockets of this machine, as the
// kernel's socket diagnostics tell it (asked for the one socket with the given ends).
// A server asks it of a connection it accepted, a client of the listener it reached.

// The owner of the socket whose own end is `local` and whose far end is `remote`. False when
// no such open socket is known (it already closed, or lives in another network namespace).
bool tcpSocketOwner(const sockaddr_in& local, const sockaddr_in& remote, uid_t* owner);

// The owner of the socket at the far end of the connected IPv4 TCP socket `fd`.
bool tcpPeerOwner(int fd, uid_t* owner);

// The inode of the socket whose own end is `local` and whose far end is `remote`, by which
// /proc/<pid>/fd names it ("socket:[<inode>]"). False as tcpSocketOwner is.
bool tcpSocketInode(const sockaddr_in& local, const sockaddr_in& remote, ino_t* inode);

// True when the far end of `fd` belongs to this process's effective user; false when it
// belongs to another user or cannot be told.
bool tcpPeerIsOwnUser(int fd);

}  // namespace platform
