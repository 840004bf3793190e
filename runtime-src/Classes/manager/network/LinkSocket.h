#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>

// Socket functions of both link endpoints (TCP over IPv4, loopback only). Every socket made
// here is close-on-exec; no call raises SIGPIPE. Results are -1 (or false) on failure, never
// exceptions.
namespace linksocket {

// How long a blocked sendAll/recvAll waits without progress, and in all.
constexpr int kStallLimitMs = 5000;
constexpr int kCallLimitMs = 30000;
// The connect budget and its steps.
constexpr int kConnectBudgetMs = 100;
constexpr int kConnectStepMs = 10;
// How long one step of an endpoint's threads waits for a socket to become ready.
constexpr int kReadyWaitUs = 100;
// The send and receive buffer size of every connected link socket.
constexpr int kSocketBufferBytes = 64512;

// True when a failed call only says "try later" (EAGAIN, EWOULDBLOCK, EINTR).
bool isTransientError(int error);

// True when ip is a dotted IPv4 address in 127.0.0.0/8; stores it in *out.
bool parseLoopback(const char* ip, in_addr* out);

// A socket bound to ip:port (a loopback address only) and listening; -1 when the address is
// not a loopback one, or bind or listen fails.
int createListenSocket(const char* ip, int port);

// A connected socket to a loopback address, in blocking mode, or -1 when no connection is made
// within kConnectBudgetMs.
int connectWithTimeout(in_addr address, in_port_t portNetOrder);

// Sends or receives all length bytes: length on success (0 for length <= 0), -1 on an error,
// a closed peer, a stall of kStallLimitMs, kCallLimitMs in all, or once *stop is set.
int sendAll(int fd, const void* bytes, int length, const std::atomic<bool>* stop);
int recvAll(int fd, void* buffer, int length, const std::atomic<bool>* stop);

// Waits at most timeoutUs microseconds for one of events (poll flags) on fd: true when ready.
bool waitReady(int fd, short events, int timeoutUs);

int setBlocking(int fd);
int setNonBlocking(int fd);
int setKeepAlive(int fd);
// Closing the socket then resets the connection and drops unsent bytes.
int setLingerReset(int fd);
// Ends the sending side the orderly way: the bytes already written leave, then the end of the
// stream, and closing the socket later no longer resets the connection. What waits unread is
// read and dropped first, since closing over unread bytes would reset it all the same.
int endSendingOrderly(int fd);
int setNoDelay(int fd);
int setBufferSizes(int fd, int bytes);

}  // namespace linksocket
