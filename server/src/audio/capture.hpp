// The PC's default output recorded through its monitor and fed to the
// PC-sound pipeline.
#pragma once

#include "audio/pipeline.hpp"
#include "base/i18n.hpp"
#include "platform/sockaddr.hpp"
#include "platform/sound.hpp"
#include "platform/udp.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace torvi::capture {

// Texts of a failed start; the window shows them translated.
inline constexpr std::string_view no_default_output = i18n::tr_noop("nenhum dispositivo de saída padrão");
inline constexpr std::string_view invalid_format = i18n::tr_noop("formato de captura inválido");
inline constexpr std::string_view unknown_device = "Desconhecido";

// Recording fragments: a frame leaves as soon as it is complete.
inline constexpr std::chrono::microseconds fragment{5000};
// The silent stream only has to keep the sink awake.
inline constexpr std::chrono::microseconds silence_latency{20000};

// Dropping it stops both streams; no callback runs afterwards.
struct LoopbackCapture {
    std::unique_ptr<platform::SoundStream> capture_stream;
    std::unique_ptr<platform::SoundStream> silence_stream;
    std::string period_text;
    std::string device_name;
    std::string format_text;
    std::shared_ptr<std::atomic<bool>> failed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<pipeline::ConfigSlot> config_slot = std::make_shared<pipeline::ConfigSlot>();
    // The engine period cannot be held here: all three stay 0.
    float default_period = 0;
    float minimum_period = 0;
    float engine_period = 0;
    std::uint32_t device_rate = 0;
    std::uint16_t device_channels = 0;
};

// "{rate} Hz · {channels} ch · {format}".
std::string format_text(std::uint32_t rate, std::uint16_t channels, platform::SampleFormat format);

// Records the default sink's monitor at the sink's own rate and channels;
// waits for the sound server 3 s at most.
std::expected<LoopbackCapture, std::string> start_loopback_capture(const protocol::AudioConfig& config,
                                                                   const platform::UdpSocket& socket,
                                                                   const platform::SockAddr& phone,
                                                                   std::shared_ptr<protocol::PcSoundCounters> counters,
                                                                   platform::SoundHost& host);
std::expected<LoopbackCapture, std::string> start_loopback_capture(const protocol::AudioConfig& config,
                                                                   const platform::UdpSocket& socket,
                                                                   const platform::SockAddr& phone,
                                                                   std::shared_ptr<protocol::PcSoundCounters> counters);

// A start on a thread of its own, so that a silent sound server holds up
// that thread alone; the caller polls for the outcome.
class PendingStart {
public:
    using Outcome = std::expected<LoopbackCapture, std::string>;

    // None when no thread could be started.
    static std::shared_ptr<PendingStart> begin(const protocol::AudioConfig& config, platform::UdpSocket socket,
                                               const platform::SockAddr& phone,
                                               std::shared_ptr<protocol::PcSoundCounters> counters);
    // The outcome once, when the start has ended.
    std::optional<Outcome> take();
    const protocol::AudioConfig& config() const { return config_; }

    explicit PendingStart(const protocol::AudioConfig& config) : config_(config) {}

private:
    protocol::AudioConfig config_;
    std::mutex mu_;
    std::optional<Outcome> outcome_;
};

}  // namespace torvi::capture
