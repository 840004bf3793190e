#include "base/CCLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace cocos2d {

void log(const char* format, ...) {
    char line[16 * 1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // One write per line so lines of different threads do not interleave.
    size_t len = strlen(line);
    if (len + 1 < sizeof line) {
        line[len++] = '\n';
    }
    fwrite(line, 1, len, stderr);
    fflush(stderr);
}

}  // namespace cocos2d
