#include "features/mirror/mirror.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/settings.hpp"
#include "desktop/notify.hpp"
#include "features/desktop_services.hpp"
#include "features/mirror/laserwin.hpp"
#include "features/mirror/mirrorwin.hpp"
#include "features/shared/answers.hpp"
#include "link/kinds.hpp"
#include "link/protocol_sealed.hpp"
#include "video/rec.hpp"

namespace torvi::features {

namespace {

constexpr std::uint8_t link_phone_screen = link::byte(link::LinkKind::PhoneScreenShown);

// What a screen recording reports through, from the layers above video.
rec::Services recording_services(notify::Toasts& toasts) {
    rec::Services r;
    r.toast = [&toasts](const std::string& title, const std::string& text, const std::string& attribution,
                        bool silent) { toasts.build_toast(title, text, attribution, silent, std::nullopt, false); };
    r.history = appstate::update_history;
    r.activity = appstate::push_activity;
    r.size_text = i18n::plain_size_mib;
    return r;
}

}  // namespace

void MirrorFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    answers_ = &core.all_features().get<Answers>();
    routes.sealed(protocol::sealed::laser, {Access::PairedSession, [this](protocol::ByteView d, Clock::time_point) {
        offer(*core_, laser, laser::msg::Point{d[0] != 0, protocol::get_u16(d, 1), protocol::get_u16(d, 3)}, "laser");
    }});

    namespace c = ui::cmd;
    routes.command<c::SetMirrorTopmost>([this](const c::SetMirrorTopmost& cmd, Clock::time_point) {
        settings::set_mirror_topmost(cmd.on);
        offer(*core_, mirror, mirror::msg::Topmost{cmd.on}, "mirror");
    });
    routes.command<c::OpenPhoneScreen>([this](const c::OpenPhoneScreen&, Clock::time_point) {
        const auto reply = answers_->click(Place::Screen);
        if (outbox_.post(*core_->link(), {link_phone_screen, protocol::Bytes{1}}, link::Outbox::Rule::NewestOfKind) !=
            link::Outbox::Posted::Refused) {
            const std::string said(i18n::tr_noop("Pedido de tela enviado: confirme no celular"));
            appstate::push_activity(appstate::kind::info, said);
            reply.done(said);
        } else {
            const std::string said(i18n::tr_noop("Tela do celular: o celular não está conectado"));
            appstate::push_activity(appstate::kind::failure, said);
            reply.failed(said);
        }
    });
    routes.command<c::ClosePhoneScreen>([this](const c::ClosePhoneScreen&, Clock::time_point) {
        (void)outbox_.post(*core_->link(), {link_phone_screen, protocol::Bytes{0}}, link::Outbox::Rule::NewestOfKind);
        offer(*core_, mirror, mirror::msg::Close{}, "mirror");
    });
    routes.command<c::SetMirrorControl>([](const c::SetMirrorControl& cmd, Clock::time_point) {
        settings::set_mirror_control(cmd.on);
        mirror::control.store(cmd.on);
    });
    routes.command<c::SetLaser>([this](const c::SetLaser& cmd, Clock::time_point) {
        settings::set_laser(cmd.on);
        offer(*core_, laser, laser::msg::Enable{cmd.on}, "laser");
    });
    phonescreen::add_link_events(routes, window_);
}

void MirrorFeature::start(StartContext& ctx, Features&) {
    const auto s = settings::load();
    auto [laser_tx, laser_rx] = chan::bounded<laser::LaserMessage>(laser::channel_capacity);
    laser = laser_tx;
    laser::spawn_laser_thread(std::move(laser_rx), s.laser, laserwin::make_overlay(), laser_failure);

    auto [mirror_tx, mirror_rx] = chan::bounded<mirror::MirrorCommand>(mirror::channel_capacity);
    auto [m2f_tx, m2f_rx] = chan::unbounded<mirror::ToFeatures>();
    mirror = mirror_tx;
    window_->mirror = mirror_tx;
    closed_ = std::move(m2f_rx);
    mirror::topmost.store(s.mirror_topmost);
    mirror::control.store(s.mirror_control);
    mirror::Context mctx;
    mctx.view = mirrorwin::make_view();
    mctx.app_version_code = ctx.app_version_code;
    mctx.services = recording_services(*core_->desktop_services().toasts);
    mctx.link = ctx.link;
    rec::on_finish_request([tx = mirror_tx] {
        (void)tx.offer(mirror::MirrorCommand{mirror::msg::Record{false}}, [](const mirror::MirrorCommand& m) { return offer_rule(m); });
    });
    mirror::spawn_mirror_threads(std::move(mirror_rx), std::move(m2f_tx), std::move(mctx), mirror_failure);
    // Both sources' journals share one folder; an earlier run's are repaired once.
    rec::repair_unfinished(recording_services(*core_->desktop_services().toasts));
}

void MirrorFeature::periodic(Clock::time_point) {
    (void)phonescreen::tell_closed(closed_, *core_->link());
    outbox_.flush(*core_->link());
}

void MirrorFeature::fill(ui::UiSnapshot& s, Clock::time_point) {
    s.phone_screen_open = mirror::window_open.load();
    {
        std::lock_guard lk(rec::mirror_status.mu);
        s.screen_recording = rec::mirror_status.recording || mirror::recording.load();
        s.screen_recording_text = rec::mirror_status.text;
    }
    s.phone_screen_control_ready = mirror::phone_control_ready.load();
    s.phone_screen_control_status = mirror::phone_control_hint();
    s.mirror_failure = mirror_failure->text();
    if (s.mirror_failure.empty())
        s.mirror_failure = worker::first_failure(
            {mirror::control_thread_name, mirror::band_thread_name, mirror::picture_failure_name});
    s.laser_failure = laser_failure->text();
    if (s.laser_failure.empty() && !laserwin::dot_can_show())
        s.laser_failure = i18n::tr_noop("Sem laser com o Qt em Wayland (slides continuam)");
}

void MirrorFeature::toggle_recording() {
    if (mirror::recording.load())
        offer(*core_, mirror, mirror::msg::Record{false}, "mirror");
    else if (mirror::window_open.load())
        offer(*core_, mirror, mirror::msg::Record{true}, "mirror");
    else
        appstate::push_activity(appstate::kind::failure,
                                std::string(i18n::tr_noop("Para gravar a tela, espelhe o celular primeiro")));
}

void MirrorFeature::take_fragment(protocol::Bytes fragment, Clock::time_point now) {
    offer(*core_, mirror, mirror::msg::Fragment{std::move(fragment), now}, "mirror");
}

}  // namespace torvi::features
