/*
 * Serves the link's tick through a replaceable source, held atomically because it may be swapped
 * while other threads read it.
 */
#include "manager/network/LinkClock.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<LinkClock::TickSource> tickSource{nullptr};
}

uint32_t LinkClock::systemMs() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    // Keeps the low 32 bits, so the tick wraps after about 49.7 days.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

uint32_t LinkClock::nowMs() {
    TickSource source = tickSource.load(std::memory_order_acquire);
    return source != nullptr ? source() : systemMs();
}

void LinkClock::setSource(TickSource source) {
    tickSource.store(source, std::memory_order_release);
}
