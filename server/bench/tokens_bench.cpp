// One discovery token issued into a table that is already full, from a
// different source each time, as in a flood from many addresses: the cost
// must not grow with the table.
#include "link/security_store.hpp"

#include <benchmark/benchmark.h>

namespace sec = torvi::security;
using namespace std::chrono_literals;

namespace {

torvi::platform::SockAddr source(std::uint32_t i, std::uint32_t sources) {
    const std::uint32_t n = i % sources;
    return torvi::platform::SockAddr::v4(127, static_cast<std::uint8_t>(1 + (n >> 16)), static_cast<std::uint8_t>(n >> 8),
                                         static_cast<std::uint8_t>(n), 40000);
}

void BM_IssueTokenIntoAFullTable(benchmark::State& state) {
    const auto sources = static_cast<std::uint32_t>(state.range(0));
    sec::SecurityStore s;
    auto now = sec::StoreClock::time_point{} + 1000s;
    std::uint32_t i = 0;
    for (; i < sec::max_pending_tokens; ++i) sec::issue_token(s, source(i, sources), now);
    for (auto _ : state) {
        now += 50us;  // 20,000 a second
        benchmark::DoNotOptimize(sec::issue_token(s, source(i++, sources), now));
    }
    state.counters["pending"] = static_cast<double>(s.pending_tokens.size());
}
BENCHMARK(BM_IssueTokenIntoAFullTable)->Arg(64)->Arg(4096)->Arg(65536);

void BM_TakeAPendingToken(benchmark::State& state) {
    sec::SecurityStore s;
    const auto now = sec::StoreClock::time_point{} + 1000s;
    for (std::uint32_t i = 0; i < sec::max_pending_tokens; ++i) sec::issue_token(s, source(i, 4096), now);
    std::uint32_t i = 0;
    for (auto _ : state) {
        const auto t = sec::issue_token(s, source(i++, 4096), now);
        benchmark::DoNotOptimize(sec::take_token(s, t, now));
    }
}
BENCHMARK(BM_TakeAPendingToken);

}  // namespace
