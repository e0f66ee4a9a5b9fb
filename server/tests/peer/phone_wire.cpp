#include "phone_wire.hpp"

#include <cstring>

namespace peer {

void le16(Bytes& b, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void le32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void le64(Bytes& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void lef32(Bytes& b, float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    le32(b, u);
}
std::uint16_t rd16(View b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
std::uint32_t rd32(View b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}
std::uint64_t rd64(View b, std::size_t at) { return rd32(b, at) | std::uint64_t{rd32(b, at + 4)} << 32; }
float rdf32(View b, std::size_t at) {
    const std::uint32_t u = rd32(b, at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

Bytes msg(std::uint8_t t) { return {'K', 'Q', 9, t}; }

bool is_msg(View d, std::uint8_t t) {
    return d.size() >= 4 && d[0] == 'K' && d[1] == 'Q' && d[2] == 9 && d[3] == t;
}

Bytes discover() { return msg(type::discover); }
Bytes bye() { return msg(type::bye); }

Bytes ping(std::uint64_t stamp, float rtt_ms) {
    Bytes b = msg(type::ping);
    le64(b, stamp);
    lef32(b, rtt_ms);
    return b;
}

Bytes audio_config(const AudioRequest& r) {
    Bytes b = msg(type::audio_config);
    le16(b, r.tag);
    b.push_back(r.codec);
    b.push_back(r.frame_units);
    le32(b, r.bitrate);
    b.push_back(r.complexity);
    b.push_back(r.mode);
    if (r.version) {
        b.push_back(static_cast<std::uint8_t>(r.version->size()));
        b.insert(b.end(), r.version->begin(), r.version->end());
    }
    return b;
}

Bytes video_config(bool enabled, std::uint16_t width, std::uint16_t height, std::uint8_t fps, bool mirror,
                   std::optional<std::uint8_t> rotation) {
    Bytes b = msg(type::video_config);
    b.push_back(enabled);
    le16(b, width);
    le16(b, height);
    b.push_back(fps);
    b.push_back(mirror);
    if (rotation) b.push_back(*rotation);
    return b;
}

Bytes stream_control(bool want, std::uint8_t value) {
    Bytes b = msg(type::stream_control);
    b.push_back(want);
    b.push_back(value);
    return b;
}

namespace {

// A u8-length string at `at`; nullopt when it runs past the end.
std::optional<std::string> short_str(View d, std::size_t& at) {
    if (at >= d.size()) return std::nullopt;
    const std::size_t n = d[at];
    if (at + 1 + n > d.size()) return std::nullopt;
    std::string s(reinterpret_cast<const char*>(d.data() + at + 1), n);
    at += 1 + n;
    return s;
}

}  // namespace

std::optional<HelloReply> parse_hello_reply(View d) {
    if (!is_msg(d, type::hello_reply) || d.size() < 39 || d[4] != 0xFE) return std::nullopt;
    HelloReply r;
    r.require_pairing = d[5] == 1;
    std::memcpy(r.pc_id.data(), d.data() + 6, 16);
    std::memcpy(r.token.data(), d.data() + 22, 16);
    std::size_t at = 38;
    auto name = short_str(d, at);
    if (!name || at != d.size()) return std::nullopt;
    r.pc_name = *name;
    return r;
}

std::optional<PcHello> parse_pc_hello(View d) {
    if (!is_msg(d, type::pc_hello) || d.size() < 9) return std::nullopt;
    PcHello h;
    h.features = rd32(d, 4);
    std::size_t at = 8;
    auto v = short_str(d, at);
    if (!v || at >= d.size()) return std::nullopt;
    h.server_version = *v;
    h.offer = d[at++] == 1;
    if (!h.offer) return at == d.size() ? std::optional(h) : std::nullopt;
    if (at + 40 > d.size()) return std::nullopt;
    h.version_code = rd32(d, at);
    h.size = rd32(d, at + 4);
    std::memcpy(h.sha256.data(), d.data() + at + 8, 32);
    at += 40;
    auto name = short_str(d, at);
    if (!name || at != d.size()) return std::nullopt;
    h.file_name = *name;
    return h;
}

std::optional<StreamState> parse_stream_state(View d) {
    if (!is_msg(d, type::stream_state) || d.size() != 7) return std::nullopt;
    return StreamState{d[4] == 1, d[5], d[6] == 1};
}

std::optional<VideoStats> parse_video_stats(View d) {
    if (!is_msg(d, type::video_stats) || d.size() != 20) return std::nullopt;
    return VideoStats{rd32(d, 4), rd32(d, 8), rdf32(d, 12), rdf32(d, 16)};
}

std::optional<SoundStats> parse_sound_stats(View d) {
    if (!is_msg(d, type::sound_stats) || d.size() != 46) return std::nullopt;
    SoundStats s;
    s.blocks = rd32(d, 4);
    s.mean_interval_ms = rdf32(d, 8);
    s.max_interval_ms = rdf32(d, 12);
    s.max_process_us = rdf32(d, 16);
    s.frames_sent = rd32(d, 20);
    s.frames_failed = rd32(d, 24);
    s.rate = rd32(d, 28);
    s.channels = rd16(d, 32);
    for (std::size_t i = 0; i < 3; ++i) s.periods[i] = rdf32(d, 34 + 4 * i);
    return s;
}

std::optional<MediaState> parse_media_state(View d) {
    if (!is_msg(d, type::media_state) || d.size() < 22) return std::nullopt;
    MediaState m;
    m.sequence = rd32(d, 4);
    m.playback = d[8];
    m.controls = d[9];
    m.position = rd32(d, 10);
    m.duration = rd32(d, 14);
    m.art_id = rd32(d, 18);
    std::size_t at = 22;
    for (std::string* s : {&m.app, &m.title, &m.artist, &m.album}) {
        auto v = short_str(d, at);
        if (!v) return std::nullopt;
        *s = *v;
    }
    if (at + 2 != d.size()) return std::nullopt;
    m.shuffle = d[at];
    m.repeat = d[at + 1];
    return m;
}

std::optional<AlbumArt> parse_album_art(View d) {
    if (!is_msg(d, type::album_art) || d.size() < 16) return std::nullopt;
    return AlbumArt{rd32(d, 4), rd32(d, 8), rd32(d, 12), Bytes(d.begin() + 16, d.end())};
}

void put_str(Bytes& b, std::string_view text) {
    std::size_t n = text.size() < 4000 ? text.size() : 4000;
    // Never split a character: back off while the cut lands on a continuation byte.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    le16(b, static_cast<std::uint16_t>(n));
    b.insert(b.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

std::optional<std::string> take_str(View p, std::size_t& at) {
    if (at + 2 > p.size()) return std::nullopt;
    const std::size_t n = rd16(p, at);
    if (at + 2 + n > p.size()) return std::nullopt;
    std::string s(reinterpret_cast<const char*>(p.data() + at + 2), n);
    at += 2 + n;
    return s;
}

std::vector<Bytes> fragments(std::uint32_t id, std::string_view text) {
    std::vector<Bytes> out;
    for (std::size_t off = 0; off < text.size(); off += 1000) {
        Bytes f;
        le32(f, id);
        le32(f, static_cast<std::uint32_t>(text.size()));
        le32(f, static_cast<std::uint32_t>(off));
        const std::size_t n = text.size() - off < 1000 ? text.size() - off : 1000;
        f.insert(f.end(), text.begin() + static_cast<std::ptrdiff_t>(off),
                 text.begin() + static_cast<std::ptrdiff_t>(off + n));
        out.push_back(std::move(f));
    }
    return out;
}

std::optional<std::string> Reassembly::feed(View f) {
    if (f.size() < 12) return std::nullopt;
    const std::uint32_t fid = rd32(f, 0), ftotal = rd32(f, 4), off = rd32(f, 8);
    const std::size_t n = f.size() - 12;
    if (ftotal == 0 || ftotal > (1u << 20) || off > ftotal || n > ftotal - off) return std::nullopt;
    if (fid != id || ftotal != total) {
        id = fid;
        total = ftotal;
        text.assign(total, 0);
        have.assign((total + 999) / 1000, false);
    }
    std::memcpy(text.data() + off, f.data() + 12, n);
    if (off / 1000 < have.size()) have[off / 1000] = true;
    for (bool h : have)
        if (!h) return std::nullopt;
    return std::string(text.begin(), text.end());
}

}  // namespace peer
