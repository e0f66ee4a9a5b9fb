#include "features/sounddriver/sounddriver.hpp"

#include "audio/audiodrv.hpp"
#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/worker.hpp"

namespace torvi::features {

void SoundDriverFeature::attach(Registry& routes, CoreAccess&) {
    routes.command<ui::cmd::SwitchAudioDriver>([this](const ui::cmd::SwitchAudioDriver& cmd, Clock::time_point) {
        switch_audio_driver(cmd.apply);
    });
    routes.command<ui::cmd::OpenSoundSettings>([this](const ui::cmd::OpenSoundSettings&, Clock::time_point) {
        if (!open_sound_settings())
            appstate::push_activity(
                appstate::kind::failure,
                std::string(i18n::tr_noop("Configurações de som: nenhum painel encontrado (instale o pavucontrol)")));
    });
}

void SoundDriverFeature::start(StartContext&, Features&) { audiodrv::spawn_output_probe(); }

void SoundDriverFeature::fill(ui::UiSnapshot& s, Clock::time_point) {
    const auto out = audiodrv::status_snapshot();
    s.output_latency_text = audiodrv::describe_output_latency(out);
    s.output_name = out.output_name;
    s.driver_switch_result = audiodrv::switch_status_text();
    if (auto failed = worker::failure_of(audiodrv::probe_thread_name); !failed.empty())
        s.driver_switch_result = std::move(failed);
    s.latency_card_state = static_cast<int>(audiodrv::offered_action(out));
    s.low_latency_ok = audiodrv::latency_already_low(out);
    s.driver_switch_running = audiodrv::switch_busy.load();
}

}  // namespace torvi::features
