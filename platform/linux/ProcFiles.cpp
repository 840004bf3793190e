/*
 * Reads small /proc files and links into strings, reporting failure as an empty result.
 */
#include "ProcFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace platform {

std::string readProcFile(const std::string& path, size_t maxBytes) {
    std::string content;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return content;
    }
    char buffer[4096];
    // Reads until end of file because /proc may return less than asked for. The last chunk can
    // overshoot maxBytes, so the result is trimmed afterwards.
    while (content.size() < maxBytes) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (content.size() > maxBytes) {
        content.resize(maxBytes);
    }
    return content;
}

std::string readProcLink(const std::string& path) {
    char buffer[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    // readlink cuts long targets silently, so a completely filled buffer is treated as a failure.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
        return std::string();
    }
    return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace platform
