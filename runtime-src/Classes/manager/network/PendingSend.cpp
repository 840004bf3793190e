#include "manager/network/PendingSend.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "manager/network/LinkSocket.h"

void PendingSend::append(int32_t sock, const char* bytes, size_t n) {
    if (sock != _sock) {
        clear();
        _sock = sock;
    }
    if (_single) {
        // Bytes of its own cannot grow: what is left of it moves into the batch.
        _batch.assign(data() + _sent, data() + size());
        _single.reset();
        _sent = 0;
    } else if (_sent > 0 && empty()) {
        _batch.clear();
        _sent = 0;
    }
    _batch.insert(_batch.end(), bytes, bytes + n);
}

void PendingSend::take(int32_t sock, NetWorkRawDataPtr packet) {
    clear();
    _sock = sock;
    _single = std::move(packet);
}

PendingSend::Result PendingSend::flush(int fd, int budgetMs, const std::atomic<bool>* stop) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
    while (!empty()) {
        ssize_t n = send(fd, data() + _sent, waiting(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            _sent += static_cast<size_t>(n);
            continue;
        }
        if (n == 0 || !linksocket::isTransientError(errno)) {
            return Result::Failed;
        }
        if ((stop != nullptr && stop->load()) || std::chrono::steady_clock::now() >= end) {
            return Result::Waiting;
        }
        linksocket::waitReady(fd, POLLOUT, linksocket::kReadyWaitUs * 10);
    }
    clear();
    return Result::Sent;
}

void PendingSend::clear() {
    _batch.clear();
    _single.reset();
    _sent = 0;
}
