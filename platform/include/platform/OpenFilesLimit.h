#pragma once

#include <sys/resource.h>

namespace platform {

// The process's limit of open files: soft (what it may open now) and hard (how far the soft
// one may be raised).
struct OpenFilesLimit {
    rlim_t soft = 0;
    rlim_t hard = 0;
};

// The limit now; zeros when it cannot be read.
OpenFilesLimit openFilesLimit();

// Raises the soft limit to the hard one (the default soft limit, 1024, is far below what many
// connections need, and only the hard one is the system's word). The limit after it; a failed
// raise leaves the old one.
OpenFilesLimit raiseOpenFilesLimit();

}  // namespace platform
