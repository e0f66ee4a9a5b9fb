#include "link/protocol.hpp"

#include "phone_wire.hpp"

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <string>

namespace proto = torvi::protocol;
using proto::Bytes;
using proto::PacketType;

namespace {

Bytes dgram(std::initializer_list<int> bytes) {
    Bytes b;
    for (int v : bytes) b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

Bytes padded(Bytes b, std::size_t len) {
    b.resize(len, 0);
    return b;
}

}  // namespace

TEST(Header, WrittenAsKQ9AndType) {
    EXPECT_EQ(proto::header(PacketType::Sealed), dgram({0x4B, 0x51, 0x09, 0x1A}));
    EXPECT_EQ(proto::packet_table().size(), 31u);
    for (std::uint8_t t = 1; t <= 31; ++t) EXPECT_EQ(static_cast<int>(proto::packet_info(t)->type), t);
    EXPECT_EQ(proto::packet_info(0), nullptr);
    EXPECT_EQ(proto::packet_info(32), nullptr);
}

TEST(Header, PcAcceptsOnlyItsOwnTypesAtTheirMinimumLength) {
    struct Case {
        const char* what;
        Bytes d;
        std::optional<PacketType> want;
    } cases[] = {
        {"3 bytes", dgram({0x4B, 0x51, 0x09}), std::nullopt},
        {"version 8", dgram({0x4B, 0x51, 0x08, 0x01}), std::nullopt},
        {"version 10", dgram({0x4B, 0x51, 0x0A, 0x01}), std::nullopt},
        {"wrong letters", dgram({0x4B, 0x52, 0x09, 0x01}), std::nullopt},
        {"type 0", dgram({0x4B, 0x51, 0x09, 0x00}), std::nullopt},
        {"type 32", dgram({0x4B, 0x51, 0x09, 0x20}), std::nullopt},
        {"PC->phone HelloReply", padded(dgram({0x4B, 0x51, 0x09, 0x02}), 60), std::nullopt},
        {"PC->phone StreamState", padded(dgram({0x4B, 0x51, 0x09, 0x1F}), 7), std::nullopt},
        {"Discover", dgram({0x4B, 0x51, 0x09, 0x01}), PacketType::Discover},
        {"Ping 15", padded(dgram({0x4B, 0x51, 0x09, 0x05}), 15), std::nullopt},
        {"Ping 16", padded(dgram({0x4B, 0x51, 0x09, 0x05}), 16), PacketType::Ping},
        {"AudioConfig 13", padded(dgram({0x4B, 0x51, 0x09, 0x03}), 13), std::nullopt},
        {"MixerSet 10", padded(dgram({0x4B, 0x51, 0x09, 0x0F}), 10), PacketType::MixerSet},
        {"Sealed header only", dgram({0x4B, 0x51, 0x09, 0x1A}), PacketType::Sealed},
        {"Bye", dgram({0x4B, 0x51, 0x09, 0x07}), PacketType::Bye},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(proto::accepted_type(c.d), c.want);
    }
}

TEST(ShortString, CutsOnACharacterBoundary) {
    // 63 ASCII bytes then "é" (2 bytes): 65 bytes whose 64th and 65th form one character.
    const std::string text = std::string(63, 'a') + "\xC3\xA9";
    Bytes b;
    proto::write_short_str(b, text, 64);
    EXPECT_EQ(b[0], 63);
    EXPECT_EQ(b.size(), 64u);

    b.clear();
    proto::write_short_str(b, "", 64);
    EXPECT_EQ(b, dgram({0}));
}

TEST(HelloReply, CarriesIdTokenAndNameCutTo64) {
    std::array<std::uint8_t, 16> id{}, token{};
    id.fill(0x11);
    token.fill(0x22);
    const Bytes b = proto::build_hello_reply(true, id, token, std::string(70, 'x'));
    EXPECT_EQ(b.size(), 39u + 64u);
    const auto r = peer::parse_hello_reply(b);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->require_pairing);
    EXPECT_EQ(r->pc_id, id);
    EXPECT_EQ(r->token, token);
    EXPECT_EQ(r->pc_name, std::string(64, 'x'));
}

