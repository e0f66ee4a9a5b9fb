// Monitors whose brightness lives in memory, for the monitor routines' callers.
#pragma once

#include "platform/monitor.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace torvi::test {

struct FakePanel {
    platform::BrightnessReading reading;
    bool answers = true;  // reports its brightness
    bool accepts = true;  // takes a new one
    std::vector<std::uint32_t> set = {};
};

inline FakePanel panel(std::uint32_t minimum, std::uint32_t current, std::uint32_t maximum, bool answers = true,
                       bool accepts = true) {
    return {{minimum, current, maximum}, answers, accepts};
}

class FakeMonitors : public platform::MonitorSystem {
public:
    explicit FakeMonitors(std::vector<FakePanel> panels = {}) : panels_(std::move(panels)) {}

    std::vector<std::unique_ptr<platform::PhysicalMonitor>> physical_monitors() override {
        std::vector<std::unique_ptr<platform::PhysicalMonitor>> out;
        for (std::size_t i = 0; i < panels_.size(); ++i) out.push_back(std::make_unique<One>(this, i));
        return out;
    }
    std::expected<void, std::string> power_off() override {
        std::lock_guard lk(mu);
        ++offs;
        if (!off_error.empty()) return std::unexpected(off_error);
        return {};
    }

    FakePanel panel(std::size_t i) {
        std::lock_guard lk(mu);
        return panels_.at(i);
    }

    std::mutex mu;
    int offs = 0;
    std::string off_error;

private:
    struct One : platform::PhysicalMonitor {
        One(FakeMonitors* o, std::size_t i) : owner(o), index(i) {}
        std::optional<platform::BrightnessReading> brightness() override {
            std::lock_guard lk(owner->mu);
            const auto& p = owner->panels_[index];
            if (!p.answers) return std::nullopt;
            return p.reading;
        }
        bool set_brightness(std::uint32_t v) override {
            std::lock_guard lk(owner->mu);
            auto& p = owner->panels_[index];
            if (!p.accepts) return false;
            p.set.push_back(v);
            p.reading.current = v;
            return true;
        }
        FakeMonitors* owner;
        std::size_t index;
    };
    std::vector<FakePanel> panels_;
};

}  // namespace torvi::test
