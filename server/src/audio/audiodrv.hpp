// The PC's sound output as the latency card shows it, and the low-latency
// audio-driver switch.
#pragma once

#include "platform/sound.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace torvi::audiodrv {

enum class OutputClass : std::uint8_t {
    Unknown,
    // Driven by the sound server in blocks of its configured latency; no
    // driver to switch.
    SoundServer,
};
std::string_view class_name(OutputClass c);

struct AudioDriverRecord {
    std::string device_id;  // the card the switch would act on; empty when none
    std::string provider;
    float default_ms = 0;
    float min_ms = 0;
    OutputClass cls = OutputClass::Unknown;
    bool probed = false;  // a probe ended: Unknown then means no default output
    std::string output_name = {};  // the default output as people see it; empty when unknown
};

// One probe of the default output on a thread of its own; a request while
// one runs makes it look again once done. After the first probe, a change of
// the default output, or of what it plays at, probes again. A probe logs only
// a result that differs from the last. A probe that fails ends its thread; the
// next request starts another. A probe asks the process's sound server, or
// `host` where given (a test's).
inline constexpr std::string_view probe_thread_name = "torvi-audiodrv";
void spawn_output_probe(std::shared_ptr<platform::SoundHost> host = {});
// The probe's body; also what a test runs.
void probe_output(std::shared_ptr<platform::SoundHost> host = {});
// The last probe's record; class Unknown before the first.
AudioDriverRecord status_snapshot();
// The latency card's text, translated.
std::string describe_output_latency(const AudioDriverRecord& r);
// 1 offers the switch, 2 offers the way back, 0 neither.
std::uint32_t offered_action(const AudioDriverRecord& r);
bool latency_already_low(const AudioDriverRecord& r);

// The elevated `--audio-driver` run; returns the process exit code.
int run_elevated_driver_switch(const std::string& action, const std::string& device);

// Set while a driver switch runs; one switch at a time.
inline std::atomic<bool> switch_busy{false};

// UiCommand::SwitchAudioDriver: apply (true) or restore (false) the
// low-latency driver; a click while a switch runs is lost.
void spawn_switch_thread(bool apply);
// The message of the last finished switch, in Portuguese; empty before one.
std::string switch_status_text();

}  // namespace torvi::audiodrv
