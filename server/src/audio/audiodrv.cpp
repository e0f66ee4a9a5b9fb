#include "audio/audiodrv.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "platform/process.hpp"
#include "platform/sound.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

namespace torvi::audiodrv {

namespace {

std::mutex record_mu;
std::optional<AudioDriverRecord> record;

std::mutex switch_mu;
std::string switch_text;

// The window's numbers; the log's are plain_decimal.
std::string decimals(double v, int n) { return i18n::format_decimal(v, n); }

void switch_thread(std::string device, bool apply) {
    std::string message;
    if (device.empty()) {
        message = "Nenhuma placa de som compatível encontrada";
    } else {
        log::append(i18n::fill("[AUDIODRV] {} em {}", apply ? "trocar para o driver do Windows" : "voltar ao original",
                               device));
        // No elevated helper can switch a driver here; it answers 20 for any device.
        message = "Esta saída de som não pode ser trocada";
    }
    log::append("[AUDIODRV] " + message);
    appstate::push_activity(appstate::kind::info, i18n::fill(i18n::tr_noop("Latência do PC: {}"), message));
    {
        std::lock_guard lk(switch_mu);
        switch_text = message;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    spawn_output_probe();
    switch_busy.store(false);
}

}  // namespace

std::string_view class_name(OutputClass c) {
    switch (c) {
        case OutputClass::Unknown: return "Unknown";
        case OutputClass::SoundServer: return "SoundServer";
    }
    return "Unknown";
}

void probe_output(std::shared_ptr<platform::SoundHost> host) {
    AudioDriverRecord r;
    r.probed = true;
    if (!host) {
        host = platform::sound_host();
        static std::once_flag follow;
        std::call_once(follow, [&] { host->on_sink_change([] { spawn_output_probe(); }); });
    }
    const auto until = platform::sound_deadline();
    if (const auto sink = host->default_sink_name(until)) {
        if (const auto level = host->sink_level(*sink, until)) {
            // What a program playing now gets; while nothing plays, the
            // server's latency for an idle sink says nothing (it reports its
            // largest), so the device's fragment stands in where it is known.
            const auto latency = level->running ? level->configured_latency : level->fragment;
            const float ms = static_cast<float>(latency.count()) / 1000.0f;
            r.default_ms = r.min_ms = ms;
            r.cls = OutputClass::SoundServer;
            r.output_name = level->description.empty() ? *sink : level->description;
        }
    }
    const auto line = i18n::fill("[AUDIODRV] saída padrão: {} · {} · driver {} · padrão {} ms, mín. {} ms",
                                 class_name(r.cls), r.device_id.empty() ? "?" : r.device_id,
                                 r.provider.empty() ? "?" : r.provider, i18n::plain_decimal(r.default_ms, 2),
                                 i18n::plain_decimal(r.min_ms, 2));
    {
        static std::mutex mu;
        static std::string last_line;
        std::lock_guard lk(mu);
        if (line != last_line) log::append(line);
        last_line = line;
    }
    std::lock_guard lk(record_mu);
    record = std::move(r);
}

namespace {
std::atomic<bool> probing{false};
std::atomic<bool> probe_again{false};
}  // namespace

void spawn_output_probe(std::shared_ptr<platform::SoundHost> host) {
    probe_again.store(true);
    if (probing.exchange(true)) return;
    try {
        std::thread([host = std::move(host)] {
            const std::string name(probe_thread_name);
            platform::set_thread_name(name);
            worker::guarded(
                name,
                [&] {
                    for (;;) {
                        while (probe_again.exchange(false)) probe_output(host);
                        probing.store(false);
                        // A request that came after the last look and found us busy.
                        if (!probe_again.load() || probing.exchange(true)) return;
                    }
                },
                [](const std::string&) { probing.store(false); }, false);
        }).detach();
    } catch (const std::system_error&) {
        probing.store(false);
    }
}

AudioDriverRecord status_snapshot() {
    std::lock_guard lk(record_mu);
    return record.value_or(AudioDriverRecord{});
}

std::string describe_output_latency(const AudioDriverRecord& r) {
    switch (r.cls) {
        case OutputClass::Unknown: break;
        case OutputClass::SoundServer:
            if (r.default_ms <= 0) return i18n::tr("Saída de som do PC: nada tocando agora (a latência aparece quando algo tocar)");
            return i18n::fill(i18n::tr("Saída de som do PC: blocos de {} ms (troca de driver indisponível neste sistema)"),
                              decimals(r.default_ms, 1));
    }
    if (r.probed) return i18n::tr("Saída de som do PC: nenhuma saída padrão encontrada");
    return i18n::tr("Verificando a saída de som do PC…");
}

// The sound server's outputs have no driver to switch.
std::uint32_t offered_action(const AudioDriverRecord&) { return 0; }

bool latency_already_low(const AudioDriverRecord&) { return false; }

int run_elevated_driver_switch(const std::string&, const std::string&) {
    // Only on-board HD Audio devices can switch drivers, and this platform has
    // none to switch: the answer for such a device.
    return 20;
}

void spawn_switch_thread(bool apply) {
    if (switch_busy.exchange(true)) return;
    try {
        std::thread(switch_thread, status_snapshot().device_id, apply).detach();
    } catch (const std::system_error&) {
        switch_busy.store(false);
    }
}

std::string switch_status_text() {
    std::lock_guard lk(switch_mu);
    return switch_text;
}

}  // namespace torvi::audiodrv
