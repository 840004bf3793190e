// Runtimes for the equity calculator's tests: a fixed clock, scripted or counted draws, and the
// report lines captured in memory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "services/OddsCalculator.h"

namespace odds_test {

// What the calculator did with its surroundings during one run.
struct RuntimeLog {
    std::time_t clock = 1700000000;   // what `now` returns
    std::vector<unsigned int> seeds;  // every seed given
    long draws = 0;                   // draws taken
    std::vector<int> script;          // when not empty: the draws, repeated in turn
};

inline RuntimeLog& runtimeLog() {
    static RuntimeLog log;
    return log;
}

inline OddsRuntime testRuntime(std::FILE* out) {
    OddsRuntime runtime;
    runtime.now = [] { return runtimeLog().clock; };
    runtime.seed = [](unsigned int seed) {
        runtimeLog().seeds.push_back(seed);
        std::srand(seed);
    };
    runtime.draw = [] {
        RuntimeLog& log = runtimeLog();
        const long n = log.draws++;
        if (log.script.empty())
            return std::rand();
        return log.script[n % log.script.size()];
    };
    runtime.out = out;
    return runtime;
}

// One request run with the test runtime; its report lines and results.
struct Run {
    std::string lines;
    std::vector<int> results;
};

// What `print` writes to the stream it is given.
template <typename Print>
std::string linesOf(Print print) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    print(out);
    std::fclose(out);
    std::string lines(buffer, size);
    std::free(buffer);
    return lines;
}

inline Run runRequest(const std::vector<int>& request) {
    Run run;
    run.lines = linesOf([&](std::FILE* out) {
        run.results = OddsCalculator::getOddsArray(request, testRuntime(out));
    });
    return run;
}

// Everything one request came to, run with the test runtime; its report lines are dropped.
inline OddsCalculator::Outcome calculate(const std::vector<int>& request) {
    std::FILE* sink = std::fopen("/dev/null", "w");
    OddsCalculator::Outcome outcome = OddsCalculator::run(request, testRuntime(sink));
    std::fclose(sink);
    return outcome;
}

}  // namespace odds_test
