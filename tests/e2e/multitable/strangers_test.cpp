// Programs of this user that connect to the main process's port without a room's hello: crowds
// of connections held and replaced, huge bodies, hellos without a secret among many processes,
// more connections than a process may open, and churn. None keeps a room out, grows the main
// process much or takes its game thread, and a stranger is closed at its hello deadline.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "MultiTableTest.h"
#include "manager/network/PacketHeader.h"

using e2e::Clock;
using e2e::HostProcess;
using e2e::MultiTableTest;
using e2e::pause;
using e2e::Seconds;

namespace {

// A connection to 127.0.0.1:port begun without waiting for the handshake; -1 when no socket
// could be made or the connect failed at once.
int beginConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads and drops what waits; false once the connection ended (or failed to connect).
bool drainOpen(int fd) {
    char sink[4096];
    for (;;) {
        ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}

std::vector<char> helloWithoutSecret(int32_t uid) {
    const std::string body = "{\"roomId\":\"77\",\"uId\":\"" + std::to_string(uid) + "\"}";
    return buildPacket(uid, MSG_HELLO, body.data(), static_cast<int32_t>(body.size()));
}

// A thread of a stranger program: keeps `count` connections open (or being opened), opening a
// new one for each that the main process closes. Each says nothing, or only greeting(n) once it
// is connected, n counting the greetings.
class StrangerCrowd {
public:
    using Greeting = std::function<std::vector<char>(size_t)>;

    StrangerCrowd(int port, size_t count, Greeting greeting = nullptr)
        : _port(port), _greeting(std::move(greeting)), _slots(count), _thread([this] { run(); }) {}
    ~StrangerCrowd() {
        _stop = true;
        _thread.join();
    }
    StrangerCrowd(const StrangerCrowd&) = delete;
    StrangerCrowd& operator=(const StrangerCrowd&) = delete;

    size_t held() const { return _held; }
    size_t closedByPeer() const { return _closedByPeer; }
    size_t greeted() const { return _greeted; }

private:
    struct Slot {
        int fd = -1;
        bool greets = false;  // its greeting is still to be sent
    };

    void run() {
        std::vector<pollfd> polled(_slots.size());
        while (!_stop) {
            size_t held = 0;
            for (size_t i = 0; i < _slots.size(); ++i) {
                Slot& slot = _slots[i];
                if (slot.fd < 0) {
                    slot.fd = beginConnect(_port);
                    slot.greets = slot.fd >= 0 && _greeting;
                }
                held += slot.fd >= 0;
                polled[i] =
                    pollfd{slot.fd, static_cast<short>(POLLIN | (slot.greets ? POLLOUT : 0)), 0};
            }
            _held = held;
            poll(polled.data(), polled.size(), 20);
            for (size_t i = 0; i < _slots.size(); ++i) {
                Slot& slot = _slots[i];
                if (slot.fd >= 0 && slot.greets && (polled[i].revents & POLLOUT) != 0) {
                    greet(slot);
                }
                if (slot.fd >= 0 && (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                    !drainOpen(slot.fd)) {
                    close(slot.fd);
                    slot.fd = -1;
                    ++_closedByPeer;
                }
            }
        }
        for (const Slot& slot : _slots) {
            if (slot.fd >= 0) {
                close(slot.fd);
            }
        }
    }
    void greet(Slot& slot) {
        const std::vector<char> bytes = _greeting(_greeted);
        slot.greets = false;
        if (send(slot.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
            static_cast<ssize_t>(bytes.size())) {
            ++_greeted;
        }
    }

    const int _port;
    const Greeting _greeting;
    std::vector<Slot> _slots;
    std::atomic<bool> _stop{false};
    std::atomic<size_t> _held{0};
    std::atomic<size_t> _closedByPeer{0};
    std::atomic<size_t> _greeted{0};
    std::thread _thread;  // last: it runs on the members above
};

// Processes of this user that only wait: the test's own children, killed with it (also when
// the test process dies) and reaped when the object goes.
class WaitingProcesses {
public:
    explicit WaitingProcesses(size_t count) {
        const pid_t parent = getpid();
        for (size_t i = 0; i < count; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) {
                    _exit(0);
                }
                for (;;) {
                    ::pause();
                }
            }
            if (pid < 0) {
                break;
            }
            _pids.push_back(pid);
        }
    }
    ~WaitingProcesses() {
        for (pid_t pid : _pids) {
            kill(pid, SIGKILL);
        }
        for (pid_t pid : _pids) {
            waitpid(pid, nullptr, 0);
        }
    }
    WaitingProcesses(const WaitingProcesses&) = delete;
    WaitingProcesses& operator=(const WaitingProcesses&) = delete;

    size_t size() const { return _pids.size(); }

private:
    std::vector<pid_t> _pids;
};

// This process's soft limit of open files, which the processes it starts inherit, for the
// object's lifetime.
class OpenFilesLimit {
public:
    explicit OpenFilesLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &_saved);
        rlimit limit = _saved;
        limit.rlim_cur = std::min(soft, _saved.rlim_max);
        _set = setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur == soft;
    }
    ~OpenFilesLimit() { setrlimit(RLIMIT_NOFILE, &_saved); }
    OpenFilesLimit(const OpenFilesLimit&) = delete;
    OpenFilesLimit& operator=(const OpenFilesLimit&) = delete;

