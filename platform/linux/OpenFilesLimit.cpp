/*
 * Reads the process's limit on open descriptors and can raise the soft limit to the hard one; the
 * raise ends with a fresh read, so the result is what is in force even if setrlimit failed.
 */
#include "platform/OpenFilesLimit.h"

namespace platform {

OpenFilesLimit openFilesLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return {};
    }
    return {limit.rlim_cur, limit.rlim_max};
}

OpenFilesLimit raiseOpenFilesLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    return openFilesLimit();
}

}  // namespace platform
