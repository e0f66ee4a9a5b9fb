// The PC's monitors as the window controls them: brightness and power.
#pragma once

#include "features/monitor/worker.hpp"
#include "features/unit.hpp"

namespace torvi::features {

class Answers;

class MonitorFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

    chan::Sender<monitor::Command> monitor;
    std::shared_ptr<monitor::MonitorState> state = std::make_shared<monitor::MonitorState>();

private:
    Answers* answers_ = nullptr;
};

}  // namespace torvi::features
