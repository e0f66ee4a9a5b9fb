#include "audio/sinkworker.hpp"

namespace torvi::sinkworker {

std::optional<Playback> play(platform::SoundHost& host, const platform::SoundDevice& device,
                             const phonesink::SinkHandle& sink, const char* stream_name,
                             std::chrono::microseconds latency, platform::Deadline until) {
    if (device.rate == 0 || device.channels == 0) return std::nullopt;
    platform::StreamParams p;
    p.device = device.name;
    p.name = stream_name;
    p.rate = device.rate;
    p.channels = device.channels;
    p.format = platform::SampleFormat::F32;
    p.latency = latency;
    auto broken = std::make_shared<std::atomic<bool>>(false);
    auto s = host.play(p, phonesink::output_callback(sink, device.channels, device.rate),
                       [broken] { broken->store(true); }, until);
    if (!s) return std::nullopt;
    return Playback{std::move(*s), std::move(broken)};
}

}  // namespace torvi::sinkworker
