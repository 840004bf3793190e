/*
 * Wraps the C library's clock, random generator and output stream so that production code can
 * receive them through one struct.
 */
#include "services/OddsRuntime.h"

#include <cstdlib>

namespace {

std::time_t currentTime() {
    return std::time(nullptr);
}
void seedStandard(unsigned int seed) {
    std::srand(seed);
}
int drawStandard() {
    return std::rand();
}

}  // namespace

OddsRuntime OddsRuntime::standard() {
    return OddsRuntime{&currentTime, &seedStandard, &drawStandard, stdout};
}
