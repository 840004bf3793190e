#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "manager/network/NetWorkRawData.h"

// Whole packets on their way out of one connection: they are sent as far as the socket takes
// them within a short budget, and what it does not take waits for the next try. So a peer that
// reads slowly makes the bytes wait, never cuts a packet, and never holds the sending thread.
// One thread only.
class PendingSend {
public:
    enum class Result { Sent, Waiting, Failed };

    bool empty() const { return _sent >= size(); }
    // The bytes that wait.
    size_t waiting() const { return size() - _sent; }
    // The connection they are for.
    int32_t sock() const { return _sock; }

    // Adds the bytes of whole packets behind what waits; bytes of another connection are
    // dropped first.
    void append(int32_t sock, const char* bytes, size_t n);
    // Takes a packet to send from its own bytes; only when nothing waits.
    void take(int32_t sock, NetWorkRawDataPtr packet);
    // Sends on fd what waits, for at most budgetMs (waiting for room meanwhile) or until *stop
    // is set: Sent (nothing waits any more), Waiting, or Failed (the connection is broken).
    Result flush(int fd, int budgetMs, const std::atomic<bool>* stop);
    void clear();

private:
    const char* data() const { return _single ? _single->data.get() : _batch.data(); }
    size_t size() const { return _single ? static_cast<size_t>(_single->len) : _batch.size(); }

    std::vector<char> _batch;
    NetWorkRawDataPtr _single;
    size_t _sent = 0;
    int32_t _sock = 0;
};
