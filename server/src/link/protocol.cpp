#include "link/protocol.hpp"

#include "base/utf8.hpp"
#include "base/utf8_bytes.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

namespace torvi::protocol {

void put_u8(Bytes& b, std::uint8_t v) { b.push_back(v); }

void put_u16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_u64(Bytes& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_f32(Bytes& b, float v) { put_u32(b, std::bit_cast<std::uint32_t>(v)); }

void put_bytes(Bytes& b, ByteView v) { b.insert(b.end(), v.begin(), v.end()); }

std::uint16_t get_u16(ByteView b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::int16_t get_i16(ByteView b, std::size_t at) { return static_cast<std::int16_t>(get_u16(b, at)); }

std::uint32_t get_u32(ByteView b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

std::uint64_t get_u64(ByteView b, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

float get_f32(ByteView b, std::size_t at) { return std::bit_cast<float>(get_u32(b, at)); }

// ---- Header and packet types -----------------------------------------------

namespace {

using T = PacketType;
constexpr auto ph = Direction::PhoneToPc;
constexpr auto pc = Direction::PcToPhone;
constexpr auto both = Direction::Both;

constexpr PacketInfo table[] = {
    {T::Discover, "Discover", ph, 4},
    {T::HelloReply, "HelloReply", pc, 0},
    {T::AudioConfig, "AudioConfig", ph, 14},
    {T::PcSoundFrame, "PcSoundFrame", pc, 0},
    {T::Ping, "Ping", ph, 16},
    {T::Pong, "Pong", pc, 0},
    {T::Bye, "Bye", both, 4},
    {T::PcSoundStats, "PcSoundStats", pc, 0},
    {T::MediaState, "MediaState", pc, 0},
    {T::MediaCommand, "MediaCommand", ph, 9},
    {T::AlbumArt, "AlbumArt", pc, 0},
    {T::AlbumArtRequest, "AlbumArtRequest", ph, 8},
    {T::MixerListRequest, "MixerListRequest", ph, 4},
    {T::MixerList, "MixerList", pc, 0},
    {T::MixerSet, "MixerSet", ph, 10},
    {T::PcBusy, "PcBusy", pc, 0},
    {T::VideoConfig, "VideoConfig", ph, 11},
    {T::WebcamFeedback, "WebcamFeedback", pc, 0},
    {T::VideoFragment, "VideoFragment", ph, 4},
    {T::VideoStats, "VideoStats", pc, 0},
    {T::PcHello, "PcHello", pc, 0},
    {T::MediaStatus, "MediaStatus", pc, 0},
    {T::MicAudio, "MicAudio", ph, 4},
    {T::MicState, "MicState", ph, 6},
    {T::MicFeedback, "MicFeedback", pc, 0},
    {T::Sealed, "Sealed", both, 4},
    {T::SessionRefused, "SessionRefused", pc, 0},
    {T::PhoneSound, "PhoneSound", ph, 4},
    {T::PhoneSoundFeedback, "PhoneSoundFeedback", pc, 0},
    {T::StreamControl, "StreamControl", ph, 6},
    {T::StreamState, "StreamState", pc, 0},
};
static_assert(std::size(table) == 31);

}  // namespace

std::span<const PacketInfo> packet_table() { return table; }

const PacketInfo* packet_info(std::uint8_t type) {
    if (type < 1 || type > std::size(table)) return nullptr;
    return &table[type - 1];
}

bool header_ok(ByteView d) {
    return d.size() >= header_size && d[0] == header_letter_0 && d[1] == header_letter_1 &&
           d[2] == protocol_version;
}

const PacketInfo* readable_type(ByteView d) {
    if (!header_ok(d)) return nullptr;
    const PacketInfo* info = packet_info(d[3]);
    return info && info->direction != Direction::PcToPhone ? info : nullptr;
}

std::optional<PacketType> accepted_type(ByteView d) {
    const PacketInfo* info = readable_type(d);
    if (!info || d.size() < info->min_length) return std::nullopt;
    return info->type;
}

void write_header(Bytes& b, PacketType type) {
    b.push_back(header_letter_0);
    b.push_back(header_letter_1);
    b.push_back(protocol_version);
    b.push_back(static_cast<std::uint8_t>(type));
}

Bytes header(PacketType type) {
    Bytes b;
    write_header(b, type);
    return b;
}

void write_short_str(Bytes& b, std::string_view text, std::size_t cap) {
    const std::size_t n = utf8::prefix(text, std::min<std::size_t>(cap, 255));
    b.push_back(static_cast<std::uint8_t>(n));
    put_bytes(b, as_bytes(text.substr(0, n)));
}

// ---- Builders and parsers ----------------------------------------------------

Bytes build_hello_reply(bool require_pairing, const std::array<std::uint8_t, 16>& pc_id,
                        const std::array<std::uint8_t, 16>& token, std::string_view pc_name) {
    Bytes b;
    b.reserve(39 + pc_name_cap);
    write_header(b, PacketType::HelloReply);
    put_u8(b, 0xFE);
    put_u8(b, require_pairing ? 1 : 0);
    put_bytes(b, pc_id);
    put_bytes(b, token);
    write_short_str(b, pc_name, pc_name_cap);
    return b;
}

std::optional<AudioConfig> parse_audio_config(ByteView d) {
    if (d.size() < audio_config_min || !header_ok(d) ||
        d[3] != static_cast<std::uint8_t>(PacketType::AudioConfig))
        return std::nullopt;
    AudioConfig c;
    c.tag = get_u16(d, 4);
    c.pcm = d[6] == 1;
    const std::uint8_t units = d[7];
    c.frame_units = (units == 1 || units == 2 || units == 4 || units == 8) ? units : 2;
    if (c.pcm) c.frame_units = std::min<std::uint8_t>(c.frame_units, 2);
    c.bitrate = std::clamp(get_u32(d, 8), min_bitrate, max_bitrate);
    c.complexity = std::min<std::uint8_t>(d[12], 10);
    c.mode = d[13] & 3;
    return c;
}

std::string describe_audio_config(const AudioConfig& cfg) {
    const float ms = static_cast<float>(cfg.frame_units) * 120.0f / 48.0f;
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, ms);  // shortest round-trip form
    const std::string_view frame(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (cfg.pcm) {
        out = "PCM 16-bit lossless · ";
    } else {
        out = "Opus " + std::to_string(cfg.bitrate / 1000) + " kbps · ";
    }
    out.append(frame);
    out += " ms";
    if (!cfg.pcm && (cfg.mode & 2)) out += " · low-delay";
    return out;
}

SoundStatsMessage build_sound_stats(PcSoundCounters& s, std::uint32_t device_rate,
                                    std::uint16_t device_channels,
                                    const std::array<float, 3>& periods_ms) {
    SoundStatsMessage m;
    m.blocks = s.blocks.exchange(0);
    const std::uint64_t interval_sum = s.interval_sum_us.exchange(0);
    m.interval_max_us = s.interval_max_us.exchange(0);
    m.process_max_us = s.process_max_us.exchange(0);

    const float mean_ms =
        m.blocks ? static_cast<float>(static_cast<double>(interval_sum) /
                                      static_cast<double>(m.blocks) / 1000.0)
                 : 0.0f;
    auto sat32 = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
    };

    Bytes& b = m.bytes;
    b.reserve(sound_stats_size);
    write_header(b, PacketType::PcSoundStats);
    put_u32(b, sat32(m.blocks));
    put_f32(b, mean_ms);
    put_f32(b, static_cast<float>(static_cast<double>(m.interval_max_us) / 1000.0));
    put_f32(b, static_cast<float>(m.process_max_us));
    put_u32(b, sat32(s.frames_sent.load()));
    put_u32(b, sat32(s.frames_failed.load()));
    put_u32(b, device_rate);
    put_u16(b, device_channels);
    for (float p : periods_ms) put_f32(b, p);
    return m;
}

Bytes build_media_state(std::uint32_t sequence, const MediaRecord& m) {
    Bytes b;
    b.reserve(23 + media_app_cap + 3 * (media_text_cap + 1) + 2);
    write_header(b, PacketType::MediaState);
    put_u32(b, sequence);
    put_u8(b, m.playback);
    put_u8(b, m.controls);
    const std::uint32_t position =
        m.duration_ms ? std::min(m.position_ms, m.duration_ms) : m.position_ms;
    put_u32(b, position);
    put_u32(b, m.duration_ms);
    put_u32(b, m.art_id);
    write_short_str(b, m.app, media_app_cap);
    write_short_str(b, m.title, media_text_cap);
    write_short_str(b, m.artist, media_text_cap);
    write_short_str(b, m.album, media_text_cap);
    put_u8(b, m.shuffle);
    put_u8(b, m.repeat);
    return b;
}

Bytes build_album_art(std::uint32_t art_id, std::uint32_t total_size, std::uint32_t chunk_index,
                      ByteView chunk) {
    Bytes b;
    b.reserve(16 + chunk.size());
    write_header(b, PacketType::AlbumArt);
    put_u32(b, art_id);
    put_u32(b, total_size);
    put_u32(b, chunk_index * static_cast<std::uint32_t>(album_art_chunk));
    put_bytes(b, chunk);
    return b;
}

std::optional<Ping> parse_ping(ByteView d) {
    if (d.size() < 16) return std::nullopt;
    Ping p;
    std::copy(d.begin() + 4, d.begin() + 12, p.stamp.begin());
    p.phone_rtt = get_f32(d, 12);
    return p;
}

Bytes build_pong(const Ping& ping) {
    Bytes b = header(PacketType::Pong);
    put_bytes(b, ping.stamp);
    return b;
}

std::optional<MediaAction> parse_media_command(ByteView d) {
    if (d.size() < 9 || d[4] < 1 || d[4] > 8) return std::nullopt;
    return MediaAction{d[4], get_u32(d, 5)};
}

std::optional<std::uint32_t> parse_album_art_request(ByteView d) {
    if (d.size() < 8) return std::nullopt;
    return get_u32(d, 4);
}

std::optional<MixerChange> parse_mixer_set(ByteView d) {
    if (d.size() < 10) return std::nullopt;
    MixerChange m;
    m.id = get_u32(d, 4);
    if (d[8] != 0xFF) m.volume = std::min<std::uint8_t>(d[8], 100);
    m.mute = d[9] == 0 ? 0 : d[9] == 0xFF ? 2 : 1;
    return m;
}

std::optional<MicSwitches> parse_mic_state(ByteView d) {
    if (d.size() < 6) return std::nullopt;
    return MicSwitches{d[4] != 0, d[5] != 0};
}

std::optional<StreamRequest> parse_stream_control(ByteView d) {
    if (d.size() < 6) return std::nullopt;
    return StreamRequest{d[4] != 0, d[5]};
}

std::optional<CamCfg> parse_video_config(ByteView d) {
    if (d.size() < video_config_min || d[3] != static_cast<std::uint8_t>(PacketType::VideoConfig))
        return std::nullopt;
    CamCfg c;
    c.enabled = d[4] != 0;
    std::uint16_t w = get_u16(d, 5);
    w = w < 161 ? 160 : std::min<std::uint16_t>(w, 1920);
    c.width = static_cast<std::uint16_t>(w & ~3u);
    std::uint16_t h = get_u16(d, 7);
    h = h < 121 ? 120 : std::min<std::uint16_t>(h, 1080);
    c.height = static_cast<std::uint16_t>(h & ~3u);
    const std::uint8_t fps = d[9];
    c.fps = fps < 6 ? 5 : std::min<std::uint8_t>(fps, 60);
    c.mirror = d[10] != 0;
    c.rotation = d.size() > 11 ? (d[11] & 3) : 0;
    return c;
}

Bytes build_video_stats(std::uint32_t frames, std::uint32_t drops, float decode_ms, float fps) {
    Bytes b;
    b.reserve(video_stats_size);
    write_header(b, PacketType::VideoStats);
    put_u32(b, frames);
    put_u32(b, drops);
    put_f32(b, decode_ms);
    put_f32(b, fps);
    return b;
}

Bytes build_pc_hello(std::uint32_t feature_bits, const std::optional<PhoneAppOffer>& offer) {
    Bytes b;
    b.reserve(57 + package_name_cap);
    write_header(b, PacketType::PcHello);
    put_u32(b, feature_bits);
    put_u8(b, static_cast<std::uint8_t>(server_version.size()));
    put_bytes(b, as_bytes(server_version));
    put_u8(b, offer ? 1 : 0);
    if (offer) {
        put_u32(b, offer->version_code);
        put_u32(b, offer->size);
        put_bytes(b, offer->sha256);
        write_short_str(b, offer->file_name, package_name_cap);
    }
    return b;
}

Bytes build_stream_state(bool streaming, bool control_seen, std::uint8_t control_value) {
    Bytes b;
    b.reserve(7);
    write_header(b, PacketType::StreamState);
    put_u8(b, streaming ? 1 : 0);
    put_u8(b, control_value);
    put_u8(b, control_seen ? 1 : 0);
    return b;
}

Bytes build_id_u64(std::uint32_t id, std::uint64_t value) {
    Bytes b;
    b.reserve(id_u64_size);
    put_u32(b, id);
    put_u64(b, value);
    return b;
}

// ---- Fragments -----------------------------------------------------------------

Bytes build_fragment(std::uint32_t message_id, std::uint32_t total, std::uint32_t chunk_index,
                     ByteView chunk) {
    Bytes b;
    b.reserve(fragment_header_size + chunk.size());
    put_u32(b, message_id);
    put_u32(b, total);
    put_u32(b, chunk_index * static_cast<std::uint32_t>(fragment_chunk));
    put_bytes(b, chunk);
    return b;
}

std::vector<Bytes> split_fragments(std::uint32_t message_id, std::string_view text) {
    std::vector<Bytes> out;
    if (text.empty() || text.size() > std::numeric_limits<std::uint32_t>::max()) return out;
    const auto total = static_cast<std::uint32_t>(text.size());
    const ByteView bytes = as_bytes(text);
    out.reserve((bytes.size() + fragment_chunk - 1) / fragment_chunk);
    for (std::size_t at = 0, i = 0; at < bytes.size(); at += fragment_chunk, ++i) {
        const std::size_t n = std::min(fragment_chunk, bytes.size() - at);
        out.push_back(build_fragment(message_id, total, static_cast<std::uint32_t>(i),
                                     bytes.subspan(at, n)));
    }
    return out;
}

std::optional<std::string> reassemble_fragment(FragmentAssembly& st, ByteView d) {
    if (d.size() < fragment_header_size) return std::nullopt;
    const std::uint32_t id = get_u32(d, 0);
    const std::uint32_t total = get_u32(d, 4);
    const std::uint32_t offset = get_u32(d, 8);
    const ByteView chunk = d.subspan(fragment_header_size);
    // In 64 bits: an offset near 2^32 must not wrap past the check.
    if (total == 0 || total > max_fragmented_text ||
        std::uint64_t{offset} + chunk.size() > std::uint64_t{total})
        return std::nullopt;

    if (id != st.message_id || total != st.total) {
        st.message_id = id;
        st.total = total;
        st.buffer.assign(total, 0);
        st.received.assign((total + fragment_chunk - 1) / fragment_chunk, 0);
        st.received_count = 0;
    }
    const std::size_t piece = offset / fragment_chunk;
    if (piece < st.received.size() && !st.received[piece]) {
        st.received[piece] = 1;
        std::copy(chunk.begin(), chunk.end(), st.buffer.begin() + offset);
        ++st.received_count;
    }
    if (st.received_count == st.received.size()) return utf8::from_utf8_lossy(st.buffer);
    return std::nullopt;
}

}  // namespace torvi::protocol
