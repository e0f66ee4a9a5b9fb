#include "features/modes/modes.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/settings.hpp"
#include "desktop/media.hpp"
#include "features/modes/pc_mode.hpp"
#include "features/shared/devices.hpp"
#include "link/kinds.hpp"
#include "platform/screen_activity.hpp"

using namespace std::chrono_literals;

namespace torvi::features {

void ModesFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    webcam_ = &core.all_features().get<VirtualCamera>();
    mic_ = &core.all_features().get<VirtualMicrophone>();
    routes.command<ui::cmd::SetModesAuto>(
        [](const ui::cmd::SetModesAuto& cmd, Clock::time_point) { settings::set_modes_auto(cmd.on); });
    published = core.pc_mode();
    teller_->mode = [mode = published] { return mode->load(); };
    pcmode::add_link_events(routes, teller_);
}

void ModesFeature::start(StartContext& ctx, Features&) { teller_->link = ctx.link; }

void ModesFeature::every_second(Clock::time_point now) {
    const bool modes_auto = settings::load().modes_auto;
    const bool session = core_->phone_session() != nullptr;
    std::uint8_t wanted = 0;
    if (session && modes_auto)
        wanted = webcam_->in_use() || mic_->in_use() ? 2 : media::status_code.load() == 1 ? 1 : 0;
    if (wanted != desired_) {
        desired_ = wanted;
        changed_at_ = now;
    }
    if (wanted == published->load()) return;
    // Leaving a mode waits longer than entering one, so that a short pause
    // in a call does not flip the phone's notifications back and forth.
    const Clock::duration hold = wanted == 0 && session && modes_auto ? Clock::duration(15s)
                                 : wanted != 0                        ? Clock::duration(3s)
                                                                      : Clock::duration(0s);
    if (now - changed_at_ < hold) return;
    published->store(wanted);
    // The phone silences its notices and pauses backups by this.
    (void)outbox_.post(*core_->link(), {link::byte(link::LinkKind::PcMode), protocol::Bytes{wanted}},
                       link::Outbox::Rule::NewestOfKind);
    static constexpr std::string_view texts[] = {
        i18n::tr_noop("Modo normal"),
        i18n::tr_noop("Modo Jogo: notificações silenciosas, backup em pausa"),
        i18n::tr_noop("Modo Reunião: notificações silenciosas"),
    };
    appstate::push_activity(appstate::kind::info, std::string(texts[wanted]));
}

void ModesFeature::periodic(Clock::time_point) { outbox_.flush(*core_->link()); }

void ModesFeature::fill(ui::UiSnapshot& s, Clock::time_point) {
    s.pc_mode = published->load();
    // Game mode follows only the full-screen windows the check can see; on
    // KDE that changes when the watch finds KWin missing.
    if (platform::fullscreen_sees_only_x_windows())
        s.pc_mode_blind_spot = std::string(i18n::tr_noop("Jogo: janelas nativas do Wayland não são vistas neste desktop"));
}

}  // namespace torvi::features
