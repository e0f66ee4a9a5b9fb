#include "base/chan.hpp"

#include <benchmark/benchmark.h>

#include <thread>

namespace chan = torvi::chan;

// One producer thread, one consumer: the cost of a hand-over.
static void BM_ChanHandOver(benchmark::State& state) {
    const auto capacity = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto [tx, rx] = capacity ? chan::bounded<int>(capacity) : chan::unbounded<int>();
        state.ResumeTiming();
        std::thread producer([tx = std::move(tx)] {
            for (int i = 0; i < 10000; ++i) tx.send(i);
        });
        while (rx.recv()) {
        }
        producer.join();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ChanHandOver)->Arg(0)->Arg(8)->Arg(512);
