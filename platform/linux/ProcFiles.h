#pragma once

#include <string>

namespace platform {

// The whole content of a small /proc file (at most maxBytes); empty when it cannot be read.
std::string readProcFile(const std::string& path, size_t maxBytes);
// The target of a /proc symbolic link; empty when it cannot be read.
std::string readProcLink(const std::string& path);

}  // namespace platform
