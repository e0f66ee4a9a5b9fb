#include "features/findphone/findphone.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "features/desktop_services.hpp"

using namespace std::chrono_literals;

namespace torvi::features {

namespace {

constexpr auto resend_gap = 700ms;

}  // namespace

void FindPhoneFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    routes.command<ui::cmd::FindPhone>(
        [this](const ui::cmd::FindPhone& cmd, Clock::time_point now) { find_phone(cmd.ring, now); });
}

void FindPhoneFeature::send(bool ring) {
    const std::uint8_t b = ring ? 1 : 0;
    core_->send_sealed(protocol::sealed::find_phone, protocol::ByteView(&b, 1));
}

void FindPhoneFeature::find_phone(bool ring, Clock::time_point now) {
    const SessionView* session = core_->phone_session();
    if (session && session->paired) {
        send(ring);
        resend_ = Resend{ring, 2, now + resend_gap};
        active_ = ring;
        return;
    }
    if (!ring) return;
    std::string short_text, long_text;
    if (!session) {
        short_text = i18n::tr("Nenhum celular conectado");
        long_text = i18n::tr("Nenhum celular conectado: abra o Torvi no celular e toque em Conectar");
    } else {
        short_text = i18n::tr("O celular está conectado sem pareamento");
        long_text = i18n::tr("O celular está conectado sem pareamento: pareie no app (Ajustes → Parear com este PC)");
    }
    core_->desktop_services().toast(i18n::tr("Encontrar celular"), long_text, {});
    appstate::push_activity(appstate::kind::failure, i18n::fill(i18n::tr_noop("Encontrar celular: {}"), short_text));
}

// Now and twice more, 0.7 s apart.
void FindPhoneFeature::periodic(Clock::time_point now) {
    if (!resend_ || now < resend_->next) return;
    send(resend_->ring);
    if (resend_->left >= 2) {
        --resend_->left;
        resend_->next = now + resend_gap;
    } else {
        resend_.reset();
    }
}

std::optional<Clock::time_point> FindPhoneFeature::next_due(Clock::time_point) const {
    if (!resend_) return std::nullopt;
    return resend_->next;
}

void FindPhoneFeature::peer_changed(const std::optional<platform::SockAddr>& addr) {
    if (addr) return;
    active_ = false;
    resend_.reset();
}

// Only a paired phone that is still there can be ringing.
void FindPhoneFeature::fill(ui::UiSnapshot& s, Clock::time_point) {
    const SessionView* session = core_->phone_session();
    s.find_phone_active = active_ && session && session->paired;
}

}  // namespace torvi::features
