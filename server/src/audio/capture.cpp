#include "audio/capture.hpp"

#include "base/i18n.hpp"
#include "platform/process.hpp"

#include <cstring>
#include <system_error>
#include <thread>

namespace torvi::capture {

namespace {

// The sound server keeps its engine period to itself. Kept in Portuguese for
// the log; the window translates it.
constexpr std::string_view period_text_linux =
    i18n::tr_noop("período padrão (o servidor de som não expõe o período do motor)");

}  // namespace

std::string format_text(std::uint32_t rate, std::uint16_t channels, platform::SampleFormat format) {
    return std::to_string(rate) + " Hz · " + std::to_string(channels) + " ch · " +
           std::string(platform::sample_format_name(format));
}

std::expected<LoopbackCapture, std::string> start_loopback_capture(const protocol::AudioConfig& config,
                                                                   const platform::UdpSocket& socket,
                                                                   const platform::SockAddr& phone,
                                                                   std::shared_ptr<protocol::PcSoundCounters> counters) {
    return start_loopback_capture(config, socket, phone, std::move(counters), *platform::sound_host());
}

std::expected<LoopbackCapture, std::string> start_loopback_capture(const protocol::AudioConfig& config,
                                                                   const platform::UdpSocket& socket,
                                                                   const platform::SockAddr& phone,
                                                                   std::shared_ptr<protocol::PcSoundCounters> counters,
                                                                   platform::SoundHost& host) {
    // The whole start waits for the server 3 s at most.
    const auto until = platform::sound_deadline();
    const auto sink_name = host.default_sink_name(until);
    if (!sink_name) return std::unexpected(std::string(no_default_output));
    auto sink = host.sink(*sink_name, until);
    if (!sink) return std::unexpected(sink.error());

    LoopbackCapture cap;
    cap.device_name = sink->description.empty() ? std::string(unknown_device) : sink->description;
    constexpr auto format = platform::SampleFormat::F32;
    cap.format_text = format_text(sink->rate, sink->channels, format);
    cap.period_text = std::string(period_text_linux);
    if (sink->rate == 0 || sink->channels == 0) return std::unexpected(std::string(invalid_format));
    cap.device_rate = sink->rate;
    cap.device_channels = sink->channels;

    auto dup = socket.clone();
    if (!dup) return std::unexpected(dup.error());
    auto pipe = pipeline::CapturePipeline::create({config, sink->channels, sink->rate, phone, std::move(*dup),
                                                   std::move(counters), cap.config_slot, true});
    if (!pipe) return std::unexpected(pipe.error());
    std::shared_ptr<pipeline::CapturePipeline> p = std::move(*pipe);

    platform::StreamParams params;
    params.device = sink->monitor;
    params.name = "Som do PC no celular";
    params.rate = sink->rate;
    params.channels = sink->channels;
    params.format = format;
    params.latency = fragment;
    auto failed = cap.failed;
    auto rec = host.record(
        params, [p](std::span<const std::uint8_t> bytes, platform::SampleFormat f) { pipeline::on_capture_data(*p, bytes, f); },
        [failed] { failed->store(true); }, until);
    if (!rec) return std::unexpected("loopback: " + rec.error());
    cap.capture_stream = std::move(*rec);

    // A suspended sink's monitor delivers nothing: a silent stream keeps it running.
    params.device = *sink_name;
    params.name = "Torvi (silêncio)";
    params.latency = silence_latency;
    if (auto silent = host.play(
            params, [](std::span<std::uint8_t> b) { std::memset(b.data(), 0, b.size()); }, [] {}, until))
        cap.silence_stream = std::move(*silent);
    return cap;
}

std::shared_ptr<PendingStart> PendingStart::begin(const protocol::AudioConfig& config, platform::UdpSocket socket,
                                                 const platform::SockAddr& phone,
                                                 std::shared_ptr<protocol::PcSoundCounters> counters) {
    auto pending = std::make_shared<PendingStart>(config);
    try {
        std::thread([pending, socket = std::move(socket), phone, counters = std::move(counters)]() mutable {
            platform::set_thread_name("torvi-capture");
            auto outcome = start_loopback_capture(pending->config_, socket, phone, std::move(counters));
            std::lock_guard lk(pending->mu_);
            pending->outcome_ = std::move(outcome);
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return pending;
}

std::optional<PendingStart::Outcome> PendingStart::take() {
    std::lock_guard lk(mu_);
    if (!outcome_) return std::nullopt;
    auto out = std::move(outcome_);
    outcome_.reset();
    return out;
}

}  // namespace torvi::capture
