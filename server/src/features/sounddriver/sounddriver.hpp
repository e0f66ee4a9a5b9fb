// The PC's output latency and the switch of its sound driver to a lower one
// and back.
#pragma once

#include "audio/audiodrv.hpp"
#include "features/unit.hpp"
#include "platform/shell.hpp"

#include <expected>
#include <functional>
#include <string>

namespace torvi::features {

class SoundDriverFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

    // What its commands start, none of them waited for on the core's
    // thread; tests swap them.
    std::function<void(bool)> switch_audio_driver = audiodrv::spawn_switch_thread;
    std::function<std::expected<void, std::string>()> open_sound_settings = platform::open_sound_settings;
};

}  // namespace torvi::features
