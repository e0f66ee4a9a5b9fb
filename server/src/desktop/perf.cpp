#include "desktop/perf.hpp"

#include "base/log.hpp"
#include "base/worker.hpp"
#include "platform/loadfigures.hpp"
#include "platform/process.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace torvi::perf {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto slow_sample = std::chrono::milliseconds(500);

class ProcSampler final : public Sampler, public std::enable_shared_from_this<ProcSampler> {
public:
    ProcSampler(Sources s, Timings t) : sources_(std::move(s)), timings_(t) {}

    void touch_request() override {
        {
            std::lock_guard lk(request_mu_);
            requested_at_ = Clock::now();
        }
        requested_.notify_one();
        std::call_once(started_, [this] {
            try {
                std::thread([self = shared_from_this()] {
                    const std::string name(perf_thread_name);
                    platform::set_thread_name(name);
                    worker::guarded(name, [&] { self->run(); });
                }).detach();
            } catch (const std::system_error&) {
            }
        });
    }

    std::optional<Sample> latest_sample() override {
        std::lock_guard lk(sample_mu_);
        if (!latest_ || Clock::now() - latest_->second >= timings_.sample_life) return std::nullopt;
        return latest_->first;
    }

private:
    bool asked() {
        return requested_at_ && Clock::now() - *requested_at_ < timings_.request_life;
    }

    void run() {
        Baseline baseline;
        for (;;) {
            {
                // Nothing to measure while the phone does not ask: wait for it.
                std::unique_lock lk(request_mu_);
                if (!asked()) {
                    baseline.total = 0;
                    requested_.wait(lk, [&] { return asked(); });
                }
            }
            if (baseline.total == 0) {
                (void)sample(baseline, sources_);
                std::this_thread::sleep_for(timings_.prime);
            }
            const auto t0 = Clock::now();
            const Sample s = sample(baseline, sources_);
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
            if (took > slow_sample && !slow_logged_) {
                slow_logged_ = true;
                log::append("[PERF] leitura de desempenho lenta: " + std::to_string(took.count()) +
                            " ms (contadores de GPU)");
            }
            {
                std::lock_guard lk(sample_mu_);
                latest_ = {{s, Clock::now()}};
            }
            std::this_thread::sleep_for(timings_.period);
        }
    }

    const Sources sources_;
    const Timings timings_;
    std::once_flag started_;
    std::mutex request_mu_;
    std::condition_variable requested_;
    std::optional<Clock::time_point> requested_at_;
    std::mutex sample_mu_;
    std::optional<std::pair<Sample, Clock::time_point>> latest_;
    bool slow_logged_ = false;
};

}  // namespace

Sample sample(Baseline& baseline, const Sources& sources) {
    if (sources.before_reading) sources.before_reading();
    Sample s;
    if (auto t = platform::cpu_times(sources.proc)) {
        if (baseline.total != 0 && t->total != baseline.total) {
            const std::uint64_t d_total = t->total - baseline.total;
            const std::uint64_t d_idle = t->idle - baseline.idle;
            // Counters that went backwards (a fixture, a hot-plugged core) give 0, not a wrapped figure.
            if (t->total > baseline.total && t->idle >= baseline.idle && d_idle <= d_total)
                s.cpu_percent = static_cast<std::uint8_t>(std::min<std::uint64_t>((d_total - d_idle) * 100 / d_total, 100));
        }
        baseline = {t->idle, t->total};
    }
    if (auto m = platform::memory_figures(sources.proc)) {
        s.memory_percent = std::min<std::uint8_t>(m->load_percent, 100);
        s.memory_total_mib = static_cast<std::uint32_t>(m->total_bytes >> 20);
    }
    s.gpu_percent = platform::gpu_busy_percent(sources.sys).value_or(gpu_unknown);
    return s;
}

std::shared_ptr<Sampler> make_sampler(Sources sources, Timings timings) {
    return std::make_shared<ProcSampler>(std::move(sources), timings);
}

std::shared_ptr<Sampler> default_sampler() {
    static const std::shared_ptr<Sampler> one = make_sampler();
    return one;
}

}  // namespace torvi::perf
