// Speed of the equity calculator: hand evaluation and the heaviest requests.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>

#include "OddsRequestBuilder.h"
#include "scripting/CCLuaStack.h"
#include "scripting/LuaBinding.h"
#include "services/LuaExtandBinding.h"
#include "services/OddsCalculator.h"

extern "C" {
#include <lauxlib.h>
}

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Counts every allocation, so that a request's benchmark can report how many it makes. GCC
// takes the replaced pair for the library's own and warns of a mismatch that is not there.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

using odds_test::OddsRequestBuilder;

// Report lines go nowhere so that only the calculation is timed.
OddsRuntime quietRuntime() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    OddsRuntime runtime = OddsRuntime::standard();
    runtime.out = sink;
    return runtime;
}

// Random 7-card hands, as a deal gives them: far more than the caches hold or the branch
// predictor could learn (64 MiB of masks), so every hand evaluated is one it meets afresh.
constexpr int kEvaluatedHands = 1 << 22;
constexpr int kHandCards = 7;

const std::vector<std::array<std::uint8_t, kHandCards>>& randomHands() {
    static const auto hands = [] {
        std::vector<std::array<std::uint8_t, kHandCards>> dealt(kEvaluatedHands);
        std::array<std::uint8_t, kCardCount> deck;
        for (int i = 0; i < kCardCount; ++i) deck[i] = static_cast<std::uint8_t>(i);
        std::mt19937 random(7);
        for (auto& hand : dealt) {
            // The first seven places of a partial shuffle: seven distinct cards, any seven alike.
            for (int i = 0; i < kHandCards; ++i) {
                std::swap(deck[i], deck[i + random() % (kCardCount - i)]);
                hand[i] = deck[i];
            }
        }
        return dealt;
    }();
    return hands;
}

SuitMasks masksOf(const std::array<std::uint8_t, kHandCards>& hand) {
    SuitMasks masks;
    for (std::uint8_t code : hand) masks.add(code);
    return masks;
}

