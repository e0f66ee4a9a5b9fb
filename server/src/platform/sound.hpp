// The sound server: its devices and the streams that record from or play to
// them. One connection serves the whole process.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::platform {

enum class SampleFormat : std::uint8_t { F32, I16, I32, Other };

// "F32", "I16", "I32".
std::string_view sample_format_name(SampleFormat f);
std::size_t sample_size(SampleFormat f);

struct SoundDevice {
    std::string name;         // the server's name for it; stable while it exists
    std::string description;  // what people see; may be empty
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::string monitor;      // sinks: the source that records what plays on it
};

// Channels are interleaved in the usual WAVE order (front left, front right,
// centre, low frequency, back left, back right, side left, side right).
struct StreamParams {
    std::string device;  // sink for playback, source for recording
    std::string name;    // as the sound settings list it
    std::uint32_t rate = 48000;
    std::uint16_t channels = 2;
    SampleFormat format = SampleFormat::F32;
    // Recording: the fragment handed to each callback; playback: the
    // buffered length the server keeps ahead.
    std::chrono::microseconds latency{10'000};
};

// Called on the sound server's thread; must not block.
using CaptureCallback = std::function<void(std::span<const std::uint8_t> bytes, SampleFormat format)>;
using RenderCallback = std::function<void(std::span<std::uint8_t> bytes)>;
// The stream broke or the server ended it; called at most once.
using StreamFailed = std::function<void()>;

// Dropping a stream stops it; no callback of it runs after the destructor.
class SoundStream {
public:
    virtual ~SoundStream() = default;
};

// Every call waits for the server until its deadline at the latest, so a
// caller that makes several bounds them all together.
using Deadline = std::chrono::steady_clock::time_point;
inline Deadline sound_deadline(std::chrono::milliseconds from_now = std::chrono::milliseconds(3000)) {
    return std::chrono::steady_clock::now() + from_now;
}

// What the process knows of the sound server without asking it: kept
// current from the server's own change events on the sound layer's thread,
// so reading it never waits.
struct SoundFacts {
    bool connected = false;
    std::optional<std::string> default_sink;
    std::uint64_t appearances = 0;  // times the server became reachable in this run
};

class SoundHost {
public:
    virtual ~SoundHost() = default;

    virtual SoundFacts facts() const { return {}; }
    // `fn` runs on the sound layer's thread each time the server becomes
    // reachable; it must not wait.
    virtual void on_appeared(std::function<void()> fn) { (void)fn; }

    // The default output's name; none without a server or a default sink.
    virtual std::optional<std::string> default_sink_name(Deadline until) = 0;
    virtual std::expected<SoundDevice, std::string> sink(const std::string& name, Deadline until) = 0;

    // Both return once the stream runs.
    virtual std::expected<std::unique_ptr<SoundStream>, std::string> record(const StreamParams& params,
                                                                            CaptureCallback on_data,
                                                                            StreamFailed on_failed,
                                                                            Deadline until) = 0;
    virtual std::expected<std::unique_ptr<SoundStream>, std::string> play(const StreamParams& params,
                                                                          RenderCallback on_fill,
                                                                          StreamFailed on_failed,
                                                                          Deadline until) = 0;

    // Virtual microphone: modules and recording clients
    virtual std::expected<SoundDevice, std::string> source(const std::string& name, Deadline until) {
        (void)name, (void)until;
        return std::unexpected(std::string("no sound server"));
    }
    // Loads a module into the user's sound server (it stays after this
    // process ends); its index.
    virtual std::expected<std::uint32_t, std::string> load_module(const std::string& name, const std::string& args,
                                                                  Deadline until) {
        (void)name, (void)args, (void)until;
        return std::unexpected(std::string("no sound server"));
    }
    // Streams recording from the source and not corked; an error when the
    // source is missing.
    virtual std::expected<std::size_t, std::string> recording_clients(const std::string& source, Deadline until) {
        (void)source, (void)until;
        return std::unexpected(std::string("no sound server"));
    }

    // Program streams and volumes. A level is linear in the server's volume
    // scale: 1.0 is the sink's nominal full volume.
    struct ProgramStream {
        std::uint32_t index = 0;             // the server's stream id
        std::optional<std::uint32_t> pid;    // the program's, when it says
        bool own = false;                    // this process's
        std::string binary;                  // the program file's name, when it says
        std::string app_name;                // the program's own name for itself, when it says
        std::string role;                    // "event" for system sounds
        float level = 1.0f;
        bool muted = false;
    };
    struct SinkLevel {
        float level = 1.0f;
        bool muted = false;
        std::chrono::microseconds configured_latency{0};  // 0 when the server reports none
        bool running = false;                             // a stream plays to it now
        std::chrono::microseconds fragment{0};            // the device's fragment, where the server says
        std::string description;                          // what people see; may be empty
    };
    // The streams playing to `sink`.
    virtual std::expected<std::vector<ProgramStream>, std::string> program_streams(const std::string& sink,
                                                                                   Deadline until) = 0;
    virtual bool set_program_level(std::uint32_t index, float level, Deadline until) = 0;
    virtual bool set_program_muted(std::uint32_t index, bool muted, Deadline until) = 0;
    virtual std::expected<SinkLevel, std::string> sink_level(const std::string& sink, Deadline until) = 0;
    virtual bool set_sink_level(const std::string& sink, float level, Deadline until) = 0;
    virtual bool set_sink_muted(const std::string& sink, bool muted, Deadline until) = 0;
    // From now on `changed` runs, on the server connection's own thread, after
    // the default output changed, or started or stopped playing, or its
    // latency or fragment did; not for its volume. It must not call the host
    // back on that thread.
    virtual void on_sink_change(std::function<void()> changed) { (void)changed; }
    // `changed` runs on the server connection's own thread after a sink or
    // a source came or went, or a recording stream began, ended or was
    // corked: what a reader of `sink`, `source` and `recording_clients`
    // would see differ. It must not wait or call the host back on that thread.
    virtual void on_device_change(std::function<void()> changed) { (void)changed; }
};

// The process's connection, made on first use and again after the server
// went away.
std::shared_ptr<SoundHost> sound_host();
// The process connection's facts; never waits.
SoundFacts sound_facts();

}  // namespace torvi::platform
