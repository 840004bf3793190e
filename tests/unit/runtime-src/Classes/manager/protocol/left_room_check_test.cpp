// The check of hellos without a secret: bounded in what waits and in its pace, whatever the
// rate of hellos, and never a room for ends that no copy of this program holds.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <thread>

#include "manager/protocol/LeftRoomCheck.h"

namespace {

LeftRoomCheck::Hello helloFrom(int32_t sock) {
    LeftRoomCheck::Hello hello;
    hello.sock = sock;
    hello.uid = sock;
    for (sockaddr_in* end : {&hello.near, &hello.far}) {
        end->sin_family = AF_INET;
        end->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        end->sin_port = htons(static_cast<uint16_t>(1));  // no such connection
    }
    return hello;
}

TEST(LeftRoomCheck, AFloodOfHellosWaitsBoundedAndIsCheckedAFewASecond) {
    LeftRoomCheck check;
    int32_t asked = 0;
    while (check.ask(helloFrom(asked + 1))) {
        ++asked;
        ASSERT_LE(asked, static_cast<int32_t>(LeftRoomCheck::kMaxWaiting) + 1);
    }
    EXPECT_GE(asked, static_cast<int32_t>(LeftRoomCheck::kMaxWaiting));
    const auto start = std::chrono::steady_clock::now();
    std::vector<LeftRoomCheck::Verdict> verdicts;
    while (verdicts.size() < static_cast<size_t>(asked) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        for (LeftRoomCheck::Verdict& verdict : check.takeVerdicts()) {
            verdicts.push_back(std::move(verdict));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(verdicts.size(), static_cast<size_t>(asked));
    for (size_t i = 0; i < verdicts.size(); ++i) {
        EXPECT_EQ(verdicts[i].hello.sock, static_cast<int32_t>(i + 1));  // in their order
        EXPECT_FALSE(verdicts[i].process);
    }
    // The first check starts at once, each later one a pace after the one before.
    EXPECT_GE(took,
              std::chrono::milliseconds(1000 / LeftRoomCheck::kChecksPerSecond) * (asked - 2));
}

TEST(LeftRoomCheck, EndingWhileHellosWaitReturnsPromptly) {
    const auto start = std::chrono::steady_clock::now();
    {
        LeftRoomCheck check;
        for (int32_t sock = 1; check.ask(helloFrom(sock)); ++sock) {
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