// The evaluator alone, on hands whose suit masks are ready.
void BM_EvaluateRandomHands(benchmark::State& state) {
    std::vector<SuitMasks> hands;
    hands.reserve(kEvaluatedHands);
    for (const auto& hand : randomHands()) hands.push_back(masksOf(hand));
    OddsCalculator calculator(quietRuntime());
    int sum = 0;
    for (auto _ : state) {
        for (const SuitMasks& hand : hands) {
            sum += calculator.evaluateHand(hand.suit[0], hand.suit[1], hand.suit[2], hand.suit[3]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEvaluatedHands);
}
BENCHMARK(BM_EvaluateRandomHands)->Unit(benchmark::kMillisecond);

// From the seven card codes: the suit masks are built in the timed loop, as a deal builds them.
void BM_EvaluateRandomHandsFromCards(benchmark::State& state) {
    const auto& hands = randomHands();
    OddsCalculator calculator(quietRuntime());
    int sum = 0;
    for (auto _ : state) {
        for (const auto& hand : hands) {
            const SuitMasks masks = masksOf(hand);
            sum += calculator.evaluateHand(masks.suit[0], masks.suit[1], masks.suit[2],
                                           masks.suit[3]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEvaluatedHands);
}
BENCHMARK(BM_EvaluateRandomHandsFromCards)->Unit(benchmark::kMillisecond);

// Nine players on seats 0..8 holding the first 9 * holes cards of `order`, no board card.
std::vector<int> nineWayRequest(int type, int holes, int deals, const std::vector<int>& order) {
    OddsRequestBuilder request(type);
    for (int seat = 0; seat < 9; ++seat) {
        request.player(seat, std::vector<int>(order.begin() + seat * holes,
                                              order.begin() + (seat + 1) * holes));
    }
    return request.deals(deals).numbers();
}

// A fixed random deal order: the typical request.
std::vector<int> shuffledCards() {
    std::vector<int> order(52);
    for (int i = 0; i < 52; ++i) order[i] = i;
    std::mt19937 random(2024);
    for (int i = 51; i > 0; --i) std::swap(order[i], order[random() % (i + 1)]);
    return order;
}

// The codes in order: every seat holds runs of one suit, and the board cards left are all of
// one suit, so that straights and flushes abound.
std::vector<int> suitedRuns() {
    std::vector<int> order(52);
    for (int i = 0; i < 52; ++i) order[i] = i;
    return order;
}

// Items are hand evaluations; allocations per request do not grow with the number of deals.
void runRequest(benchmark::State& state, const std::vector<int>& request, long evaluations) {
    const OddsRuntime runtime = quietRuntime();
    const long allocationsBefore = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(OddsCalculator::getOddsArray(request, runtime));
    }
    state.SetItemsProcessed(state.iterations() * evaluations);
    state.counters["allocs_per_request"] =
        static_cast<double>(allocations.load() - allocationsBefore) / state.iterations();
}

void BM_FiveCardNinePlayers10000Deals(benchmark::State& state) {
    runRequest(state, nineWayRequest(odds_test::kFiveCard, 5, 10000, shuffledCards()),
               10000L * 9 * 100);
}
BENCHMARK(BM_FiveCardNinePlayers10000Deals)->Unit(benchmark::kMillisecond);

// Standard output goes to /dev/null while it lives: the script-facing calculator prints its
// report lines there.
class SilencedStdout {
public:
    SilencedStdout() : _saved(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(sink, STDOUT_FILENO);
        close(sink);
    }
    ~SilencedStdout() {
        std::fflush(stdout);
        dup2(_saved, STDOUT_FILENO);
        close(_saved);
    }

private:
    int _saved;
};

// The same request as BM_FiveCardNinePlayers10000Deals, made by a script through
// LuaExtand:getOddsArray: the table conversion, the report lines and the result table added.
void BM_FiveCardNinePlayers10000DealsFromLua(benchmark::State& state) {
    const std::vector<int> request =
        nineWayRequest(odds_test::kFiveCard, 5, 10000, shuffledCards());
    cocos2d::LuaStack stack;
    lua_State* L = stack.getState();
    openBindingLayer(L);
    declareModule(L, nullptr);
    beginModule(L, nullptr);
    registerLuaExtand(L);
    endModule(L);
    lua_createtable(L, static_cast<int>(request.size()), 0);
    for (size_t i = 0; i < request.size(); ++i) {
        lua_pushnumber(L, request[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setglobal(L, "request");
    if (luaL_loadstring(L, "return LuaExtand:getOddsArray(request)[1]") != 0) {
        state.SkipWithError("the script does not load");
        return;
    }
    const int call = luaL_ref(L, LUA_REGISTRYINDEX);
    SilencedStdout silenced;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, call);
        if (lua_pcall(L, 0, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * 10000L * 9 * 100);
}
BENCHMARK(BM_FiveCardNinePlayers10000DealsFromLua)->Unit(benchmark::kMillisecond);

void BM_FiveCardNinePlayersSuitedRuns10000Deals(benchmark::State& state) {
    runRequest(state, nineWayRequest(odds_test::kFiveCard, 5, 10000, suitedRuns()),
               10000L * 9 * 100);
}
BENCHMARK(BM_FiveCardNinePlayersSuitedRuns10000Deals)->Unit(benchmark::kMillisecond);

void BM_FourCardNinePlayers10000Deals(benchmark::State& state) {
    runRequest(state, nineWayRequest(odds_test::kFourCard, 4, 10000, shuffledCards()),
               10000L * 9 * 60);
}
BENCHMARK(BM_FourCardNinePlayers10000Deals)->Unit(benchmark::kMillisecond);

void BM_HoldemNinePlayers10000Deals(benchmark::State& state) {
    runRequest(state, nineWayRequest(odds_test::kHoldem, 2, 10000, shuffledCards()), 10000L * 9);
}
BENCHMARK(BM_HoldemNinePlayers10000Deals)->Unit(benchmark::kMillisecond);

void BM_HoldemHeadsUp3000Deals(benchmark::State& state) {
    using odds_test::cards;
    const auto request = OddsRequestBuilder(odds_test::kHoldem)
                             .player(0, cards({"As", "Ah"}))
                             .player(1, cards({"Kd", "Kc"}))
                             .deals(3000)
                             .numbers();
    runRequest(state, request, 3000L * 2);
}
BENCHMARK(BM_HoldemHeadsUp3000Deals)->Unit(benchmark::kMicrosecond);

void BM_FiveCardShowdownNinePlayers(benchmark::State& state) {
    const std::vector<int> order = shuffledCards();
    auto request = nineWayRequest(odds_test::kFiveCard, 5, 0, order);
    for (int i = 0; i < 5; ++i) request[45 + i] = order[45 + i];
    runRequest(state, request, 9L * 100);
}
BENCHMARK(BM_FiveCardShowdownNinePlayers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
