// The UDP language between the PC and the phone: the message header, the
// packet types, the builders of what the PC sends, the parsers of what it
// reads, and the fragments that carry long texts inside sealed records.
//
// Everything here is a pure function over byte buffers; the callers decide
// when and where to send.
#pragma once

#include "base/version.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::protocol {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// ---- Wire conventions: little-endian integers ------------------------------

void put_u8(Bytes& b, std::uint8_t v);
void put_u16(Bytes& b, std::uint16_t v);
void put_u32(Bytes& b, std::uint32_t v);
void put_u64(Bytes& b, std::uint64_t v);
void put_f32(Bytes& b, float v);
void put_bytes(Bytes& b, ByteView v);

// Callers check the length first; these read at a fixed offset.
std::uint16_t get_u16(ByteView b, std::size_t at);
std::int16_t get_i16(ByteView b, std::size_t at);
std::uint32_t get_u32(ByteView b, std::size_t at);
std::uint64_t get_u64(ByteView b, std::size_t at);
float get_f32(ByteView b, std::size_t at);

inline ByteView as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// ---- Header and packet types -----------------------------------------------

inline constexpr std::uint8_t header_letter_0 = 0x4B;  // 'K'
inline constexpr std::uint8_t header_letter_1 = 0x51;  // 'Q'
inline constexpr std::uint8_t protocol_version = 9;
inline constexpr std::size_t header_size = 4;
// The PC never builds, and never accepts, a datagram longer than this.
inline constexpr std::size_t max_datagram = 1500;
inline constexpr std::uint16_t udp_port = 12345;

enum class PacketType : std::uint8_t {
    Discover = 0x01,
    HelloReply = 0x02,
    AudioConfig = 0x03,
    PcSoundFrame = 0x04,
    Ping = 0x05,
    Pong = 0x06,
    Bye = 0x07,
    PcSoundStats = 0x08,
    MediaState = 0x09,
    MediaCommand = 0x0A,
    AlbumArt = 0x0B,
    AlbumArtRequest = 0x0C,
    MixerListRequest = 0x0D,
    MixerList = 0x0E,
    MixerSet = 0x0F,
    PcBusy = 0x10,
    VideoConfig = 0x11,
    WebcamFeedback = 0x12,
    VideoFragment = 0x13,
    VideoStats = 0x14,
    PcHello = 0x15,
    MediaStatus = 0x16,
    MicAudio = 0x17,
    MicState = 0x18,
    MicFeedback = 0x19,
    Sealed = 0x1A,
    SessionRefused = 0x1B,
    PhoneSound = 0x1C,
    PhoneSoundFeedback = 0x1D,
    StreamControl = 0x1E,
    StreamState = 0x1F,
};

enum class Direction : std::uint8_t { PhoneToPc, PcToPhone, Both };

struct PacketInfo {
    PacketType type;
    std::string_view name;
    Direction direction;
    // Shortest datagram (header included) the PC acts on; 0 for types the
    // PC does not read.
    std::size_t min_length;
};

// The 31 types in numeric order.
std::span<const PacketInfo> packet_table();
// The entry for a type byte, or nullptr outside 1..31.
const PacketInfo* packet_info(std::uint8_t type);

// Header test: at least 4 bytes, "KQ" and version 9. The type is not looked at.
bool header_ok(ByteView datagram);

// The header test, then the type byte must be one the PC reads; the length
// is not looked at. None for anything else.
const PacketInfo* readable_type(ByteView datagram);

// A readable type, and the datagram at least that type's minimum length.
// Anything else is dropped.
std::optional<PacketType> accepted_type(ByteView datagram);

// Appends the 4 header bytes for a type.
void write_header(Bytes& b, PacketType type);
Bytes header(PacketType type);

// Short string: u8 length and UTF-8, cut on a character boundary to `cap`
// bytes (cap at most 255).
void write_short_str(Bytes& b, std::string_view text, std::size_t cap);

inline constexpr std::size_t pc_name_cap = 64;
inline constexpr std::size_t package_name_cap = 32;
inline constexpr std::size_t media_app_cap = 64;
inline constexpr std::size_t media_text_cap = 250;

// ---- HelloReply ------------------------------------------------------------

Bytes build_hello_reply(bool require_pairing, const std::array<std::uint8_t, 16>& pc_id,
                        const std::array<std::uint8_t, 16>& token, std::string_view pc_name);

// ---- AudioConfig -----------------------------------------------------------

struct AudioConfig {
    std::uint32_t bitrate = 128000;
    std::uint16_t tag = 0;
    bool pcm = false;
    std::uint8_t frame_units = 2;
    std::uint8_t complexity = 10;
    std::uint8_t mode = 0;

    bool operator==(const AudioConfig&) const = default;
};

inline constexpr std::size_t audio_config_min = 14;
inline constexpr std::uint32_t min_bitrate = 32000;
inline constexpr std::uint32_t max_bitrate = 510000;

// Invalid (nullopt) when shorter than 14 bytes or the header or type differs;
// out-of-range fields are clamped, never refused.
std::optional<AudioConfig> parse_audio_config(ByteView datagram);
// "Opus 128 kbps · 5 ms · low-delay", "PCM 16-bit lossless · 2.5 ms".
std::string describe_audio_config(const AudioConfig& cfg);

// ---- PcSoundStats ----------------------------------------------------------

// Counters the capture pipeline adds to and the core reads.
struct PcSoundCounters {
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::uint64_t> interval_sum_us{0};
    std::atomic<std::uint64_t> interval_max_us{0};
    std::atomic<std::uint64_t> process_max_us{0};
    std::atomic<std::uint64_t> frames_sent{0};
    std::atomic<std::uint64_t> bytes_sent{0};
    std::atomic<std::uint64_t> frames_failed{0};
};

