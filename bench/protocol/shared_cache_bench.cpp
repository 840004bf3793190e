// Set and get on a shared cache of the default client size (8 MiB) holding N pairs.
#include <benchmark/benchmark.h>

#include <string>

#include "manager/protocol/SharedCache.h"

namespace {

constexpr int32_t kDefaultClientSize = 8388608;

std::string keyOf(int64_t i) {
    return "player." + std::to_string(i) + ".seat";
}

// A creator cache holding state.range(0) pairs of about 35 bytes of text each, and a second
// holder of the same store; false (and the run marked failed) when there is no shared memory.
bool openFilled(SharedCache& cache, SharedCache& other, benchmark::State& state) {
    if (!cache.init(true, kDefaultClientSize, 0) ||
        !other.init(false, kDefaultClientSize, cache.getId())) {
        state.SkipWithError("no shared memory");
        return false;
    }
    for (int64_t i = 0; i < state.range(0); ++i) {
        cache.setCacheData(keyOf(i), "table-" + std::to_string(i * 7919 % 100000));
    }
    return true;
}

void BM_SetCacheData(benchmark::State& state) {
    SharedCache cache;
    SharedCache other;
    if (!openFilled(cache, other, state)) {
        return;
    }
    int64_t i = 0;
    for (auto _ : state) {
        cache.setCacheData(keyOf(i % state.range(0)), "changed-" + std::to_string(i));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

// `otherWrites`: another holder changes the store before each get, so the text is parsed again.
void getCacheData(benchmark::State& state, bool otherWrites) {
    SharedCache cache;
    SharedCache other;
    if (!openFilled(cache, other, state)) {
        return;
    }
    int64_t i = 0;
    for (auto _ : state) {
        if (otherWrites) {
            state.PauseTiming();
            other.setCacheData(keyOf(i % state.range(0)), "other-" + std::to_string(i));
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(cache.getCacheData(keyOf(i % state.range(0))));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GetCacheData(benchmark::State& state) {
    getCacheData(state, false);
}
void BM_GetAfterOtherWrite(benchmark::State& state) {
    getCacheData(state, true);
}

BENCHMARK(BM_SetCacheData)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetCacheData)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetAfterOtherWrite)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
