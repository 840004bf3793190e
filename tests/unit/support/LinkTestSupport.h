#pragma once

// Helpers of the link tests: raw loopback peers, bounded waits and a settable clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "manager/network/ECNetWork.h"
#include "manager/network/LinkClock.h"
#include "manager/network/NetWorkServer.h"
#include "manager/network/PacketHeader.h"

namespace linktest {

constexpr int kDeadlineMs = 5000;

// A clock the test moves by hand; installed for the life of the object.
class ManualClock {
public:
    explicit ManualClock(uint32_t start = 100000) {
        now().store(start);
        LinkClock::setSource(&tick);
    }
    ~ManualClock() { LinkClock::setSource(nullptr); }
    void set(uint32_t ms) { now().store(ms); }
    void advance(uint32_t ms) { now().fetch_add(ms); }
    uint32_t get() const { return now().load(); }

private:
    static std::atomic<uint32_t>& now() {
        static std::atomic<uint32_t> value{0};
        return value;
    }
    static uint32_t tick() { return now().load(); }
};

// Calls step until done is true or kDeadlineMs pass; the result of done.
bool pumpUntil(const std::function<bool()>& done, const std::function<void()>& step = {},
               int deadlineMs = kDeadlineMs);

// A plain blocking loopback listener on a free port.
class RawListener {
public:
    RawListener();
    ~RawListener();
    int port() const { return _port; }
    int fd() const { return _fd; }
    // The next connection, or -1 when none comes within kDeadlineMs.
    int accept();

private:
    int _fd = -1;
    int _port = 0;
};

// A loopback port on which nothing listens.
int deadPort();
// A blocking connection to 127.0.0.1:port, or -1.
int connectRaw(int port);
bool writeAll(int fd, const void* bytes, size_t n);
bool writeAll(int fd, const std::vector<char>& bytes);
// Reads exactly n bytes within deadlineMs.
bool readExact(int fd, void* buffer, size_t n, int deadlineMs = kDeadlineMs);
// True when nothing arrives on fd within ms (or the peer closed: see peerClosed).
bool silentFor(int fd, int ms);
// True when the peer closes (or resets) fd within kDeadlineMs.
bool peerClosed(int fd);
void closeFd(int fd);

std::vector<tagENVC_NETWORK_MSG> drainEvents(NetworkBase& endpoint);
// Every received packet that waits: the control records, then the data.
std::vector<NetWorkRawDataPtr> drainPackets(NetworkBase& endpoint);
std::vector<NetWorkRawDataPtr> drainControlPackets(NetworkBase& endpoint);
std::vector<char> header(int32_t uid, int32_t type, int32_t bodyLen);
std::vector<char> packetOf(const NetWorkRawDataPtr& record);

// A server endpoint listening on a free loopback port, its opened event taken; threads that a
// test starts are stopped and the endpoint closed at the end.
class ListeningServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CNetWorkServer _server{"s_command"};
    int _port = 0;
};

// This process's resident memory in bytes (VmRSS), 0 when it cannot be read.
size_t residentBytes();
// True in a build with a sanitizer, whose own memory makes resident sizes meaningless.
bool underSanitizer();

}  // namespace linktest
