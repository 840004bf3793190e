#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// A few bytes handed to one child process through a descriptor it inherits: neither its
// environment nor its command line, which other processes of the user can read, ever holds
// them. The descriptor is one end of a local socket pair (a same-user process can open a pipe
// through /proc/<pid>/fd, never a socket), whose other end is closed once the bytes are in.

// The end to give the child (SpawnOptions::inheritedDescriptors), with `bytes` waiting in it
// to be read; owned by the caller, who closes it once the child is started. -1 when it cannot
// be made.
int handoverDescriptorHolding(const std::string& bytes);

// The bytes waiting in a handed-over descriptor, read without waiting (they are there before
// the child starts), at most maxBytes; the descriptor is closed. None when `fd` is no local
// socket (it is then left alone) or holds more than maxBytes.
std::optional<std::string> takeHandedOverBytes(int fd, size_t maxBytes);

}  // namespace platform