TEST(AudioConfig, ClampsEveryField) {
    struct Case {
        std::uint8_t codec, units;
        std::uint32_t bitrate;
        std::uint8_t complexity, mode;
        std::uint8_t want_units;
        std::uint32_t want_bitrate;
        std::uint8_t want_complexity, want_mode;
    } cases[] = {
        {0, 3, 128000, 5, 0, 2, 128000, 5, 0},  {0, 16, 128000, 5, 0, 2, 128000, 5, 0},
        {0, 0, 128000, 5, 0, 2, 128000, 5, 0},  {1, 8, 128000, 5, 0, 2, 128000, 5, 0},
        {1, 1, 128000, 5, 0, 1, 128000, 5, 0},  {0, 8, 128000, 5, 0, 8, 128000, 5, 0},
        {0, 4, 0, 255, 0xFF, 4, 32000, 10, 3},  {0, 1, 31999, 10, 2, 1, 32000, 10, 2},
        {0, 2, 600000, 11, 4, 2, 510000, 10, 0}, {0, 2, 510000, 0, 1, 2, 510000, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "units " << int(c.units) << " bitrate " << c.bitrate);
        peer::AudioRequest r{.tag = 0xBEEF, .codec = c.codec, .frame_units = c.units, .bitrate = c.bitrate,
                             .complexity = c.complexity, .mode = c.mode, .version = std::nullopt};
        const auto cfg = proto::parse_audio_config(peer::audio_config(r));
        ASSERT_TRUE(cfg);
        EXPECT_EQ(cfg->tag, 0xBEEF);
        EXPECT_EQ(cfg->pcm, c.codec == 1);
        EXPECT_EQ(cfg->frame_units, c.want_units);
        EXPECT_EQ(cfg->bitrate, c.want_bitrate);
        EXPECT_EQ(cfg->complexity, c.want_complexity);
        EXPECT_EQ(cfg->mode, c.want_mode);
    }
}

TEST(AudioConfig, LengthAndHeaderDecideValidity) {
    const Bytes full = peer::audio_config({});
    ASSERT_EQ(full.size(), 14u);
    EXPECT_TRUE(proto::parse_audio_config(full));
    EXPECT_FALSE(proto::parse_audio_config(proto::ByteView(full).first(13)));
    Bytes wrong_type = full;
    wrong_type[3] = 0x11;
    EXPECT_FALSE(proto::parse_audio_config(wrong_type));
    Bytes wrong_version = full;
    wrong_version[2] = 8;
    EXPECT_FALSE(proto::parse_audio_config(wrong_version));
    // Version bytes (or a broken version field) never make it invalid.
    Bytes bad_version = full;
    bad_version.push_back(200);
    bad_version.push_back('2');
    EXPECT_TRUE(proto::parse_audio_config(bad_version));
}

TEST(AudioConfig, Description) {
    struct Case {
        proto::AudioConfig cfg;
        const char* want;
    } cases[] = {
        {{.bitrate = 128000, .tag = 0, .pcm = false, .frame_units = 2, .complexity = 10, .mode = 2},
         "Opus 128 kbps · 5 ms · low-delay"},
        {{.bitrate = 96500, .tag = 0, .pcm = false, .frame_units = 8, .complexity = 10, .mode = 1},
         "Opus 96 kbps · 20 ms"},
        {{.bitrate = 64000, .tag = 0, .pcm = false, .frame_units = 4, .complexity = 10, .mode = 0},
         "Opus 64 kbps · 10 ms"},
        {{.bitrate = 64000, .tag = 0, .pcm = true, .frame_units = 1, .complexity = 10, .mode = 2},
         "PCM 16-bit lossless · 2.5 ms"},
    };
    for (const auto& c : cases) EXPECT_EQ(proto::describe_audio_config(c.cfg), c.want);
}

