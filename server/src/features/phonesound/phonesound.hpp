// The phone's sound played on the PC.
#pragma once

#include "audio/phoneaudio.hpp"
#include "features/unit.hpp"

#include <memory>

namespace torvi::features {

class PhoneSoundFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void peer_changed(const std::optional<platform::SockAddr>& addr) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

    chan::Sender<phoneaudio::PhoneAudioCommand> phone_audio;
    std::shared_ptr<phoneaudio::PhoneSoundStatus> status = std::make_shared<phoneaudio::PhoneSoundStatus>();

private:
    CoreAccess* core_ = nullptr;
};

}  // namespace torvi::features
