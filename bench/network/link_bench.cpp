// The local link with its worker threads over loopback: the round trip of a small packet
// (room -> main -> room) and the throughput of large packets in each direction.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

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
            if (server.popRecvPacket(packet)) {
                continue;
            }
            if (PacketHeader::read(packet->data.get()).type == MSG_DATA) {
                return packet;
            }
            server.pushSendPacket(makeRawData(serverSide, heartbeat.data(), 32));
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
        while (!link.server.popRecvPacket(ignored)) {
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

}  // namespace

BENCHMARK_MAIN();
