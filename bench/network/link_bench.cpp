// The local link with its worker threads over loopback: the round trip of a small packet
// (room -> main -> room), the throughput of large packets in each direction, and what the main
// process's end costs in resident memory: per idle connection, and under a flood of large
// packets from four room processes against a game thread that takes one packet a frame.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "manager/network/LinkSocket.h"
#include "manager/network/NetWorkClient.h"
#include "manager/network/NetWorkServer.h"
#include "manager/network/PacketHeader.h"

namespace {

// A connected pair; the bench thread plays both managers.
class LinkPair {
public:
    LinkPair() {
        if (server.open("127.0.0.1", 0) != NET_OK ||
            client.open("127.0.0.1", server.listeningPort()) != NET_OK) {
            fprintf(stderr, "link bench: could not connect\n");
            abort();
        }
        server.startThreads();
        client.startThreads();
        tagENVC_NETWORK_MSG event;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (serverSide == 0 && std::chrono::steady_clock::now() < end) {
            if (!server.popNetEvent(event) && event.isListener == 0) {
                serverSide = event.sock;
            }
        }
    }

    ~LinkPair() {
        client.stopThreads();
        server.stopThreads();
        client.close();
        server.close();
    }

    // The next data packet the server received; heartbeats are answered on the way.
    NetWorkRawDataPtr serverTake() {
        NetWorkRawDataPtr packet;
        for (;;) {
            if (!server.popControlPacket(packet) &&
                PacketHeader::read(packet->data.get()).type == MSG_HEARTBEAT) {
                server.pushSendPacket(makeRawData(serverSide, heartbeat.data(), 32));
            }
            if (!server.popRecvPacket(packet)) {
                return packet;
            }
        }
    }

    NetWorkRawDataPtr clientTake() {
        NetWorkRawDataPtr packet;
        for (;;) {
            if (!client.popRecvPacket(packet) &&
                PacketHeader::read(packet->data.get()).type == MSG_DATA) {
                return packet;
            }
        }
    }

    CNetWorkServer server{"s_command"};
    CNetWorkClient client{"command"};
    int32_t serverSide = 0;
    std::vector<char> heartbeat = buildPacket(0, MSG_HEARTBEAT);
};

NetWorkRawDataPtr recordOf(int32_t sock, const std::vector<char>& packet) {
    return makeRawData(sock, packet.data(), static_cast<int32_t>(packet.size()));
}

void BM_RoundTripSmallPacket(benchmark::State& state) {
    LinkPair link;
    std::vector<char> packet = buildPacket(1, MSG_DATA, "ping-ping-ping", 14);
    for (auto _ : state) {
        link.client.pushSendPacket(recordOf(0, packet));
        NetWorkRawDataPtr atServer = link.serverTake();
        link.server.pushSendPacket(
            makeRawData(atServer->sock, atServer->data.get(), atServer->len));
        benchmark::DoNotOptimize(link.clientTake());
    }
}
BENCHMARK(BM_RoundTripSmallPacket)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RoomToMainLargePackets(benchmark::State& state) {
    LinkPair link;
    std::vector<char> body(static_cast<size_t>(state.range(0)), 'r');
    std::vector<char> packet =
        buildPacket(1, MSG_DATA, body.data(), static_cast<int32_t>(body.size()));
    constexpr int kBatch = 16;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            link.client.pushSendPacket(recordOf(0, packet));
        }
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(link.serverTake());
        }
    }
    state.SetBytesProcessed(state.iterations() * kBatch * static_cast<int64_t>(packet.size()));
}
BENCHMARK(BM_RoomToMainLargePackets)
    ->Arg(64 << 10)
    ->Arg(512 << 10)
    ->Arg(0xFFFFF)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MainToRoomLargePackets(benchmark::State& state) {
    LinkPair link;
    std::vector<char> body(static_cast<size_t>(state.range(0)), 'm');
    std::vector<char> packet =
        buildPacket(0, MSG_DATA, body.data(), static_cast<int32_t>(body.size()));
    constexpr int kBatch = 16;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            link.server.pushSendPacket(recordOf(link.serverSide, packet));
        }
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(link.clientTake());
        }
        // Keep the room's idle rule satisfied between batches.
        NetWorkRawDataPtr ignored;
        while (!link.server.popControlPacket(ignored)) {
            link.server.pushSendPacket(makeRawData(link.serverSide, link.heartbeat.data(), 32));
        }
    }
    state.SetBytesProcessed(state.iterations() * kBatch * static_cast<int64_t>(packet.size()));
}
BENCHMARK(BM_MainToRoomLargePackets)
    ->Arg(64 << 10)
    ->Arg(512 << 10)
    ->Arg(0xFFFFF)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// This process's resident memory in bytes.
double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    double resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

constexpr double kMiB = 1024.0 * 1024.0;

// A blocking loopback connection to port, or -1.
int connectTo(int port) {
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    return linksocket::connectWithTimeout(loopback, htons(static_cast<uint16_t>(port)));
}

