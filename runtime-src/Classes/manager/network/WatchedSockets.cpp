#include "manager/network/WatchedSockets.h"

#include <algorithm>

bool WatchedSockets::add(int fd) {
    if (contains(fd) || fds.size() >= kMax) {
        return false;
    }
    fds.push_back(fd);
    return true;
}

void WatchedSockets::remove(int fd) {
    fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
}

bool WatchedSockets::contains(int fd) const {
    return std::find(fds.begin(), fds.end(), fd) != fds.end();
}
