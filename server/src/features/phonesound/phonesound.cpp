#include "features/phonesound/phonesound.hpp"

#include "base/settings.hpp"

namespace torvi::features {

void PhoneSoundFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    using protocol::PacketType;
    // type                         access         alive
    routes.datagram(PacketType::PhoneSound, {Access::PairedSession, false, [this](auto d, auto&, auto) {
        offer(*core_, phone_audio, phoneaudio::msg::Datagram{protocol::Bytes(d.begin(), d.end())}, "phone-audio");
    }});

    routes.command<ui::cmd::SetPhoneAudio>([this](const ui::cmd::SetPhoneAudio& cmd, Clock::time_point) {
        settings::set_phone_audio(cmd.on);
        offer(*core_, phone_audio, phoneaudio::msg::SetEnabled{cmd.on}, "phone-audio");
    });
}

void PhoneSoundFeature::start(StartContext& ctx, Features&) {
    auto [tx, rx] = chan::bounded<phoneaudio::PhoneAudioCommand>(phoneaudio::channel_capacity);
    phone_audio = tx;
    if (auto c = ctx.clone_socket())
        phoneaudio::spawn_playback_thread(std::move(*c), std::move(rx), status, settings::load().phone_audio);
}

void PhoneSoundFeature::peer_changed(const std::optional<platform::SockAddr>& addr) {
    offer(*core_, phone_audio, phoneaudio::msg::SetPeer{addr}, "phone-audio");
}

void PhoneSoundFeature::fill(ui::UiSnapshot& s, Clock::time_point) {
    std::lock_guard lk(status->mu);
    s.phone_audio_status = status->text;
    s.phone_audio_on = status->playing;
}

}  // namespace torvi::features