struct SoundStatsMessage {
    Bytes bytes;
    // What was taken out of the block, for the core's own totals.
    std::uint64_t blocks = 0;
    std::uint64_t process_max_us = 0;
    std::uint64_t interval_max_us = 0;
};

inline constexpr std::size_t sound_stats_size = 46;

// Takes out (and zeroes) the four per-message counters in one exchange each.
SoundStatsMessage build_sound_stats(PcSoundCounters& stats, std::uint32_t device_rate,
                                    std::uint16_t device_channels,
                                    const std::array<float, 3>& periods_ms);

// ---- MediaState and AlbumArt -----------------------------------------------

struct MediaRecord {
    std::uint8_t playback = 0;  // 3 = playing
    std::uint8_t controls = 0;
    std::uint32_t position_ms = 0;
    std::uint32_t duration_ms = 0;  // 0 = unknown
    std::uint32_t art_id = 0;       // 0 = none
    std::string app;
    std::string title;
    std::string artist;
    std::string album;
    std::uint8_t shuffle = 0;
    std::uint8_t repeat = 0;
};

Bytes build_media_state(std::uint32_t sequence, const MediaRecord& media);

inline constexpr std::size_t album_art_chunk = 1300;
Bytes build_album_art(std::uint32_t art_id, std::uint32_t total_size, std::uint32_t chunk_index,
                      ByteView chunk);

// ---- VideoConfig -----------------------------------------------------------

struct CamCfg {
    bool enabled = false;
    std::uint16_t width = 1280;
    std::uint16_t height = 720;
    std::uint8_t fps = 30;
    bool mirror = false;
    std::uint8_t rotation = 0;  // quarter turns

    bool operator==(const CamCfg&) const = default;
};

inline constexpr std::size_t video_config_min = 11;
std::optional<CamCfg> parse_video_config(ByteView datagram);

// ---- Small requests from the phone -----------------------------------------
// Each parser checks the length it needs and nothing else: the caller has
// checked the header and routed by type.

struct Ping {
    std::array<std::uint8_t, 8> stamp{};  // echoed back in the Pong
    float phone_rtt = 0;                  // the phone's last round trip, ms
};
std::optional<Ping> parse_ping(ByteView datagram);
Bytes build_pong(const Ping& ping);

// Actions 1..8 only; the value's meaning depends on the action.
struct MediaAction {
    std::uint8_t action = 0;
    std::uint32_t value = 0;
};
std::optional<MediaAction> parse_media_command(ByteView datagram);

// The album art the phone asks for, by its art id.
std::optional<std::uint32_t> parse_album_art_request(ByteView datagram);

struct MixerChange {
    std::uint32_t id = 0;
    std::optional<std::uint8_t> volume;  // 0..100; absent = keep
    std::uint8_t mute = 2;               // 0 unmute, 1 mute, 2 keep
};
std::optional<MixerChange> parse_mixer_set(ByteView datagram);

struct MicSwitches {
    bool mic_on = false;
    bool keep_open = false;
};
std::optional<MicSwitches> parse_mic_state(ByteView datagram);

struct StreamRequest {
    bool wanted = false;
    std::uint8_t value = 0;  // the phone's change counter
};
std::optional<StreamRequest> parse_stream_control(ByteView datagram);

// ---- VideoStats, PcHello, StreamState --------------------------------------

inline constexpr std::size_t video_stats_size = 20;
Bytes build_video_stats(std::uint32_t frames, std::uint32_t drops, float decode_ms, float fps);

inline constexpr std::string_view server_version = version::program;
inline constexpr std::uint32_t hello_features = 0x77;
inline constexpr std::uint32_t hello_features_with_offer = 0x7F;

struct PhoneAppOffer {
    std::uint32_t version_code = 0;
    std::uint32_t size = 0;
    std::array<std::uint8_t, 32> sha256{};
    std::string file_name;
};

Bytes build_pc_hello(std::uint32_t feature_bits, const std::optional<PhoneAppOffer>& offer);

Bytes build_stream_state(bool streaming, bool control_seen, std::uint8_t control_value);

// ---- Id-and-value record (inside link records) -----------------------------

inline constexpr std::size_t id_u64_size = 12;
Bytes build_id_u64(std::uint32_t id, std::uint64_t value);

// ---- Fragments of long texts -----------------------------------------------

inline constexpr std::size_t fragment_header_size = 12;
inline constexpr std::size_t fragment_chunk = 1000;
inline constexpr std::uint32_t max_fragmented_text = 1048576;

struct FragmentHeader {
    std::uint32_t message_id = 0;
    std::uint32_t total = 0;
    std::uint32_t offset = 0;
};

// {id, total, index × 1000, chunk}
Bytes build_fragment(std::uint32_t message_id, std::uint32_t total, std::uint32_t chunk_index,
                     ByteView chunk);

// The fragment data blocks of a text, in order; none for an empty text, and
// none for a text whose length does not fit the u32 total.
std::vector<Bytes> split_fragments(std::uint32_t message_id, std::string_view text);

// The receiver's state for one text.
struct FragmentAssembly {
    std::uint32_t message_id = 0;
    std::uint32_t total = 0;
    Bytes buffer;
    std::vector<std::uint8_t> received;  // one flag per 1000-byte piece
    std::size_t received_count = 0;
};

// Stores one fragment; the whole text (invalid UTF-8 replaced) once every
// piece is in. A fragment of another id or total restarts the state.
std::optional<std::string> reassemble_fragment(FragmentAssembly& state, ByteView data);

}  // namespace torvi::protocol
