// PC sound on the phone: the phone's UDP session that carries it, the
// capture's start and restart, and the statistics to the phone and the log.
#pragma once

#include "audio/capture.hpp"
#include "features/unit.hpp"
#include "link/protocol.hpp"
#include "link/security.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace torvi::main {

using Clock = std::chrono::steady_clock;

// The phone's UDP session; what features see of it is its base.
struct PcSoundSession : features::SessionView {
    std::optional<security::SessionCipher> cipher;
    std::optional<security::Id16> token;  // the one whose proof made it paired
    Clock::time_point last_seen{};
    protocol::AudioConfig config;
    float phone_rtt = 0;
    bool streaming = false;
    bool control_seen = false;
    std::uint8_t control_value = 0;
    std::shared_ptr<protocol::PcSoundCounters> counters = std::make_shared<protocol::PcSoundCounters>();
    std::string error_text;  // the last failed capture start
    std::optional<capture::LoopbackCapture> capture;
    std::shared_ptr<capture::PendingStart> starting;  // a capture start under way
    Clock::time_point last_start_attempt{};
    Clock::time_point streaming_since{};
};

// What the "[STAT]" line sums up since the last one.
struct PcSoundStatPeriod {
    Clock::time_point start{};
    std::uint64_t callbacks = 0;
    std::uint64_t process_max_us = 0;
    std::uint64_t packets_at_last = 0;
    std::uint64_t errors_at_last = 0;
    std::uint32_t ticks = 0;
    float interval_max_ms = 0;
    float rtt_sum = 0;
    float rtt_max = 0;
    std::uint32_t rtt_samples = 0;
};

// The "[STAT]" line, with decimal commas.
std::string format_pc_sound_stats(const PcSoundStatPeriod& period, const protocol::PcSoundCounters& counters,
                                  bool streaming);
// "[AUDIO] {device} ({format}; {period}) -> {address} | {settings}".
std::string capture_started_text(const capture::LoopbackCapture& c, const platform::SockAddr& to,
                                 const protocol::AudioConfig& cfg);
inline constexpr std::string_view audio_restart_text = "[AUDIO] dispositivo mudou/falhou -> reiniciando captura";

// The capture of the PC's sound for the session, on the core thread.
class PcSound {
public:
    struct Context {
        // A socket on the core's port for the capture to send from.
        std::function<std::expected<platform::UdpSocket, std::string>()> clone_socket;
        std::function<void(protocol::ByteView, const platform::SockAddr&)> send;
        bool debug = false;
    };
    explicit PcSound(Context ctx) : ctx_(std::move(ctx)) {}

    // A new session: its statistics start afresh, and its capture if it streams.
    void session_started(PcSoundSession& s, Clock::time_point now);
    // The stream was switched on or off, by the phone or on this PC.
    void switched(PcSoundSession& s, bool from_phone);
    // Takes a capture start that has ended.
    void take_capture(PcSoundSession& s);
    // The session's settings changed: the running capture takes them.
    void post_config(const PcSoundSession& s);
    // Each second: restarts a failed or moved capture, sends the statistics.
    void tick(PcSoundSession& s, Clock::time_point now);

    // The default output as last heard of; a change restarts the capture.
    std::optional<std::string> output_device;

private:
    void start_capture(PcSoundSession& s, Clock::time_point now);
    void log_line(const std::string& line);

    Context ctx_;
    PcSoundStatPeriod period_;
};

}  // namespace torvi::main
