// The fixture of an end-to-end test: a private X server, a private HOME and a fixture game.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "GameDir.h"
#include "HostProcess.h"
#include "XClient.h"
#include "manager/protocol/SharedCache.h"

namespace e2e {

class HostTest : public ::testing::Test {
protected:
    // The shared caches of the hosts, which end killed, go with them.
    ~HostTest() override {
        hosts.clear();
        SharedCache::removeAbandoned();
    }
    void SetUp() override {
        ASSERT_TRUE(xserver.start()) << "cannot start Xvfb";
        ASSERT_TRUE(x.open(xserver.display())) << "cannot open " << xserver.display();
    }

    // A new host process (not started yet) with its own output file.
    HostProcess& newHost(const std::string& name = "host") {
        hosts.emplace_back(home, xserver.display(), name + std::to_string(hosts.size()));
        return hosts.back();
    }
    // Starts a host on the fixture game and returns it.
    HostProcess& startHost(std::vector<std::string> args = {}) {
        HostProcess& host = newHost();
        if (args.empty()) {
            args = {game.path()};
        }
        EXPECT_TRUE(host.start(args));
        return host;
    }

    XServer xserver;
    XClient x;
    TempDir home;
    GameDir game;
    std::deque<HostProcess> hosts;  // killed before the X server goes
};

}  // namespace e2e
