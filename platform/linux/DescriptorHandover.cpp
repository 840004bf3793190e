/*
 * Passes a byte string through a Unix socket pair: one side fills the socket and closes the
 * writing end, the other drains the remaining end and closes it, and neither waits for its peer.
 */
#include "platform/DescriptorHandover.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool isLocalSocket(int fd) {
    struct stat info {};
    int domain = 0;
    socklen_t size = sizeof domain;
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode) &&
           getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_UNIX;
}

// Reads until the writer's end (closed before the child started) or nothing more waits.
std::optional<std::string> readWaitingBytes(int fd, size_t maxBytes) {
    std::string bytes;
    char buffer[256];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of stream, an empty queue and a read error all end the loop alike, keeping what came
        // so far, possibly an empty string.
        if (n <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
        // With maxBytes 300, reads of 256 and 44 bytes pass; one byte more gives no value, not a
        // cut string.
        if (bytes.size() > maxBytes) {
            return std::nullopt;
        }
    }
    return bytes;
}

}  // namespace

int handoverDescriptorHolding(const std::string& bytes) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return -1;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        // Nothing reads yet, so the bytes must fit the socket's buffer; a full one fails here
        // instead of blocking.
        ssize_t n = send(ends[1], bytes.data() + written, bytes.size() - written,
                         MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<size_t>(n);
    }
    close(ends[1]);
    if (written < bytes.size()) {
        close(ends[0]);
        return -1;
    }
    return ends[0];
}

std::optional<std::string> takeHandedOverBytes(int fd, size_t maxBytes) {
    // A descriptor refused here stays open; an accepted one is closed even when its bytes exceed
    // the limit.
    if (fd < 0 || !isLocalSocket(fd)) {
        return std::nullopt;
    }
    std::optional<std::string> bytes = readWaitingBytes(fd, maxBytes);
    close(fd);
    return bytes;
}

}  // namespace platform