TEST(VideoConfig, ClampsAndRoundsToMultiplesOfFour) {
    struct Case {
        std::uint16_t w, h;
        std::uint8_t fps;
        std::optional<std::uint8_t> rotation;
        std::uint16_t want_w, want_h;
        std::uint8_t want_fps, want_rotation;
    } cases[] = {
        {1, 1, 0, std::nullopt, 160, 120, 5, 0},
        {1923, 1079, 200, 7, 1920, 1076, 60, 3},
        {1283, 1080, 30, 2, 1280, 1080, 30, 2},
        {161, 121, 6, 1, 160, 120, 6, 1},
        {65535, 65535, 61, 0xFF, 1920, 1080, 60, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const auto cfg = proto::parse_video_config(peer::video_config(true, c.w, c.h, c.fps, true, c.rotation));
        ASSERT_TRUE(cfg);
        EXPECT_TRUE(cfg->enabled);
        EXPECT_TRUE(cfg->mirror);
        EXPECT_EQ(cfg->width, c.want_w);
        EXPECT_EQ(cfg->height, c.want_h);
        EXPECT_EQ(cfg->fps, c.want_fps);
        EXPECT_EQ(cfg->rotation, c.want_rotation);
    }
    Bytes short_one = peer::video_config(false, 640, 480, 30, false, std::nullopt);
    short_one.pop_back();
    EXPECT_FALSE(proto::parse_video_config(short_one));
    Bytes wrong = peer::video_config(false, 640, 480, 30, false, std::nullopt);
    wrong[3] = 0x03;
    EXPECT_FALSE(proto::parse_video_config(wrong));
}

TEST(PcHello, WithoutAndWithOffer) {
    const Bytes bare = proto::build_pc_hello(proto::hello_features, std::nullopt);
    EXPECT_EQ(bare.size(), 16u);
    EXPECT_EQ(bare.back(), 0);
    auto h = peer::parse_pc_hello(bare);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->features, 0x77u);
    EXPECT_EQ(h->server_version, "2.24.3");
    EXPECT_FALSE(h->offer);

    proto::PhoneAppOffer offer{.version_code = 2024003, .size = 123456, .sha256 = {}, .file_name = std::string(40, 'f')};
    offer.sha256.fill(0xAB);
    const Bytes with = proto::build_pc_hello(proto::hello_features_with_offer, offer);
    EXPECT_EQ(with.size(), 57u + 32u);
    h = peer::parse_pc_hello(with);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->features, 0x7Fu);
    EXPECT_TRUE(h->offer);
    EXPECT_EQ(h->version_code, 2024003u);
    EXPECT_EQ(h->size, 123456u);
    EXPECT_EQ(h->sha256, offer.sha256);
    EXPECT_EQ(h->file_name, std::string(32, 'f'));
}

TEST(MediaState, CapsStringsAndKeepsPositionWithinDuration) {
    proto::MediaRecord m;
    m.playback = 3;
    m.controls = 0x7F;
    m.position_ms = 9000;
    m.duration_ms = 5000;
    m.art_id = 42;
    m.app = std::string(100, 'a');
    m.title = std::string(300, 't');
    m.artist = "Artist";
    m.album = "";
    m.shuffle = 1;
    m.repeat = 2;
    const Bytes b = proto::build_media_state(77, m);
    EXPECT_LE(b.size(), 842u);
    const auto s = peer::parse_media_state(b);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sequence, 77u);
    EXPECT_EQ(s->playback, 3);
    EXPECT_EQ(s->controls, 0x7F);
    EXPECT_EQ(s->position, 5000u);
    EXPECT_EQ(s->duration, 5000u);
    EXPECT_EQ(s->art_id, 42u);
    EXPECT_EQ(s->app.size(), 64u);
    EXPECT_EQ(s->title.size(), 250u);
    EXPECT_EQ(s->artist, "Artist");
    EXPECT_EQ(s->album, "");
    EXPECT_EQ(s->shuffle, 1);
    EXPECT_EQ(s->repeat, 2);

    m.duration_ms = 0;  // unknown: position as given
    EXPECT_EQ(peer::parse_media_state(proto::build_media_state(1, m))->position, 9000u);
}

TEST(SoundStats, TakesOutFourCountersAndKeepsTheRunningOnes) {
    proto::PcSoundCounters s;
    s.blocks = 4;
    s.interval_sum_us = 20000;
    s.interval_max_us = 7500;
    s.process_max_us = 300;
    s.frames_sent = 1000;
    s.frames_failed = 3;
    const auto m = proto::build_sound_stats(s, 48000, 2, {10.0f, 3.0f, 2.5f});
    EXPECT_EQ(m.blocks, 4u);
    EXPECT_EQ(m.interval_max_us, 7500u);
    EXPECT_EQ(m.process_max_us, 300u);
    EXPECT_EQ(s.blocks, 0u);
    EXPECT_EQ(s.interval_sum_us, 0u);
    EXPECT_EQ(s.interval_max_us, 0u);
    EXPECT_EQ(s.process_max_us, 0u);
    EXPECT_EQ(s.frames_sent, 1000u);
    const auto p = peer::parse_sound_stats(m.bytes);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->blocks, 4u);
    EXPECT_FLOAT_EQ(p->mean_interval_ms, 5.0f);
    EXPECT_FLOAT_EQ(p->max_interval_ms, 7.5f);
    EXPECT_FLOAT_EQ(p->max_process_us, 300.0f);
    EXPECT_EQ(p->frames_sent, 1000u);
    EXPECT_EQ(p->frames_failed, 3u);
    EXPECT_EQ(p->rate, 48000u);
    EXPECT_EQ(p->channels, 2);
    EXPECT_FLOAT_EQ(p->periods[2], 2.5f);

    // No block since the last message: mean 0, not a division by zero.
    EXPECT_FLOAT_EQ(peer::parse_sound_stats(proto::build_sound_stats(s, 48000, 2, {}).bytes)->mean_interval_ms, 0.0f);
}

