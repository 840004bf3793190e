#include "MultiTableTest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "WindowMarks.h"
#include "platform/WindowEnumeration.h"

namespace e2e {

namespace {

constexpr const char* kCloseScript = "src/app/multi_process/WindowsCloseCallback.lua";

// Globals of the fixture game's main script, see MultiTableTest::writeMainScript.
const char* const kPrelude = R"lua(
M = ManagerMainExport and ManagerMainExport:getInstance()
S = ManagerSubExport and ManagerSubExport:getInstance()
params = ManagerSubExport and ManagerSubExport:getStartUpParams() or {}
who = S and ('room' .. tostring(params.uId)) or (M and 'main' or 'plain')
function say(...) out(who, ...) end
function q(s)
  if #s > 200 then return '<' .. #s .. ' bytes>' end
  return '"' .. (s:gsub('[^%w%p ]', function(c) return string.format('\\%03d', c:byte()) end)) .. '"'
end
function show(v) if type(v) == 'string' then return q(v) end return tostring(v) end
function describe(t)
  local keys, parts = {}, {}
  for k in pairs(t) do if k ~= 'msgType' then keys[#keys + 1] = tostring(k) end end
  table.sort(keys)
  if t.msgType ~= nil then parts[1] = 'msgType=' .. show(t.msgType) end
  for _, k in ipairs(keys) do parts[#parts + 1] = k .. '=' .. show(t[k]) end
  return table.concat(parts, ' ')
end
function try(f, ...)
  local ok, e = pcall(f, ...)
  if ok then return 'ok' end
  return q(tostring(e))
end
on_room = function(t) if t.msgType == 10 then S:sendMsgToMain(t.msg, t.length) end end
local listener = cc.EventListenerCustom:create('APP.EVENT.DROP', function(event)
  local chunk, err = loadstring(event:getDataString())
  if not chunk then say('bad command', q(err)) return end
  local ok, e = pcall(chunk)
  if not ok then say('command failed', q(tostring(e))) end
end)
cc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
function main_callback(t) say('got', describe(t)) if on_main then on_main(t) end end
function room_callback(t) say('got', describe(t)) if on_room then on_room(t) end end
if M then M:registerLuaCallback(main_callback) end
if S then
  S:registerLuaCallback(room_callback)
  say('params', describe(params))
end
)lua";

// Writes the window number as the send tool is given it, so 255 becomes 0xff. The cast makes the
// argument match %lx whatever integer type WindowId is.
std::string hex(platform::WindowId window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(window));
    return text;
}

}  // namespace

const char* const kOpenRoomsWhenAsked = R"lua(
if M and os.getenv('OPEN_ROOMS') then
  for uid, roomId in string.gmatch(os.getenv('OPEN_ROOMS'), '(%d+):(%d+)') do
    say('room', uid, tostring(M:createSubProcess({uId = uid, roomId = roomId})))
  end
end
)lua";

void MultiTableTest::SetUp() {
    HostTest::SetUp();
    _port = freeLoopbackPort();
    // The port has to be known before writeClientSettings puts it into client.lua; 0 means none
    // was found and ends the set-up.
    ASSERT_NE(_port, 0);
    writeClientSettings();
    // say is a global of the prelude, so this script works only in a process whose main script has
    // run.
    _game.writeScript(kCloseScript, "say('close') cc.Director:getInstance():endToLua()");
}

// Runs after a failed assertion too, so a broken test leaves no rooms behind for the next one.
void MultiTableTest::TearDown() {
    killProcessesOfTest();
}

// The line end before say('up') keeps a Lua comment at the end of body from swallowing it. A body
// that raises an error never gets to up, and startGame then reports a failure.
void MultiTableTest::writeMainScript(const std::string& body) const {
    _game.writeScript(e2e::kMainScript, std::string(kPrelude) + body + "\nsay('up')\n");
}

// extra comes last, so an assignment in it replaces an earlier one of the same name.
void MultiTableTest::writeClientSettings(const std::string& extra) const {
    _game.writeScript("client.lua", clientNum(6) + "notice_str = 'n' mutil_enable = true " +
                                        "mutil_listen_port = " + std::to_string(_port) + " " +
                                        extra);
}

HostProcess& MultiTableTest::startGame(const std::string& who) {
    HostProcess& host = startHost();
    // EXPECT is used because ASSERT needs a function that returns void. The caller therefore gets
    // the host even if up never came.
    EXPECT_TRUE(waitForLine(host, who, "up")) << host.console();
    return host;
}

HostProcess& MultiTableTest::startMainWithRooms(const std::string& rooms) {
    HostProcess& host = newHost();
    host.environment()["OPEN_ROOMS"] = rooms;
    EXPECT_TRUE(host.start({_game.path()}));
    EXPECT_TRUE(waitForLine(host, "main", "up")) << host.console();
    std::istringstream pairs(rooms);
    for (std::string pair; pairs >> pair;) {
        EXPECT_TRUE(waitForRoomReady(host, pair.substr(0, pair.find(':')))) << host.console();
    }
    return host;
}

HostProcess& MultiTableTest::startMainAfterKilled(const HostProcess& earlier) {
    HostProcess& later = newHost("later");
    EXPECT_TRUE(later.start({_game.path()}));
    EXPECT_TRUE(waitForLine(later, "main", "up", Seconds(30))) << later.console();
    EXPECT_EQ(countOf(linesOf(earlier, "room7"), "close"), 1) << earlier.console();
    EXPECT_EQ(countOf(linesOf(earlier, "room8"), "close"), 1) << earlier.console();
    EXPECT_TRUE(waitUntil([&] { return processesOfTest().size() == 1; }, Seconds(10)));
    return later;
}

