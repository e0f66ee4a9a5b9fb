#include "support/ui_snapshot.hpp"
#include "ui/refresh.hpp"
#include "ui/root.hpp"

#include <benchmark/benchmark.h>

namespace ui = torvi::ui;

namespace {

// The steady state: the same values four times a second.
void BM_RefreshUnchanged(benchmark::State& state) {
    ui::WindowRoot root;
    const ui::UiSnapshot s = torvi::test::busy_snapshot(0);
    ui::refresh_window(root, s);
    for (auto _ : state) ui::refresh_window(root, s);
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMicrosecond);

// Every tick differs from the one before: the live texts all change.
void BM_RefreshChanging(benchmark::State& state) {
    ui::WindowRoot root;
    const ui::UiSnapshot a = torvi::test::busy_snapshot(0), b = torvi::test::busy_snapshot(1);
    bool flip = false;
    for (auto _ : state) {
        ui::refresh_window(root, flip ? a : b);
        flip = !flip;
    }
}
BENCHMARK(BM_RefreshChanging)->Unit(benchmark::kMicrosecond);

void BM_WindowValuesOnly(benchmark::State& state) {
    const ui::UiSnapshot s = torvi::test::busy_snapshot(0);
    for (auto _ : state) benchmark::DoNotOptimize(ui::window_values(s, true));
}
BENCHMARK(BM_WindowValuesOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
