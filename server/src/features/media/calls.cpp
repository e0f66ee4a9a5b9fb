#include "features/media/calls.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/settings.hpp"

namespace torvi::calls {

void Ducking::effects(bool active, bool with_line) {
    if (paused_) {
        (void)media.offer(media::MediaCommand{media::msg::CallPause{active}}, media::msg::offer_rule);
        if (with_line)
            appstate::push_activity(appstate::kind::notice,
                                    active ? std::string(i18n::tr_noop("Ligação no celular: mídia do PC pausada"))
                                           : std::string(i18n::tr_noop("Ligação encerrada: mídia do PC retomada")));
    } else {
        (void)mixer.offer(mixer::MixerCommand{mixer::msg::CallVolume{active}}, mixer::msg::offer_rule);
        if (with_line)
            appstate::push_activity(appstate::kind::notice,
                                    active ? std::string(i18n::tr_noop("Ligação no celular: som do PC abaixado"))
                                           : std::string(i18n::tr_noop("Ligação encerrada: som do PC de volta")));
    }
}

void Ducking::on_call_state(std::uint8_t s) {
    if (s != 1) toasts->hide_call_toast();
    if (s == last_call_) return;
    const bool active = s != 0, was_active = last_call_ != 0;
    if (active != was_active) {
        const auto set = settings::load();
        if (set.call_duck) {
            if (active) paused_ = set.call_pause;
            effects(active, true);
        }
    }
    last_call_ = s;
}

void Ducking::on_link_lost() {
    toasts->hide_call_toast();
    if (last_call_ != 0) {
        effects(false, false);
        last_call_ = 0;
    }
}

void add_link_events(features::Registry& routes, const std::shared_ptr<Ducking>& ducking) {
    routes.link_event<link::feature::CallState>(
        [ducking](const link::feature::CallState& c) { ducking->on_call_state(c.state); });
    routes.link_change([ducking](bool connected) {
        if (!connected) ducking->on_link_lost();
    });
}

}  // namespace torvi::calls