// True means only that the send tool succeeded. Whether the chunk compiled or ran shows up in the
// output, as "bad command" or "command failed" when it did not.
bool MultiTableTest::command(platform::WindowId window, const std::string& lua) {
    return window != 0 && runTool({sendTool(), "--display", _xserver.display(), "--window",
                                   hex(window), "--drop", lua}) == 0;
}

bool MultiTableTest::command(const HostProcess& host, const std::string& lua) {
    return command(_x.waitForGameWindow(host.pid()), lua);
}

platform::WindowId MultiTableTest::waitForRoomWindow(int roomId, Seconds timeout) {
    platform::WindowId found = 0;
    waitUntil(
        [&] {
            std::vector<platform::WindowId> windows = platform::findWindowsWithPropertyValue(
                _x.display(), kRoomIdProperty, static_cast<uint32_t>(roomId),
                platform::Visibility::VisibleOnly);
            found = windows.empty() ? 0 : windows.front();
            return found != 0;
        },
        timeout);
    return found;
}

std::optional<pid_t> MultiTableTest::roomPid(int roomId) {
    // Zero seconds: this asks about the present state and does not wait for a room to appear.
    platform::WindowId window = waitForRoomWindow(roomId, Seconds(0));
    if (window == 0) {
        return std::nullopt;
    }
    return platform::windowProcessId(_x.display(), window);
}

std::vector<std::string> MultiTableTest::linesOf(const HostProcess& host,
                                                 const std::string& who) const {
    std::vector<std::string> result;
    // The blank belongs to the prefix, so "room5" does not pick up lines of "room55". "room5 up"
    // gives "up", and a line holding just the role gives an empty text.
    std::string prefix = who + " ";
    for (const std::string& line : host.lines()) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            result.push_back(line.substr(prefix.size()));
        } else if (line == who) {
            result.push_back("");
        }
    }
    return result;
}

bool MultiTableTest::waitForLine(const HostProcess& host, const std::string& who,
                                 const std::string& line, Seconds timeout) const {
    return waitUntil([&] { return countOf(linesOf(host, who), line) > 0; }, timeout);
}

std::optional<std::string> MultiTableTest::waitForLineStarting(const HostProcess& host,
                                                               const std::string& who,
                                                               const std::string& prefix,
                                                               Seconds timeout) const {
    std::optional<std::string> found;
    waitUntil(
        [&] {
            for (const std::string& line : linesOf(host, who)) {
                if (line.compare(0, prefix.size(), prefix) == 0) {
                    found = line;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

std::optional<std::string> MultiTableTest::waitForRoomReady(const HostProcess& main,
                                                            const std::string& uid,
                                                            Seconds timeout) const {
    // Takes two steps: the room's own params line, then the main script's msgType=12 callback with
    // the same text. substr(7) cuts off "params ", which is seven characters. Each step has the
    // full timeout, so the call can take twice that long.
    std::optional<std::string> params = waitForLineStarting(main, "room" + uid, "params ", timeout);
    if (!params || !waitForLine(main, "main", "got msgType=12 " + params->substr(7), timeout)) {
        return std::nullopt;
    }
    return params->substr(7);
}

std::vector<pid_t> MultiTableTest::processesOfTest() const {
    return processesWithHome(_home.path());
}

void MultiTableTest::killProcessesOfTest() {
    // Hosts go first, so that no main process is left to start another room while the rest are
    // killed. References from startGame must not be used afterwards.
    _hosts.clear();  // kills the hosts and their process groups, and reaps them
    EXPECT_TRUE(killProcessesWithHome(_home.path())) << "processes of the test outlived SIGKILL";
}

// Escapes every byte as three decimal digits, so an "a" and a line end become '\097\010', and
// quotes or zero bytes need no special case. The unsigned loop variable keeps bytes above 127 from
// turning negative.
std::string luaString(const std::string& bytes) {
    std::string text = "'";
    for (unsigned char c : bytes) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\%03u", c);
        text += escaped;
    }
    return text + "'";
}

std::string outputOf(const std::vector<std::string>& argv) {
    TempDir dir;
    std::string path = dir.path() + "/stdout";
    // The program gets PATH and nothing else from the test's environment, so other settings cannot
    // change its output.
    std::map<std::string, std::string> env;
    if (const char* p = getenv("PATH")) {
        env["PATH"] = p;
    }
    ChildProcess tool;
    if (!tool.start(argv, env, path, "/dev/null")) {
        return "";
    }
    int status = tool.waitFor(Seconds(20));
    // The file is read before dir goes out of scope. A program that succeeds without output also
    // gives an empty text, so callers cannot tell the two apart.
    return exitCode(status) == 0 ? readFile(path) : "";
}

void pause(double seconds) {
    struct timespec t = {static_cast<time_t>(seconds),
                         static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
    nanosleep(&t, nullptr);
}

int connectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

Seconds untilClosedByPeer(int fd, Seconds limit) {
    const Clock::time_point start = Clock::now();
    char sink[4096];
    while (Clock::now() - start < limit) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            break;
        }
    }
    return Clock::now() - start;
}

}  // namespace e2e
