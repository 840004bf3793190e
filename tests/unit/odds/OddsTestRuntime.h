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

inline Run runRequest(const std::vector<int>& request) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    Run run;
    run.results = OddsCalculator::getOddsArray(request, testRuntime(out));
    std::fclose(out);
    run.lines.assign(buffer, size);
    std::free(buffer);
    return run;
}

// The calculator's state after one request, run step by step as the request entry does.
struct Calculation {
    explicit Calculation(const std::vector<int>& request)
        : sink(std::fopen("/dev/null", "w")), calculator(testRuntime(sink)) {
        calculator.parseRequest(request);
        if (calculator._dataError == 0)
            calculator.runVariant();
        if (calculator._dataError == 0)
            calculator.computeResults();
    }
    ~Calculation() { std::fclose(sink); }
    Calculation(const Calculation&) = delete;
    Calculation& operator=(const Calculation&) = delete;

    std::FILE* sink;
    OddsCalculator calculator;
};

}  // namespace odds_test
