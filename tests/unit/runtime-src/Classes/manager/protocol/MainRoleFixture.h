#pragma once

// The main role's test fixture: a ManagerMain listening on a free loopback port, its
// notifications recorded in Lua, stand-in rooms started as the real ones are, frames run on
// the Director's scheduler.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "LinkTestSupport.h"
#include "LuaRecorder.h"
#include "TempDir.h"
#include "base/CCDirector.h"
#include "base/CCScheduler.h"
#include "manager/network/NetWorkServer.h"
#include "manager/network/PacketHeader.h"
#include "manager/protocol/JsonStringMap.h"
#include "manager/protocol/ManagerMain.h"
#include "manager/protocol/RoomLaunchOptions.h"

namespace managertest {

using Pairs = std::map<std::string, std::string>;

inline bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

inline std::vector<char> helloPacket(int32_t uid, const Pairs& pairs) {
    const std::string json = stringMapToJson(pairs);
    return buildPacket(uid, MSG_HELLO, json.data(), static_cast<int32_t>(json.size()));
}

inline bool processGone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

class MainRoleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(_tmp.path().empty());
        _dir = _tmp.path();
        _main.init();
        _main.setRoomProgram(ROOM_STUB);
        _main.registerLuaCallback(_lua.handlerId());
        ASSERT_TRUE(_main.startTcp("127.0.0.1", 0, 4096));
        _server = dynamic_cast<CNetWorkServer*>(_main.getNetwork());
        ASSERT_NE(nullptr, _server);
        _port = _server->listeningPort();
    }
    void TearDown() override {
        _main.closeSubProcess(0);
        _main.stopTcp();
        setRoomLaunchOptions({});
    }

    void frame(float dt = 1.0f / 60) {
        cocos2d::Director::getInstance()->getScheduler()->update(dt);
    }
    // Runs frames until done is true, at most linktest::kDeadlineMs.
    bool framesUntil(const std::function<bool()>& done, float dt = 1.0f / 60) {
        return linktest::pumpUntil(done, [&] {
            frame(dt);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    // The header of the next packet on fd, read while frames run.
    PacketHeader nextHeader(int fd) {
        EXPECT_TRUE(framesUntil([&] { return readable(fd); }));
        char bytes[PacketHeader::kSize] = {};
        EXPECT_TRUE(linktest::readExact(fd, bytes, sizeof bytes));
        return PacketHeader::read(bytes);
    }
    // Whether a heartbeat on fd is answered, the link's way of asking "still open?".
    bool answersHeartbeat(int fd) {
        if (!linktest::writeAll(fd, linktest::header(5, MSG_HEARTBEAT, 0))) {
            return false;
        }
        PacketHeader answer = nextHeader(fd);
        return answer.type == MSG_HEARTBEAT && answer.uid == 0 && answer.bodyLen == 0;
    }

    // What the stand-in room `name` was given: secret, game folder, writable path, arguments.
    std::vector<std::string> roomReport(const std::string& name) {
        const std::string path = _dir + "/" + name;
        EXPECT_TRUE(linktest::pumpUntil([&] { return std::filesystem::exists(path); }));
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Starts a stand-in room under uid; its secret.
    std::string startRoom(int32_t uid, Pairs extra = {}) {
        const std::string name = "room" + std::to_string(uid) + "-" + std::to_string(++_rooms);
        extra["uId"] = std::to_string(uid);
        extra["out"] = _dir + "/" + name;
        EXPECT_TRUE(_main.createSubProcess(extra));
        std::vector<std::string> report = roomReport(name);
        return report.empty() ? "" : report[0];
    }
    // A raw connection whose hello with the secret has been accepted, its answer read.
    int acceptedConnection(int32_t uid, const std::string& secret) {
        int fd = linktest::connectRaw(_port);
        const int before = _lua.count();
        EXPECT_TRUE(linktest::writeAll(fd, helloPacket(uid, {{kRoomSecretKey, secret}})));
        EXPECT_TRUE(framesUntil([&] { return _lua.count() == before + 1; }));
        EXPECT_TRUE(helloAnswered(fd));
        return fd;
    }
    // Whether the next packet on fd is the main process's answer to an accepted hello.
    bool helloAnswered(int fd) {
        PacketHeader answer = nextHeader(fd);
        return answer.type == MSG_HELLO && answer.uid == 0 && answer.bodyLen == 0;
    }
    platform::ProcessHandle* processOf(int32_t uid) {
        auto it = _main.subProcessTable().find(uid);
        return it != _main.subProcessTable().end() ? it->second.process.get() : nullptr;
    }

    managertest::LuaRecorder _lua;
    ManagerMain _main;
    CNetWorkServer* _server = nullptr;
    int _port = 0;
    TempDir _tmp{"th-manager-main"};
    std::string _dir;
    int _rooms = 0;
};

}  // namespace managertest
