// The script-to-script round trip main -> room -> main through two real tablehost processes on
// a private Xvfb: the main script sends a data message to its room, the room's script answers
// it at once, and the main script takes the time between its send and the answer's callback
// (LuaSocket's clock). Each iteration is one such round trip; the median is reported too.
//
// The goal is a median within two frames at 60 frames a second (33 ms): each process hands on
// at most one packet per frame, so a round trip waits for at least one frame of each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "E2eSupport.h"
#include "GameDir.h"
#include "HostProcess.h"

namespace {

const char* const kMainScript = R"lua(
local socket = require('socket')
local M = ManagerMainExport and ManagerMainExport:getInstance()
local S = ManagerSubExport and ManagerSubExport:getInstance()
if M then
  local sentAt = 0
  local function ping()
    sentAt = socket.gettime()
    M:sendMsgByUid(1, 'ping', 4)
  end
  M:registerLuaCallback(function(t)
    if t.msgType == 12 then ping()
    elseif t.msgType == 10 then
      out('rtt', string.format('%.6f', socket.gettime() - sentAt))
      ping()
    end
  end)
  M:createSubProcess({uId = '1', roomId = '1'})
elseif S then
  S:registerLuaCallback(function(t)
    if t.msgType == 10 then S:sendMsgToMain(t.msg, t.length) end
  end)
end
)lua";

// The round trips the main script has measured so far, in seconds.
std::vector<double> roundTrips(const e2e::HostProcess& host) {
    std::vector<double> result;
    for (const std::string& line : host.lines()) {
        if (line.compare(0, 4, "rtt ") == 0) {
            result.push_back(std::strtod(line.c_str() + 4, nullptr));
        }
    }
    return result;
}

void BM_ScriptRoundTripMainRoomMain(benchmark::State& state) {
    e2e::XServer xserver;
    if (!xserver.start()) {
        state.SkipWithError("cannot start Xvfb");
        return;
    }
    e2e::TempDir home;
    e2e::GameDir game;
    game.writeScript("client.lua", e2e::clientNum(3) + "notice_str = 'n' mutil_listen_port = " +
                                       std::to_string(e2e::freeLoopbackPort()));
    game.writeScript("src/ignore_update/main.lua", kMainScript);
    std::vector<double> measured;
    {
        e2e::HostProcess host(home, xserver.display(), "bench");
        if (!host.start({game.path()})) {
            state.SkipWithError("cannot start tablehost");
            return;
        }
        size_t next = 0;
        for (auto _ : state) {
            std::vector<double> trips;
            bool arrived = e2e::waitUntil([&] { return (trips = roundTrips(host)).size() > next; },
                                          e2e::Seconds(30));
            if (!arrived) {
                state.SkipWithError(("no round trip arrived\n" + host.console()).c_str());
                break;
            }
            state.SetIterationTime(trips[next]);
            measured.push_back(trips[next]);
            ++next;
        }
        host.kill();
    }
    e2e::killProcessesWithHome(home.path());
    if (!measured.empty()) {
        std::sort(measured.begin(), measured.end());
        state.counters["min_ms"] = measured.front() * 1000.0;
        state.counters["median_ms"] = measured[measured.size() / 2] * 1000.0;
        state.counters["p90_ms"] = measured[measured.size() * 9 / 10] * 1000.0;
        // Round trips that took one frame (under a frame and a half).
        state.counters["one_frame_share"] =
            static_cast<double>(std::count_if(measured.begin(), measured.end(),
                                              [](double t) { return t < 1.5 / 60; })) /
            measured.size();
        state.counters["frames_60fps"] = measured[measured.size() / 2] * 60.0;
    }
}
BENCHMARK(BM_ScriptRoundTripMainRoomMain)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
