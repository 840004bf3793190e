// Set and get on a shared cache of the default client size (8 MiB) holding N pairs.
#include <benchmark/benchmark.h>

#include <string>

#include "manager/protocol/SharedCache.h"

namespace {

constexpr int32_t kDefaultClientSize = 8388608;

std::string keyOf(int64_t i) {
    return "player." + std::to_string(i) + ".seat";
}

// A creator cache filled with `count` pairs of about 40 bytes of text each.
void fill(SharedCache& cache, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        cache.setCacheData(keyOf(i), "table-" + std::to_string(i * 7919 % 100000));
    }
}

void BM_SetCacheData(benchmark::State& state) {
    SharedCache cache;
    if (!cache.init(true, kDefaultClientSize, 0)) {
        state.SkipWithError("no shared memory");
        return;
    }
    fill(cache, state.range(0));
    int64_t i = 0;
    for (auto _ : state) {
        cache.setCacheData(keyOf(i % state.range(0)), "changed-" + std::to_string(i));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GetCacheData(benchmark::State& state) {
    SharedCache cache;
    if (!cache.init(true, kDefaultClientSize, 0)) {
        state.SkipWithError("no shared memory");
        return;
    }
    fill(cache, state.range(0));
    int64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.getCacheData(keyOf(i % state.range(0))));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

// A get right after another holder changed the store: the whole text is parsed again.
void BM_GetAfterOtherWrite(benchmark::State& state) {
    SharedCache cache;
    SharedCache other;
    if (!cache.init(true, kDefaultClientSize, 0) ||
        !other.init(false, kDefaultClientSize, cache.getId())) {
        state.SkipWithError("no shared memory");
        return;
    }
    fill(cache, state.range(0));
    int64_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        other.setCacheData(keyOf(i % state.range(0)), "other-" + std::to_string(i));
        state.ResumeTiming();
        benchmark::DoNotOptimize(cache.getCacheData(keyOf(i % state.range(0))));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SetCacheData)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetCacheData)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetAfterOtherWrite)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
