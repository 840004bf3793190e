// Prints the start-up parameters of its own command line, one "key=value" line per pair.
#include <cstdio>

#include "manager/protocol/StartUpParams.h"

int main() {
    for (const auto& pair : readOwnStartUpParams()) {
        std::printf("%s=%s\n", pair.first.c_str(), pair.second.c_str());
    }
    return 0;
}
