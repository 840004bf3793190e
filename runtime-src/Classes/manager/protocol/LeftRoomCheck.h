#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessHandle.h"

// Tells, off the game thread, whether the far end of a connection that said a hello without a
// secret is a copy of this program run by this user: a room whose main process ended before
// this one started. The check reads every process's descriptors, so it runs on a thread of its
// own, at most kChecksPerSecond a second, and at most kMaxWaiting hellos wait for it: the game
// thread's cost stays the same however many processes run and however fast strangers say
// hellos.
class LeftRoomCheck {
public:
    static constexpr size_t kMaxWaiting = 4;
    static constexpr int kChecksPerSecond = 2;

    struct Hello {
        int32_t sock = 0;
        int32_t uid = 0;
        std::map<std::string, std::string> params;
        sockaddr_in near{};  // the connection's ends as this process sees them
        sockaddr_in far{};
    };
    struct Verdict {
        Hello hello;
        // The connecting room's process; empty when it is not one of this program's rooms.
        std::unique_ptr<platform::ProcessHandle> process;
    };

    LeftRoomCheck() = default;
    // Waits for a check under way to end; the hellos still waiting are dropped.
    ~LeftRoomCheck();
    LeftRoomCheck(const LeftRoomCheck&) = delete;
    LeftRoomCheck& operator=(const LeftRoomCheck&) = delete;

    // Queues the hello for a check: false (nothing queued) while kMaxWaiting wait.
    bool ask(Hello hello);
    // The verdicts reached since the last call, in the order of the hellos.
    std::vector<Verdict> takeVerdicts();

    // The process holding the far end of the connection when it is a copy of this program
    // run by this user, other than this process; null otherwise. Any thread.
    static std::unique_ptr<platform::ProcessHandle> connectingRoom(const sockaddr_in& near,
                                                                   const sockaddr_in& far);

private:
    void run();

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Hello> _waiting;
    std::vector<Verdict> _verdicts;
    bool _stopping = false;
    std::thread _worker;  // started with the first hello
};
