#include "features/media/media.hpp"

#include "base/settings.hpp"
#include "features/desktop_services.hpp"

namespace torvi::features {

void MediaFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    using protocol::PacketType;
    // type                               access   alive
    routes.datagram(PacketType::MediaCommand,     {Access::Session, true, [this](auto d, auto&, auto) {
        if (auto m = protocol::parse_media_command(d)) action(m->action, m->value);
    }});
    routes.datagram(PacketType::AlbumArtRequest,  {Access::Session, true, [this](auto d, auto&, auto) {
        if (auto id = protocol::parse_album_art_request(d)) offer(*core_, media, media::msg::ArtRequest{*id}, "media");
    }});
    routes.datagram(PacketType::MixerListRequest, {Access::Session, true, [this](auto, auto& from, auto) {
        offer(*core_, mixer, mixer::msg::SendList{from}, "mixer");
    }});
    routes.datagram(PacketType::MixerSet,         {Access::Session, true, [this](auto d, auto& from, auto) {
        const auto m = protocol::parse_mixer_set(d);
        if (!m) return;
        offer(*core_, mixer, mixer::msg::SetSession{m->id, m->mute, m->volume}, "mixer");
        offer(*core_, mixer, mixer::msg::SendList{from}, "mixer");
    }});

    routes.command<ui::cmd::SetCallDuck>([this](const ui::cmd::SetCallDuck& cmd, Clock::time_point) {
        settings::set_call_duck(cmd.on);
        if (!cmd.on) {
            offer(*core_, mixer, mixer::msg::CallVolume{false}, "mixer");
            offer(*core_, media, media::msg::CallPause{false}, "media");
        }
    });
    calls::add_link_events(routes, calls_);
}

void MediaFeature::start(StartContext& ctx, Features&) {
    auto [media_tx, media_rx] = chan::bounded<media::MediaCommand>(media::channel_capacity);
    auto [mixer_tx, mixer_rx] = chan::bounded<mixer::MixerCommand>(mixer::channel_capacity);
    media = media_tx;
    mixer = mixer_tx;
    calls_->media = media_tx;
    calls_->mixer = mixer_tx;
    calls_->toasts = core_->desktop_services().toasts;
    auto c1 = ctx.clone_socket(), c2 = ctx.clone_socket();
    if (!c1 || !c2) return;
    media::spawn_media_thread(std::move(*c1), std::move(media_rx), ctx.debug);
    mixer::spawn_mixer_thread(std::move(*c2), std::move(mixer_rx));
}

void MediaFeature::peer_changed(const std::optional<platform::SockAddr>& addr) {
    // Control messages are kept however full the queues are.
    offer(*core_, media, media::msg::PeerAddress{addr}, "media");
}

void MediaFeature::action(std::uint8_t code, std::uint32_t value) {
    offer(*core_, media, media::msg::Action{code, value}, "media");
}

void MediaFeature::master_step(std::int8_t step) { offer(*core_, mixer, mixer::msg::MasterStep{step}, "mixer"); }

}  // namespace torvi::features
