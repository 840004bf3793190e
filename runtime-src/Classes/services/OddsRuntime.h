// What the equity calculator takes from its surroundings: the clock that seeds the generator,
// the generator itself, and the stream that receives its report lines. Production uses the
// standard library's time, srand, rand and standard output; tests fix the seed or script the
// draws.
#pragma once

#include <cstdio>
#include <ctime>

struct OddsRuntime {
    std::time_t (*now)();        // calendar time in seconds
    void (*seed)(unsigned int);  // seeds the generator that `draw` reads
    int (*draw)();               // one draw, 0..RAND_MAX
    std::FILE* out;              // report lines (request fields, refusals, results)

    // time, srand, rand and stdout.
    static OddsRuntime standard();
};
