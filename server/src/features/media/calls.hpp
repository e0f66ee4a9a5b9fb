// The phone's calls on the PC: its media paused or its sound lowered while a
// call rings or runs, undone the same way when it ends or the link goes.
#pragma once

#include "audio/mixer.hpp"
#include "base/chan.hpp"
#include "desktop/media.hpp"
#include "desktop/notify.hpp"
#include "features/unit.hpp"

#include <cstdint>
#include <memory>

namespace torvi::calls {

// Filled before the link-events thread starts; only that thread uses it then.
struct Ducking {
    chan::Sender<media::MediaCommand> media;
    chan::Sender<mixer::MixerCommand> mixer;
    notify::Toasts* toasts = nullptr;

    void on_call_state(std::uint8_t state);
    void on_link_lost();

private:
    void effects(bool active, bool with_line);
    std::uint8_t last_call_ = 0;
    bool paused_ = false;  // how the current call began: paused media, else lowered sound
};

// The call's state and the link's loss.
void add_link_events(features::Registry& routes, const std::shared_ptr<Ducking>& ducking);

}  // namespace torvi::calls