bool sendWhole(int fd, const std::vector<char>& bytes) {
    return linksocket::sendAll(fd, bytes.data(), static_cast<int>(bytes.size()), nullptr) ==
           static_cast<int>(bytes.size());
}

// A server endpoint listening on a free loopback port, closed at the end.
struct ListeningServer {
    ListeningServer() {
        if (server.open("127.0.0.1", 0) != NET_OK) {
            fprintf(stderr, "link bench: could not listen\n");
            abort();
        }
    }
    ~ListeningServer() {
        server.stopThreads();
        server.close();
    }
    // Takes packets and events until `done`, or 10 s.
    template <typename Done>
    void serveUntil(Done done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        NetWorkRawDataPtr packet;
        tagENVC_NETWORK_MSG event;
        while (!done() && std::chrono::steady_clock::now() < end) {
            while (!server.popRecvPacket(packet) || !server.popControlPacket(packet) ||
                   !server.popNetEvent(event)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    int port() { return server.listeningPort(); }

    CNetWorkServer server{"s_command"};
};

// Idle rooms (each has sent its first heartbeat): the resident memory that one more adds to
// the main process. Two batches are connected and the second one is measured, so what the
// process makes once (heap arenas, the first pages of its tables) is not charged to them; a
// batch of 200 spreads the page-sized steps of the resident count thinly. The first batch,
// with what is made once, is shown beside it. Only a fresh process's first repetition means
// anything: later ones reuse the memory that the earlier ones freed.
void BM_ResidentPerIdleConnection(benchmark::State& state) {
    constexpr size_t kBatch = 200;
    std::vector<char> heartbeat = buildPacket(0, MSG_HEARTBEAT);
    double perConnection = 0;
    double firstBatch = 0;
    for (auto _ : state) {
        ListeningServer listening;
        listening.server.startThreads();
        std::vector<int> fds;
        auto connectBatch = [&] {
            for (size_t i = 0; i < kBatch; ++i) {
                int fd = connectTo(listening.port());
                if (fd >= 0 && sendWhole(fd, heartbeat)) {
                    fds.push_back(fd);
                }
            }
            listening.serveUntil([&] { return listening.server.clientCount() == fds.size(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        };
        const double start = residentBytes();
        connectBatch();
        const double before = residentBytes();
        const size_t first = fds.size();
        connectBatch();
        firstBatch = (before - start) / static_cast<double>(first);
        perConnection = (residentBytes() - before) / static_cast<double>(fds.size() - first);
        for (int fd : fds) {
            close(fd);
        }
    }
    state.counters["KiB_per_connection"] = perConnection / 1024;
    state.counters["KiB_per_connection_first_batch"] = firstBatch / 1024;
}
BENCHMARK(BM_ResidentPerIdleConnection)->Iterations(1)->Unit(benchmark::kMillisecond);

// A room process that sends `count` packets of a 1 MiB body, then heartbeats until killed.
[[noreturn]] void floodingRoom(int port, int count) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int fd = connectTo(port);
    std::vector<char> body(1 << 20, 'f');
    std::vector<char> packet =
        buildPacket(1, MSG_DATA, body.data(), static_cast<int32_t>(body.size()));
    for (int i = 0; i < count && fd >= 0; ++i) {
        sendWhole(fd, packet);
    }
    std::vector<char> heartbeat = buildPacket(0, MSG_HEARTBEAT);
    for (;;) {
        sendWhole(fd, heartbeat);
        sleep(1);
    }
}

// Four rooms flood 1 MiB packets while the game thread takes one packet every 16 ms: the main
// process's peak resident memory above where it began, and the packets taken per second.
void BM_ResidentUnderFlood(benchmark::State& state) {
    constexpr int kRooms = 4;
    constexpr int kPackets = 32;
    double peakGrowth = 0;
    double peakQueued = 0;
    int taken = 0;
    for (auto _ : state) {
        ListeningServer listening;
        std::vector<pid_t> rooms;
        for (int r = 0; r < kRooms; ++r) {
            pid_t pid = fork();
            if (pid == 0) {
                floodingRoom(listening.port(), kPackets);
            }
            rooms.push_back(pid);
        }
        const double before = residentBytes();
        listening.server.startThreads();
        taken = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (taken < kRooms * kPackets && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            peakGrowth = std::max(peakGrowth, residentBytes() - before);
            peakQueued = std::max(peakQueued,
                                  static_cast<double>(listening.server.recvQueue().queuedBytes()));
            NetWorkRawDataPtr packet;
            while (!listening.server.popControlPacket(packet)) {
            }
            if (!listening.server.popRecvPacket(packet) &&
                PacketHeader::read(packet->data.get()).type == MSG_DATA) {
                ++taken;
            }
        }
        for (pid_t pid : rooms) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    state.counters["peak_resident_growth_MiB"] = peakGrowth / kMiB;
    state.counters["peak_queued_MiB"] = peakQueued / kMiB;
    state.counters["packets_taken"] = taken;
}
BENCHMARK(BM_ResidentUnderFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