TEST(SmallMessages, LayoutsAsThePhoneReadsThem) {
    const Bytes chunk(1300, 0x5A);
    const auto art = peer::parse_album_art(proto::build_album_art(9, 5000, 2, chunk));
    ASSERT_TRUE(art);
    EXPECT_EQ(art->art_id, 9u);
    EXPECT_EQ(art->total, 5000u);
    EXPECT_EQ(art->offset, 2600u);
    EXPECT_EQ(art->chunk, chunk);

    const auto st = peer::parse_stream_state(proto::build_stream_state(true, true, 5));
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->streaming);
    EXPECT_TRUE(st->control_seen);
    EXPECT_EQ(st->control_value, 5);

    const auto vs = peer::parse_video_stats(proto::build_video_stats(30, 2, 4.5f, 29.97f));
    ASSERT_TRUE(vs);
    EXPECT_EQ(vs->frames, 30u);
    EXPECT_EQ(vs->drops, 2u);
    EXPECT_FLOAT_EQ(vs->decode_ms, 4.5f);
    EXPECT_FLOAT_EQ(vs->fps, 29.97f);

    EXPECT_EQ(proto::build_id_u64(0x01020304, 0x1122334455667788ull),
              dgram({4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
}

// ---- Fragments -------------------------------------------------------------------

TEST(Fragments, SplitIntoThousandByteChunks) {
    EXPECT_TRUE(proto::split_fragments(1, "").empty());
    EXPECT_EQ(proto::split_fragments(1, std::string(1000, 'a')).size(), 1u);
    const auto two = proto::split_fragments(7, std::string(1001, 'a'));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].size(), 12u + 1000u);
    EXPECT_EQ(two[1].size(), 13u);
    EXPECT_EQ(peer::rd32(two[1], 0), 7u);
    EXPECT_EQ(peer::rd32(two[1], 4), 1001u);
    EXPECT_EQ(peer::rd32(two[1], 8), 1000u);
    // The phone's reassembly reads the PC's fragments.
    peer::Reassembly r;
    std::optional<std::string> text;
    for (const auto& f : two) text = r.feed(f);
    EXPECT_EQ(text, std::string(1001, 'a'));
}

namespace {

std::string sample_text(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
    return s;
}

Bytes raw_fragment(std::uint32_t id, std::uint32_t total, std::uint32_t offset, std::size_t chunk_len) {
    Bytes f;
    peer::le32(f, id);
    peer::le32(f, total);
    peer::le32(f, offset);
    f.resize(12 + chunk_len, 'z');
    return f;
}

}  // namespace

TEST(Fragments, ReassemblyInAnyOrderAndWithRepeats) {
    const std::string text = sample_text(3500);
    auto frags = peer::fragments(5, text);
    ASSERT_EQ(frags.size(), 4u);

    struct Case {
        const char* what;
        std::vector<std::size_t> order;
        std::size_t completes_at;  // index in order after which the text is whole
    } cases[] = {
        {"in order", {0, 1, 2, 3}, 3},
        {"reverse", {3, 2, 1, 0}, 3},
        {"duplicates before completion", {0, 0, 2, 2, 1, 3}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        proto::FragmentAssembly st;
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            const auto out = proto::reassemble_fragment(st, frags[c.order[i]]);
            if (i < c.completes_at)
                EXPECT_FALSE(out) << "step " << i;
            else
                EXPECT_EQ(out, text);
        }
        // A repeat after completion gives the text again.
        EXPECT_EQ(proto::reassemble_fragment(st, frags[1]), text);
    }
}

