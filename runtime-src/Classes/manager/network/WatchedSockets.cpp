#include "manager/network/WatchedSockets.h"

#include <algorithm>

bool WatchedSockets::add(int fd) {
    if (contains(fd) || _fds.size() >= kMax) {
        return false;
    }
    _fds.push_back(fd);
    return true;
}

void WatchedSockets::remove(int fd) {
    _fds.erase(std::remove(_fds.begin(), _fds.end(), fd), _fds.end());
}

bool WatchedSockets::contains(int fd) const {
    return std::find(_fds.begin(), _fds.end(), fd) != _fds.end();
}
