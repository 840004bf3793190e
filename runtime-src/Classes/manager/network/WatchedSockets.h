#pragma once

#include <cstddef>
#include <vector>

// The descriptors a server pass waits on: at most kMax, in the order they were added.
// Adding one already there, or to a full set, changes nothing.
class WatchedSockets {
public:
    static constexpr size_t kMax = 1024;

    bool add(int fd);
    void remove(int fd);
    bool contains(int fd) const;
    size_t size() const { return _fds.size(); }
    const std::vector<int>& items() const { return _fds; }

private:
    std::vector<int> _fds;
};
