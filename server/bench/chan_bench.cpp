#include "base/chan.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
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

namespace {

// The yardstick: a plain mutex, deque and condition variable, bounded the
// same way (0: unbounded), with no senders' count and no disconnection.
class PlainQueue {
public:
    explicit PlainQueue(std::size_t capacity) : capacity_(capacity) {}
    void send(int v) {
        std::unique_lock lk(mu_);
        not_full_.wait(lk, [&] { return capacity_ == 0 || q_.size() < capacity_; });
        q_.push_back(v);
        lk.unlock();
        not_empty_.notify_one();
    }
    void close() {
        {
            std::lock_guard lk(mu_);
            closed_ = true;
        }
        not_empty_.notify_one();
    }
    std::optional<int> recv() {
        std::unique_lock lk(mu_);
        not_empty_.wait(lk, [&] { return closed_ || !q_.empty(); });
        if (q_.empty()) return std::nullopt;
        const int v = q_.front();
        q_.pop_front();
        lk.unlock();
        not_full_.notify_one();
        return v;
    }

private:
    std::mutex mu_;
    std::condition_variable not_empty_, not_full_;
    std::deque<int> q_;
    std::size_t capacity_;
    bool closed_ = false;
};

double hand_over_seconds(std::size_t capacity, bool plain) {
    const auto t0 = std::chrono::steady_clock::now();
    if (plain) {
        PlainQueue q(capacity);
        std::thread producer([&] {
            for (int i = 0; i < 10000; ++i) q.send(i);
            q.close();
        });
        while (q.recv()) {
        }
        producer.join();
    } else {
        auto [tx, rx] = capacity ? chan::bounded<int>(capacity) : chan::unbounded<int>();
        std::thread producer([tx = std::move(tx)] {
            for (int i = 0; i < 10000; ++i) tx.send(i);
        });
        while (rx.recv()) {
        }
        producer.join();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// The channel and the plain queue in turns, within one run, so that the
// machine's load weighs on both alike; "of_plain" is the channel's time over
// the plain queue's.
static void BM_ChanAgainstPlainQueue(benchmark::State& state) {
    const auto capacity = static_cast<std::size_t>(state.range(0));
    double chan_s = 0, plain_s = 0;
    for (auto _ : state) {
        chan_s += hand_over_seconds(capacity, false);
        plain_s += hand_over_seconds(capacity, true);
    }
    state.counters["of_plain"] = plain_s > 0 ? chan_s / plain_s : 0;
    state.counters["chan_us_per_item"] = chan_s / static_cast<double>(state.iterations()) / 10000 * 1e6;
    state.counters["plain_us_per_item"] = plain_s / static_cast<double>(state.iterations()) / 10000 * 1e6;
}
BENCHMARK(BM_ChanAgainstPlainQueue)->Arg(0)->Arg(8)->Arg(512);
