// The phone's side of the UDP messages and link strings: builders for what a
// phone sends, parsers for what the PC sends. Written from the protocol's
// description on its own, so it shares no code with the server.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace peer {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;
using B16 = std::array<std::uint8_t, 16>;
using B32 = std::array<std::uint8_t, 32>;

inline View bytes_of(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Type numbers as the phone knows them.
namespace type {
inline constexpr std::uint8_t discover = 0x01, hello_reply = 0x02, audio_config = 0x03, pc_sound = 0x04, ping = 0x05,
                              pong = 0x06, bye = 0x07, sound_stats = 0x08, media_state = 0x09,
                              media_command = 0x0A, album_art = 0x0B, album_art_request = 0x0C,
                              mixer_list_request = 0x0D, mixer_set = 0x0F, pc_busy = 0x10,
                              video_config = 0x11, video_stats = 0x14, pc_hello = 0x15,
                              mic_state = 0x18, sealed = 0x1A, session_refused = 0x1B,
                              stream_control = 0x1E, stream_state = 0x1F;
}

// Little-endian appenders and readers.
void le16(Bytes& b, std::uint16_t v);
void le32(Bytes& b, std::uint32_t v);
void le64(Bytes& b, std::uint64_t v);
void lef32(Bytes& b, float v);
std::uint16_t rd16(View b, std::size_t at);
std::uint32_t rd32(View b, std::size_t at);
std::uint64_t rd64(View b, std::size_t at);
float rdf32(View b, std::size_t at);

// "KQ", 9, type.
Bytes msg(std::uint8_t t);
// True when the datagram carries the header with this type.
bool is_msg(View d, std::uint8_t t);

// ---- What the phone sends ----------------------------------------------------

Bytes discover();
Bytes bye();
Bytes ping(std::uint64_t stamp, float rtt_ms);

struct AudioRequest {
    std::uint16_t tag = 7;
    std::uint8_t codec = 0;  // 1 = PCM
    std::uint8_t frame_units = 2;
    std::uint32_t bitrate = 128000;
    std::uint8_t complexity = 10;
    std::uint8_t mode = 0;
    std::optional<std::string> version;  // sent with its length byte when present
};
Bytes audio_config(const AudioRequest& r);

Bytes video_config(bool enabled, std::uint16_t width, std::uint16_t height, std::uint8_t fps,
                   bool mirror, std::optional<std::uint8_t> rotation);
Bytes stream_control(bool want, std::uint8_t value);

// ---- What the PC sends -------------------------------------------------------

struct HelloReply {
    bool require_pairing = false;
    B16 pc_id{};
    B16 token{};
    std::string pc_name;
};
std::optional<HelloReply> parse_hello_reply(View d);

struct PcHello {
    std::uint32_t features = 0;
    std::string server_version;
    bool offer = false;
    std::uint32_t version_code = 0;
    std::uint32_t size = 0;
    B32 sha256{};
    std::string file_name;
};
std::optional<PcHello> parse_pc_hello(View d);

struct StreamState {
    bool streaming = false;
    std::uint8_t control_value = 0;
    bool control_seen = false;
};
std::optional<StreamState> parse_stream_state(View d);

struct VideoStats {
    std::uint32_t frames = 0, drops = 0;
    float decode_ms = 0, fps = 0;
};
std::optional<VideoStats> parse_video_stats(View d);

struct SoundStats {
    std::uint32_t blocks = 0;
    float mean_interval_ms = 0, max_interval_ms = 0, max_process_us = 0;
    std::uint32_t frames_sent = 0, frames_failed = 0, rate = 0;
    std::uint16_t channels = 0;
    std::array<float, 3> periods{};
};
std::optional<SoundStats> parse_sound_stats(View d);

struct MediaState {
    std::uint32_t sequence = 0;
    std::uint8_t playback = 0, controls = 0;
    std::uint32_t position = 0, duration = 0, art_id = 0;
    std::string app, title, artist, album;
    std::uint8_t shuffle = 0, repeat = 0;
};
std::optional<MediaState> parse_media_state(View d);

struct AlbumArt {
    std::uint32_t art_id = 0, total = 0, offset = 0;
    Bytes chunk;
};
std::optional<AlbumArt> parse_album_art(View d);

// ---- Link strings and fragments ------------------------------------------------

// u16 length + UTF-8, cut to 4000 bytes without splitting a character.
void put_str(Bytes& b, std::string_view text);
// The raw bytes of the link string at `at`, moving `at` past it.
std::optional<std::string> take_str(View payload, std::size_t& at);

// The phone cuts its texts like the PC: 1000-byte chunks after {id, total, offset}.
std::vector<Bytes> fragments(std::uint32_t id, std::string_view text);

// The phone's reassembly of the PC's fragments (in-order or not).
struct Reassembly {
    std::uint32_t id = 0, total = 0;
    Bytes text;
    std::vector<bool> have;
    std::optional<std::string> feed(View fragment);
};

}  // namespace peer
