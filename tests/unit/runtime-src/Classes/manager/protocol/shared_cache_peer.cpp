// A fresh process that creates a shared cache when told to: it reads one byte from standard
// input, creates the cache (4096 bytes), prints "<init result> <id>" and checks that pairs still
// work within the process. Exit status 0 when they do.
#include <unistd.h>

#include <cstdio>

#include "manager/protocol/SharedCache.h"

int main() {
    char go = 0;
    if (read(STDIN_FILENO, &go, 1) != 1) {
        return 10;
    }
    SharedCache cache;
    bool mapped = cache.init(true, 4096, 0);
    printf("%d %d\n", mapped ? 1 : 0, cache.getId());
    fflush(stdout);
    cache.setCacheData("k", "v");
    return cache.getCacheData("k") == "v" ? 0 : 11;
}