TEST(Fragments, InvalidFragmentsLeaveTheStateAlone) {
    proto::FragmentAssembly st;
    const auto first = peer::fragments(9, sample_text(2500));
    ASSERT_FALSE(proto::reassemble_fragment(st, first[0]));

    struct Case {
        const char* what;
        Bytes f;
    } cases[] = {
        {"11 bytes", Bytes(11, 0)},
        {"total 0", raw_fragment(9, 0, 0, 0)},
        {"total 1,048,577", raw_fragment(9, 1048577, 0, 10)},
        {"chunk past total", raw_fragment(9, 2500, 2000, 501)},
        {"offset wraps u32", raw_fragment(9, 2500, 0xFFFFFFF0u, 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(proto::reassemble_fragment(st, c.f));
        EXPECT_EQ(st.message_id, 9u);
        EXPECT_EQ(st.total, 2500u);
        EXPECT_EQ(st.received_count, 1u);
    }
    EXPECT_FALSE(proto::reassemble_fragment(st, first[1]));
    EXPECT_EQ(proto::reassemble_fragment(st, first[2]), sample_text(2500));
}

TEST(Fragments, LargestTextAndInterleavedTexts) {
    const std::string big = sample_text(proto::max_fragmented_text);
    proto::FragmentAssembly st;
    std::optional<std::string> out;
    for (const auto& f : proto::split_fragments(1, big)) out = proto::reassemble_fragment(st, f);
    EXPECT_EQ(out, big);

    // Two texts interleaved keep restarting each other.
    const auto a = peer::fragments(1, sample_text(2000));
    const auto b = peer::fragments(2, sample_text(2000));
    proto::FragmentAssembly mix;
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(proto::reassemble_fragment(mix, a[static_cast<std::size_t>(i)]));
        EXPECT_FALSE(proto::reassemble_fragment(mix, b[static_cast<std::size_t>(i)]));
    }
}

TEST(Fragments, OddOffsetCountsAsItsPieceAndGapsStayZero) {
    proto::FragmentAssembly st;
    // Piece 0 covered by a short chunk, piece 1 by a chunk at offset 1500.
    Bytes p0 = raw_fragment(3, 2000, 0, 10);
    Bytes p1 = raw_fragment(3, 2000, 1500, 500);
    EXPECT_FALSE(proto::reassemble_fragment(st, p0));
    const auto out = proto::reassemble_fragment(st, p1);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 2000u);
    EXPECT_EQ(out->substr(0, 10), std::string(10, 'z'));
    EXPECT_EQ((*out)[10], '\0');
    EXPECT_EQ((*out)[1499], '\0');
    EXPECT_EQ(out->substr(1500), std::string(500, 'z'));
}

TEST(PhoneRequests, MixerSetVolumeAndMuteBytes) {
    struct Case {
        std::uint8_t volume, mute;
        std::optional<std::uint8_t> want_volume;
        std::uint8_t want_mute;
    };
    const Case cases[] = {
        {0xFF, 0xFF, std::nullopt, 2},  // both kept
        {150, 0, 100, 0},               // volume capped, unmute
        {40, 1, 40, 1},
        {40, 7, 40, 1},                 // any other non-zero mutes
    };
    for (const auto& c : cases) {
        Bytes d = proto::header(PacketType::MixerSet);
        proto::put_u32(d, 0xFFFFFFFE);
        d.push_back(c.volume);
        d.push_back(c.mute);
        const auto m = proto::parse_mixer_set(d);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->id, 0xFFFFFFFEu);
        EXPECT_EQ(m->volume, c.want_volume);
        EXPECT_EQ(m->mute, c.want_mute);
        d.pop_back();
        EXPECT_FALSE(proto::parse_mixer_set(d));
    }
}

TEST(PhoneRequests, MediaActionsOutsideOneToEightAreRefused) {
    for (int action : {0, 1, 8, 9, 255}) {
        Bytes d = proto::header(PacketType::MediaCommand);
        d.push_back(static_cast<std::uint8_t>(action));
        proto::put_u32(d, 1234);
        const auto m = proto::parse_media_command(d);
        EXPECT_EQ(m.has_value(), action >= 1 && action <= 8) << action;
        if (m) {
            EXPECT_EQ(m->value, 1234u);
        }
    }
}

TEST(PhoneRequests, PongEchoesThePingStamp) {
    Bytes d = proto::header(PacketType::Ping);
    for (std::uint8_t i = 1; i <= 8; ++i) d.push_back(i);
    proto::put_f32(d, 12.5f);
    const auto p = proto::parse_ping(d);
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p->phone_rtt, 12.5f);
    EXPECT_EQ(proto::build_pong(*p), (Bytes{0x4B, 0x51, 9, 6, 1, 2, 3, 4, 5, 6, 7, 8}));
    d.pop_back();
    EXPECT_FALSE(proto::parse_ping(d));
}
