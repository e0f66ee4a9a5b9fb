#include "features/mic/mic.hpp"

namespace torvi::features {

void MicFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    using protocol::PacketType;
    // type                       access   alive
    routes.datagram(PacketType::MicAudio, {Access::Session, false, [this](auto d, auto&, auto) {
        offer(*core_, mic, mic::msg::Datagram{protocol::Bytes(d.begin(), d.end())}, "mic");
    }});
    routes.datagram(PacketType::MicState, {Access::Session, false, [this](auto d, auto&, auto) {
        if (auto m = protocol::parse_mic_state(d))
            offer(*core_, mic, mic::msg::MicState{m->mic_on, m->keep_open}, "mic");
    }});

    routes.command<ui::cmd::InstallVirtualMic>([this](const ui::cmd::InstallVirtualMic&, Clock::time_point) {
        offer(*core_, mic, mic::msg::InstallVirtualMic{}, "mic");
    });
}

void MicFeature::start(StartContext& ctx, Features&) {
    auto [tx, rx] = chan::bounded<mic::MicCommand>(mic::channel_capacity);
    mic = tx;
    if (auto c = ctx.clone_socket()) mic::spawn_mic_thread(std::move(*c), std::move(rx), status, ctx.debug);
}

void MicFeature::peer_changed(const std::optional<platform::SockAddr>& addr) {
    offer(*core_, mic, mic::msg::SetPeer{addr}, "mic");
}

void MicFeature::fill(ui::UiSnapshot& s, Clock::time_point) {
    std::lock_guard lk(status->mu);
    s.mic_status = status->text;
    s.mic_in_use = status->in_use;
    s.mic_cable_missing = status->offer_install;
}

bool MicFeature::in_use() const {
    std::lock_guard lk(status->mu);
    return status->in_use;
}

std::string MicFeature::status_text() const {
    std::lock_guard lk(status->mu);
    return status->text;
}

}  // namespace torvi::features
