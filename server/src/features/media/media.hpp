// The PC's media sessions and its volume mixer, as the phone controls them:
// play and pause, covers, per-application volumes and the call's ducking.
#pragma once

#include "audio/mixer.hpp"
#include "desktop/media.hpp"
#include "features/media/calls.hpp"
#include "features/shared/media_control.hpp"
#include "features/unit.hpp"

#include <memory>

namespace torvi::features {

class MediaFeature : public Feature, public MediaControl {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void peer_changed(const std::optional<platform::SockAddr>& addr) override;

    // What the deck's follow-ups hand over.
    void action(std::uint8_t code, std::uint32_t value) override;
    void master_step(std::int8_t step) override;

    chan::Sender<media::MediaCommand> media;
    chan::Sender<mixer::MixerCommand> mixer;

private:
    CoreAccess* core_ = nullptr;
    std::shared_ptr<calls::Ducking> calls_ = std::make_shared<calls::Ducking>();
};

}  // namespace torvi::features