    bool set() const { return _set; }
    static rlim_t hard() {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        return limit.rlim_max;
    }

private:
    rlimit _saved{};
    bool _set = false;
};

std::string procFile(pid_t pid, const std::string& name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

size_t residentKiB(pid_t pid) {
    std::istringstream status(procFile(pid, "status"));
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 6, "VmRSS:") == 0) {
            return std::stoul(line.substr(6));
        }
    }
    return 0;
}

// CPU time (user and system) of a stat file's process or thread, in seconds.
double cpuSeconds(const std::string& stat) {
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {  // fields 14 and 15: utime, stime
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The main thread's (the game thread's) and the whole process's CPU time.
struct CpuTimes {
    double gameThread = 0;
    double process = 0;
};

CpuTimes cpuTimesOf(pid_t pid) {
    const std::string self = std::to_string(pid);
    return {cpuSeconds(procFile(pid, "task/" + self + "/stat")), cpuSeconds(procFile(pid, "stat"))};
}

size_t openFilesOf(pid_t pid) {
    return e2e::filesIn("/proc/" + std::to_string(pid) + "/fd").size();
}

// The soft limit of open files of a process, as its limits file says it.
std::string openFilesLimitOf(pid_t pid) {
    std::istringstream limits(procFile(pid, "limits"));
    for (std::string line; std::getline(limits, line);) {
        if (line.compare(0, 14, "Max open files") == 0) {
            std::istringstream values(line.substr(14));
            std::string soft;
            values >> soft;
            return soft;
        }
    }
    return "?";
}

// Sends all of `bytes` on a blocking socket; false when the connection failed.
bool sendAll(int fd, const std::vector<char>& bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Runs `step` every `interval` on a thread of its own until the object goes; each step gets
// its number, from 0. Steps a loaded machine held back are skipped, not made up in a burst.
class Paced {
public:
    Paced(Seconds interval, std::function<void(size_t)> step)
        : _interval(interval), _step(std::move(step)), _thread([this] { run(); }) {}
    ~Paced() {
        _stop = true;
        _thread.join();
    }
    Paced(const Paced&) = delete;
    Paced& operator=(const Paced&) = delete;

private:
    void run() {
        const Clock::time_point start = Clock::now();
        for (size_t i = 0; !_stop; ++i) {
            const auto due = [&](size_t n) {
                return start + std::chrono::duration_cast<Clock::duration>(_interval * double(n));
            };
            while (due(i + 1) < Clock::now()) {
                ++i;
            }
            std::this_thread::sleep_until(due(i));
            _step(i);
        }
    }

    const Seconds _interval;
    const std::function<void(size_t)> _step;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// Connections opened by a Paced step and closed when their time is up or the main process
// closed them; the step's thread alone uses it.
class ShortLivedConnections {
public:
    ~ShortLivedConnections() {
        for (const Open& open : _open) {
            close(open.fd);
        }
    }
    void add(int fd, Seconds life) {
        _open.push_back({fd, Clock::now() + std::chrono::duration_cast<Clock::duration>(life)});
    }
    // Closes those due; counts those the main process closed first.
    void sweep() {
        for (auto it = _open.begin(); it != _open.end();) {
            const bool ended = !drainOpen(it->fd);
            if (ended || Clock::now() >= it->closeAt) {
                close(it->fd);
                closedByPeer += ended;
                it = _open.erase(it);
            } else {
                ++it;
            }
        }
    }
    size_t opened = 0;
    size_t closedByPeer = 0;

private:
    struct Open {
        int fd;
        Clock::time_point closeAt;
    };
    std::deque<Open> _open;
};

class StrangersTest : public MultiTableTest {
protected:
    // A main process whose script opens room 5 (room id 6) on the command "open_room()".
    HostProcess& startMain() {
        writeMainScript(
            "function open_room() say('room', tostring(M:createSubProcess({uId = '5', "
            "roomId = '6'}))) end");
        return startGame();
    }
    // Room 5, started now, is heard within ten seconds and answers the main process.
    void expectNewRoomHeardAndAnswering(const HostProcess& main) {
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(command(main, "open_room()"));
        ASSERT_TRUE(waitForRoomReady(main, "5", Seconds(10))) << main.console();
        std::printf("the new room was heard %.2f s after it was asked for\n",
                    Seconds(Clock::now() - start).count());
        expectRoomAnswers(main, "ping");
    }
    // The main process sends to room 5, which echoes it back (the fixture's rooms do).
    void expectRoomAnswers(const HostProcess& main, const std::string& text) {
        const std::string length = std::to_string(text.size());
        ASSERT_TRUE(command(
            main, "say('sent', tostring(M:sendMsgByUid(5, '" + text + "', " + length + ")))"))
            << main.console();
        EXPECT_TRUE(waitForLine(main, "main",
                                "got msgType=10 length=" + length + " msg=\"" + text + "\" uId=5",
                                Seconds(10)))
            << main.console();
    }
    // How long a command dropped on the main window takes to run; `limit` when it did not.
    Seconds commandRoundTrip(const HostProcess& main, Seconds limit) {
        const std::string line = "tick " + std::to_string(++_ticks);
        const Clock::time_point start = Clock::now();
        if (!command(main, "say('" + line + "')") || !waitForLine(main, "main", line, limit)) {
            return limit;
        }
        return Clock::now() - start;
    }

    int _ticks = 0;
};

// What each connection of the crowd says once it is connected.
struct CrowdCase {
    const char* name;
    StrangerCrowd::Greeting greeting;
};

const CrowdCase kCrowdCases[] = {
    {"Silent", nullptr},
    {"Heartbeat", [](size_t) { return buildPacket(0, MSG_HEARTBEAT); }},
    // The main process's script judges each such hello a frame later.
    {"HelloWithoutSecret",
     [](size_t n) { return helloWithoutSecret(9000 + static_cast<int32_t>(n % 100000)); }},
};

void PrintTo(const CrowdCase& c, std::ostream* os) {
    *os << c.name;
}

class HeldCrowdTest : public StrangersTest, public ::testing::WithParamInterface<CrowdCase> {};

TEST_P(HeldCrowdTest, ANewRoomIsHeardWhileTwoHundredConnectionsAreHeldAndReplaced) {
    HostProcess& main = startMain();
    StrangerCrowd crowd(_port, 200, GetParam().greeting);
    ASSERT_TRUE(e2e::waitUntil([&] { return crowd.closedByPeer() > 400; }, Seconds(20)))
        << "the main process closed " << crowd.closedByPeer() << " of the crowd's connections";
    ASSERT_NO_FATAL_FAILURE(expectNewRoomHeardAndAnswering(main));
    std::printf("the crowd held %zu and greeted %zu times, the main process closed %zu\n",
                crowd.held(), crowd.greeted(), crowd.closedByPeer());
    EXPECT_EQ(e2e::countOf(linesOf(main, "room5"), "got msgType=13"), 0) << main.console();
}

INSTANTIATE_TEST_SUITE_P(Crowds, HeldCrowdTest, ::testing::ValuesIn(kCrowdCases),
                         [](const ::testing::TestParamInfo<CrowdCase>& info) {
                             return std::string(info.param.name);
                         });

// A room whose main process was killed says its hello without a secret to the next one, which
// tells it by the room's descriptors; the crowd, there from the start, keeps it out no more
// than a room started by this main process.
TEST_F(StrangersTest, ARoomAnEarlierMainLeftIsTakenInWhileTwoHundredConnectionsAreHeld) {
    _game.writeScript("src/app/multi_process/WindowsCloseCallback.lua", "say('close refused')");
    writeMainScript(e2e::kOpenRoomsWhenAsked);
    HostProcess& earlier = startMainWithRooms("5:6");
    std::optional<std::string> params = waitForLineStarting(earlier, "room5", "params ");
    ASSERT_TRUE(params);
    ASSERT_EQ(::kill(earlier.pid(), SIGKILL), 0);
    ASSERT_TRUE(waitForLine(earlier, "room5", "got msgType=13", Seconds(10))) << earlier.console();

    StrangerCrowd crowd(_port, 200);  // connects as soon as the next main process listens
    HostProcess& later = newHost("later");
    ASSERT_TRUE(later.start({_game.path()}));
    ASSERT_TRUE(waitForLine(later, "main", "up", Seconds(30))) << later.console();
    const size_t refused = crowd.closedByPeer();  // before the port was taken
    ASSERT_TRUE(waitForLine(later, "main", "got msgType=12 " + params->substr(7), Seconds(15)))
        << later.console() << earlier.console();
    ASSERT_TRUE(command(later, "say('sent', tostring(M:sendMsgByUid(5, 'back', 4)))"));
    EXPECT_TRUE(waitForLine(later, "main", "got msgType=10 length=4 msg=\"back\" uId=5"))
        << later.console();
    const size_t closed = crowd.closedByPeer() - refused;
    std::printf("the crowd held %zu, the main process closed %zu\n", crowd.held(), closed);
    EXPECT_GT(closed, 100u) << "the crowd hardly met the main process";
}

// What each streaming connection writes: `opening` once, then `repeated` over and over.
struct StreamCase {
    const char* name;
    std::vector<char> (*opening)();
    std::vector<char> (*repeated)();
};

const StreamCase kStreamCases[] = {
    // A header announcing a 39,000,000-byte body, then the body.
    {"HugeBody",
     [] {
         std::vector<char> header = buildPacket(9, MSG_DATA);
         const int32_t bodyLen = 39000000;
         std::memcpy(header.data() + PacketHeader::kBodyLenOffset, &bodyLen, sizeof bodyLen);
         return header;
     },
     [] { return std::vector<char>(64 * 1024, 'x'); }},
    // Whole packets that are neither data nor a hello, each just below the strangers' bound.
    {"OtherPackets", [] { return std::vector<char>(); },
     [] {
         const std::vector<char> body(120 * 1024, 'x');
         return buildPacket(9, MSG_FLASH, body.data(), static_cast<int32_t>(body.size()));
     }},
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

// Connections that write without a hello as fast as the main process reads; one that is closed
// is opened again.
class StreamTest : public StrangersTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamTest, FiftyConnectionsStreamingWithoutAHelloGrowTheMainLittle) {
    HostProcess& main = startMain();
    ASSERT_NO_FATAL_FAILURE(expectNewRoomHeardAndAnswering(main));
    const std::vector<char> opening = GetParam().opening();
    const std::vector<char> repeated = GetParam().repeated();
    const size_t before = residentKiB(main.pid());
    std::atomic<bool> stop{false};
    std::atomic<size_t> sent{0};
    std::atomic<size_t> reopened{0};
    std::thread streams([&] {
        struct Stream {
            int fd = -1;
            size_t at = 0;  // of opening, then of repeated beyond it
        };
        std::vector<Stream> all(50);
        while (!stop) {
            std::vector<pollfd> polled;
            for (Stream& stream : all) {
                if (stream.fd < 0) {
                    stream = Stream{beginConnect(_port), 0};
                }
                polled.push_back(pollfd{stream.fd, POLLOUT, 0});
            }
            poll(polled.data(), polled.size(), 20);
            for (size_t i = 0; i < all.size(); ++i) {
                Stream& stream = all[i];
                if (stream.fd < 0 || polled[i].revents == 0) {
                    continue;
                }
                const bool opens = stream.at < opening.size();
                const char* from =
                    opens ? opening.data() + stream.at
                          : repeated.data() + (stream.at - opening.size()) % repeated.size();
                const size_t size =
                    opens ? opening.size() - stream.at
                          : repeated.size() - (stream.at - opening.size()) % repeated.size();
                ssize_t n = send(stream.fd, from, size, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    sent += static_cast<size_t>(n);
                    stream.at += static_cast<size_t>(n);
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    close(stream.fd);
                    stream.fd = -1;
                    ++reopened;
                }
            }
        }
        for (const Stream& stream : all) {
            if (stream.fd >= 0) {
                close(stream.fd);
            }
        }
    });
    size_t peak = before;
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < Seconds(8)) {
        peak = std::max(peak, residentKiB(main.pid()));
        pause(0.1);
    }
    stop = true;
    streams.join();
    ASSERT_TRUE(main.running()) << main.console();
    std::printf(
        "main resident %zu KiB before, %zu KiB at most while 50 connections wrote %zu bytes "
        "(%zu closed by the main and opened again)\n",
        before, peak, sent.load(), reopened.load());
    EXPECT_GT(sent.load(), size_t(50) * 128 * 1024) << "the streams hardly wrote";
    // The strangers' bound of 128 KiB each, and little else.
    EXPECT_LT(peak, before + 16 * 1024);
    expectRoomAnswers(main, "after");
    EXPECT_EQ(e2e::countOf(linesOf(main, "room5"), "got msgType=13"), 0) << main.console();
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamTest, ::testing::ValuesIn(kStreamCases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             return std::string(info.param.name);
                         });

// A hello without a secret may come from a room an earlier main process left, which is told by
// the descriptors of every process of the user; 1500 of them wait here.
TEST_F(StrangersTest, FiftyHellosASecondWithoutASecretAmongManyProcessesLeaveTheGameThreadFree) {
    HostProcess& main = startMain();
    ASSERT_NO_FATAL_FAILURE(expectNewRoomHeardAndAnswering(main));
    WaitingProcesses others(1500);
    ASSERT_EQ(others.size(), 1500u);
    const double window = 6;

    const CpuTimes idleStart = cpuTimesOf(main.pid());
    pause(window);
    const CpuTimes idleEnd = cpuTimesOf(main.pid());
    const double idleRoundTrip = commandRoundTrip(main, Seconds(10)).count();

    std::atomic<size_t> said{0};
    std::atomic<size_t> answered{0};
    CpuTimes floodStart;
    CpuTimes floodEnd;
    double floodRoundTrip = 0;
    {
        ShortLivedConnections hellos;
        Paced flood(Seconds(0.02), [&](size_t i) {
            hellos.sweep();
            int fd = e2e::connectLoopback(_port);
            if (fd < 0) {
                return;
            }
            if (sendAll(fd, helloWithoutSecret(9000 + static_cast<int32_t>(i)))) {
                ++said;
            }
            hellos.add(fd, Seconds(3));
            answered = hellos.closedByPeer;
        });
        pause(1);  // the flood runs at its pace
        floodStart = cpuTimesOf(main.pid());
        pause(window / 2);
        floodRoundTrip = commandRoundTrip(main, Seconds(10)).count();
        pause(std::max(0.0, window / 2 - floodRoundTrip));
        floodEnd = cpuTimesOf(main.pid());
    }
    const double floodSeconds = window / 2 + std::max(window / 2, floodRoundTrip);
    const double idleGame = (idleEnd.gameThread - idleStart.gameThread) / window;
    const double floodGame = (floodEnd.gameThread - floodStart.gameThread) / floodSeconds;
    std::printf(
        "game thread %.3f core idle, %.3f core under %zu hellos without a secret "
        "(%zu closed by the main); whole process %.3f / %.3f core; a command ran in "
        "%.2f s idle, %.2f s under the flood\n",
        idleGame, floodGame, said.load(), answered.load(),
        (idleEnd.process - idleStart.process) / window,
        (floodEnd.process - floodStart.process) / floodSeconds, idleRoundTrip, floodRoundTrip);
    EXPECT_GT(said.load(), 200u);
    EXPECT_GT(answered.load(), said.load() / 2) << "the hellos were not judged";
    EXPECT_LT(floodGame, 0.5);
    EXPECT_LT(floodRoundTrip, 5.0) << "the game thread did not take the command in time";
    expectRoomAnswers(main, "after");
    EXPECT_EQ(e2e::countOf(linesOf(main, "room5"), "got msgType=13"), 0) << main.console();
}

// The main process starts with the common soft limit of 1024 open files; the strangers hold
// more connections than that.
TEST_F(StrangersTest, MoreStrangersThanOpenFilesLeaveRoomsAndScriptsTheirDescriptors) {
    if (OpenFilesLimit::hard() < 1400) {
        GTEST_SKIP() << "the hard limit of open files (" << OpenFilesLimit::hard()
                     << ") leaves no room for 1100 connections";
    }
    HostProcess* main = nullptr;
    {
        OpenFilesLimit hostLimit(1024);
        ASSERT_TRUE(hostLimit.set());
        main = &startMain();
    }
    OpenFilesLimit ownLimit(OpenFilesLimit::hard());
    StrangerCrowd crowd(_port, 1100);
    ASSERT_TRUE(e2e::waitUntil([&] { return crowd.held() == 1100 && crowd.closedByPeer() > 1100; },
                               Seconds(30)))
        << "the crowd held " << crowd.held() << ", the main process closed "
        << crowd.closedByPeer();
    ASSERT_NO_FATAL_FAILURE(expectNewRoomHeardAndAnswering(*main));
    const std::string path = _home.path() + "/data/tablehost/strangers.txt";
    ASSERT_TRUE(command(*main, "local path = " + e2e::luaString(path) + R"lua(
local f, e = io.open(path, 'w')
if not f then say('file', q(tostring(e))) return end
f:write('kept') f:close()
local r = assert(io.open(path, 'r'))
say('file', r:read('*a')) r:close())lua"));
    EXPECT_TRUE(waitForLine(*main, "main", "file kept")) << main->console();
    std::printf("main: soft limit %s, %zu files open; the crowd held %zu, the main closed %zu\n",
                openFilesLimitOf(main->pid()).c_str(), openFilesOf(main->pid()), crowd.held(),
                crowd.closedByPeer());
    EXPECT_EQ(main->console().find("other users"), std::string::npos) << main->console();
}

TEST_F(StrangersTest, AHeartbeatingStrangerIsClosedAtItsHelloDeadlineWhileConnectionsChurn) {
    startMain();
    ShortLivedConnections churned;
    double lived = 0;
    size_t answers = 0;
    bool closed = false;
    {
        Paced churn(Seconds(0.01), [&](size_t i) {
            churned.sweep();
            int fd = beginConnect(_port);
            if (fd < 0) {
                return;
            }
            ++churned.opened;
            if (i % 2 == 1) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 10);
                const std::vector<char> heartbeat = buildPacket(0, MSG_HEARTBEAT);
                send(fd, heartbeat.data(), heartbeat.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            churned.add(fd, Seconds(0.1));
        });
        pause(2);  // the churn is under way
        const int stranger = e2e::connectLoopback(_port);
        ASSERT_GE(stranger, 0);
        const Clock::time_point connected = Clock::now();
        const std::vector<char> heartbeat = buildPacket(0, MSG_HEARTBEAT);
        Clock::time_point nextBeat = connected;
        while (!closed && Clock::now() - connected < Seconds(15)) {
            if (Clock::now() >= nextBeat) {
                closed = !sendAll(stranger, heartbeat);
                nextBeat += std::chrono::milliseconds(500);
            }
            pollfd p{stranger, POLLIN, 0};
            if (!closed && poll(&p, 1, 20) > 0) {
                char answer[PacketHeader::kSize];
                ssize_t n = recv(stranger, answer, sizeof answer, MSG_DONTWAIT);
                closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
                answers += n > 0;
            }
        }
        lived = Seconds(Clock::now() - connected).count();
        close(stranger);
    }
    std::printf(
        "the heartbeating stranger lived %.2f s (%zu answers) while %zu connections "
        "churned (%zu closed by the main)\n",
        lived, answers, churned.opened, churned.closedByPeer);
    EXPECT_GT(churned.opened, 500u) << "the churn hardly ran";
    EXPECT_TRUE(closed);
    EXPECT_GT(lived, 4.5);
    EXPECT_LT(lived, 6.5);
    EXPECT_GT(answers, 0u) << "its heartbeats were not answered";
}

}  // namespace
