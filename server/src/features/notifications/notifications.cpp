#include "features/notifications/notifications.hpp"

#include "features/desktop_services.hpp"
#include "features/notifications/phonenotif.hpp"
#include "features/shared/answers.hpp"

#include "base/appstate.hpp"
#include "base/clock.hpp"
#include "base/i18n.hpp"
#include "base/settings.hpp"
#include "base/version.hpp"
#include "link/kinds.hpp"
#include "link/linkstr.hpp"

namespace torvi::features {

void NotificationsFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    answers_ = &core.all_features().get<Answers>();
    from_phone_->pc_mode = [mode = core.pc_mode()] { return mode->load(); };
    phonenotif::add_link_events(routes, from_phone_);
    namespace c = ui::cmd;
    routes.command<c::SetNotifShow>([](const c::SetNotifShow& cmd, Clock::time_point) {
        settings::set_notif_show(cmd.on);
    });
    routes.command<c::SetNotifSound>([](const c::SetNotifSound& cmd, Clock::time_point) {
        settings::set_notif_sound(cmd.on);
    });
    routes.command<c::SetNotifCalls>([](const c::SetNotifCalls& cmd, Clock::time_point) {
        settings::set_notif_calls(cmd.on);
    });
    routes.command<c::SetCallPause>([](const c::SetCallPause& cmd, Clock::time_point) {
        settings::set_call_pause(cmd.on);
    });
    routes.command<c::ReplyToNotification>([this](const c::ReplyToNotification& cmd, Clock::time_point) {
        const auto reply = answers_->click(Place::Messages);
        if (link::send_notification_reply(post(), cmd.id, cmd.text)) return reply.done();
        const std::string said(i18n::tr_noop("Resposta não enviada: celular desconectado ou mensagem sem resposta"));
        appstate::push_activity(appstate::kind::failure, said);
        reply.failed(said);
    });
    routes.command<c::DismissNotification>([this](const c::DismissNotification& cmd, Clock::time_point) {
        const auto reply = answers_->click(Place::Messages);
        if (link::send_dismiss(post(), cmd.id))
            reply.done(std::string(i18n::tr_noop("Dispensada aqui e no celular")));
        else
            reply.failed(std::string(i18n::tr_noop("Dispensada só no PC: o celular não foi avisado")));
    });
    routes.command<c::PressNotificationButton>([this](const c::PressNotificationButton& cmd, Clock::time_point) {
        press_button(cmd.id, cmd.button);
    });
    routes.command<c::SendTestNotification>([this](const c::SendTestNotification&, Clock::time_point) {
        send_test_notification();
    });
}

link::Post NotificationsFeature::post() { return link::post_to(outbox_, *core_->link()); }

void NotificationsFeature::start(StartContext& ctx, Features&) {
    auto& desktop = core_->desktop_services();
    from_phone_->link = ctx.link;
    from_phone_->clipboard = desktop.clipboard;
    from_phone_->toasts = desktop.toasts;
    // The first notification should not wait for the service's first answer.
    desktop.toasts->connect_async();
}

void NotificationsFeature::periodic(Clock::time_point) { outbox_.flush(*core_->link()); }

void NotificationsFeature::send_test_notification() {
    // The System page shows it on the script row, where "Testar" was clicked.
    const auto reply = answers_->click(Place::System);
    const auto say = [&](bool ok, std::string_view text) {
        appstate::push_activity(ok ? appstate::kind::info : appstate::kind::failure, std::string(text));
        if (ok) reply.done(std::string(text));
        else reply.failed(std::string(text));
    };
    if (core_->phone_app_version() < version::app_link_features)
        return say(false, i18n::tr_noop("Avisos precisam do app 2.13 no celular"));
    const std::string body =
        i18n::tr_fill("Teste das {}: os avisos do PC chegam aqui", clock::local_timestamp().time);
    if (link::send_notice(post(), "Aviso do PC", body, 1)) say(true, i18n::tr_noop("Aviso de teste enviado ao celular"));
    else say(false, i18n::tr_noop("Aviso não enviado: celular desconectado"));
}

void NotificationsFeature::press_button(std::uint64_t id, std::uint8_t button) {
    const auto reply = answers_->click(Place::Messages);
    const auto n = appstate::find_notification(id);
    bool queued = false;
    // Without its key the phone cannot tell which notification is meant.
    if (n && n->key) {
        protocol::Bytes payload;
        linkstr::write_str(payload, *n->key);
        payload.push_back(button);
        queued = post()(link::LinkMessage{link::byte(link::LinkKind::NotificationButton), std::move(payload)});
    }
    if (queued)
        return reply.done(i18n::fill(i18n::tr_noop("Botão enviado ao celular: {}"),
                                     button < n->actions.size() ? n->actions[button] : std::string()));
    const std::string said(i18n::tr_noop("Botão não enviado: celular desconectado ou notificação já fechada"));
    appstate::push_activity(appstate::kind::failure, said);
    reply.failed(said);
}

void NotificationsFeature::fill(ui::UiSnapshot& s, Clock::time_point) {
    s.toast_reply_offer = static_cast<int>(reply_offer());
}

}  // namespace torvi::features
