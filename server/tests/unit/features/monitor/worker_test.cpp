// The "torvi-monitor" worker with a fake monitor.
#include "features/monitor/monitor.hpp"
#include "features/monitor/worker.hpp"
#include "support/eventually.hpp"
#include "support/fake_monitors.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace chan = torvi::chan;
namespace mon = torvi::monitor;
using namespace std::chrono_literals;
using torvi::testing::eventually;

namespace {

class MonitorWorker : public ::testing::Test {
protected:
    void SetUp() override {
        auto [tx, rx] = chan::unbounded<mon::Command>();
        commands = std::move(tx);
        mon::Timings t;
        t.wait = 50ms;
        worker = std::thread([s = state, rx = std::move(rx), m = monitor, t]() mutable {
            mon::run_monitor_worker(s, std::move(rx), m, t);
        });
    }
    void TearDown() override {
        commands = {};
        worker.join();  // ends once its senders are gone
    }

    auto brightness_is(std::uint32_t percent) {
        return [this, percent] {
            std::lock_guard lk(state->mu);
            return state->brightness == percent;
        };
    }

    std::shared_ptr<mon::MonitorState> state = std::make_shared<mon::MonitorState>();
    std::shared_ptr<torvi::test::FakeMonitors> monitor =
        std::make_shared<torvi::test::FakeMonitors>(std::vector{torvi::test::panel(0, 40, 100)});
    chan::Sender<mon::Command> commands;
    std::thread worker;
};

TEST_F(MonitorWorker, FirstTimeoutReadsTheBrightness) { EXPECT_TRUE(eventually(brightness_is(40), 3s)); }

TEST_F(MonitorWorker, MonitorCommands) {
    commands.send(mon::SetBrightness{70});
    ASSERT_TRUE(eventually(brightness_is(70), 3s));
    commands.send(mon::MonitorOff{});
    EXPECT_TRUE(eventually(
        [this] {
            std::lock_guard lk(monitor->mu);
            return monitor->offs == 1;
        },
        3s));
    EXPECT_EQ(monitor->panel(0).set, std::vector<std::uint32_t>{70});
    std::lock_guard lk(monitor->mu);
    EXPECT_EQ(monitor->offs, 1);
}

// "Desligar a tela agora" is answered on the Monitor card: nothing to say
// when the screens went off, why not when the display refused.
TEST_F(MonitorWorker, TurningOffIsAnsweredAndARefusalIsLogged) {
    struct Case {
        std::string refusal;
        bool ok;
        std::string said;
    };
    const Case cases[] = {
        {"", true, ""},
        {"the X display does not support DPMS", false, "A tela recusou desligar: este desktop não oferece DPMS"},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lk(monitor->mu);
            monitor->off_error = c.refusal;
        }
        auto answered = std::make_shared<std::promise<std::pair<bool, std::string>>>();
        commands.send(mon::MonitorOff{torvi::answer::Reply(
            [answered](bool ok, std::string text) { answered->set_value({ok, std::move(text)}); })});
        auto got = answered->get_future();
        ASSERT_EQ(got.wait_for(5s), std::future_status::ready) << c.refusal;
        const auto [ok, text] = got.get();
        EXPECT_EQ(ok, c.ok) << c.refusal;
        EXPECT_EQ(text, c.said);
        if (c.ok) continue;
        bool logged = false;
        for (const auto& l : torvi::log::recent_lines())
            logged |= l.find("[MONITOR] tela não desligada: " + c.refusal) != std::string::npos;
        EXPECT_TRUE(logged);
    }
}

// A display bus that throws while it fails.
class ThrowingMonitors : public torvi::test::FakeMonitors {
public:
    using FakeMonitors::FakeMonitors;
    std::vector<std::unique_ptr<torvi::platform::PhysicalMonitor>> physical_monitors() override {
        if (failing) {
            ++throws;
            throw std::runtime_error("barramento travou");
        }
        return FakeMonitors::physical_monitors();
    }
    std::atomic<bool> failing{true};
    std::atomic<int> throws{0};
};

// The worker's guard shows its failure on the monitor card in the snapshot
// (no brightness to offer meanwhile), starts it again after a back-off, and
// the card is whole again once a run gets through.
TEST(MonitorGuard, AFailureShowsOnTheCardUntilTheWorkerRunsAgain) {
    torvi::features::MonitorFeature feature;
    auto bus = std::make_shared<ThrowingMonitors>(std::vector{torvi::test::panel(0, 40, 100)});
    auto [tx, rx] = chan::unbounded<mon::Command>();
    mon::Timings t;
    t.wait = 20ms;
    ASSERT_TRUE(mon::spawn_monitor_worker(feature.state, std::move(rx), bus, t));
    const auto card = [&] {
        torvi::ui::UiSnapshot s;
        feature.fill(s, std::chrono::steady_clock::now());
        return s;
    };
    const std::string failed = torvi::i18n::fill(torvi::worker::worker_failed_text, "barramento travou");
    EXPECT_TRUE(eventually([&] { return card().monitor_failure == failed && !card().brightness; }, 10s));
    EXPECT_TRUE(eventually([&] { return bus->throws.load() >= 2; }, 10s)) << "started again";
    bus->failing = false;
    EXPECT_TRUE(eventually([&] { return card().monitor_failure.empty() && card().brightness == 40u; }, 20s));
    tx = {};  // the worker ends with its channel
}

}  // namespace
