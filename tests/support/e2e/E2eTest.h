// The fixture of an end-to-end test: a private X server, a private HOME and a fixture game.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "E2eSupport.h"
#include "GameDir.h"
#include "HostProcess.h"
#include "XClient.h"
#include "manager/protocol/SharedCache.h"

namespace e2e {

class HostTest : public ::testing::Test {
protected:
    // The shared caches of the hosts, which end killed, go with them, and so does whatever the
    // hosts started (a dialog, a session bus a toolkit launched for itself).
    ~HostTest() override {
        _hosts.clear();
        killProcessesWithHome(_home.path());
        SharedCache::removeAbandoned();
    }
    void SetUp() override {
        ASSERT_TRUE(startXServer()) << "cannot start Xvfb";
        ASSERT_TRUE(_x.open(_xserver.display())) << "cannot open " << _xserver.display();
    }

    // The test's X server: a private one, unless a fixture attaches _xserver to a shared one.
    virtual bool startXServer() { return _xserver.start(); }

    // A new host process (not started yet) with its own output file.
    HostProcess& newHost(const std::string& name = "host") {
        _hosts.emplace_back(_home, _xserver.display(), name + std::to_string(_hosts.size()));
        return _hosts.back();
    }
    // Starts a host on the fixture game and returns it.
    HostProcess& startHost(std::vector<std::string> args = {}) {
        HostProcess& host = newHost();
        if (args.empty()) {
            args = {_game.path()};
        }
        EXPECT_TRUE(host.start(args));
        return host;
    }

    XServer _xserver;
    XClient _x;
    TempDir _home;
    GameDir _game;
    std::deque<HostProcess> _hosts;  // killed before the X server goes
};

}  // namespace e2e
