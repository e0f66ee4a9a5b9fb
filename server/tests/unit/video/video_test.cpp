#include "video/video.hpp"

#include "support/h264_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace video = torvi::video;
namespace test = torvi::test;
using video::Bytes;

namespace {

// One fragment of a synthetic frame; payload byte = index, so joins show their order.
std::optional<Bytes> frag(video::FragmentAssembler& a, std::uint32_t id, std::uint16_t index, std::uint16_t count,
                          bool key = false) {
    const std::uint8_t payload[2] = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(index)};
    return video::add_fragment(a, id, index, count, key ? 1 : 0, payload);
}

// A whole one-fragment frame.
bool whole(video::FragmentAssembler& a, std::uint32_t id, bool key = false) {
    return frag(a, id, 0, 1, key).has_value();
}

std::size_t slots_in_use(const video::FragmentAssembler& a) {
    return static_cast<std::size_t>(std::count_if(a.slots.begin(), a.slots.end(), [](auto& s) { return s.in_use; }));
}

}  // namespace

TEST(FragmentAssembler, StartsWaitingForAKeyFrame) {
    video::FragmentAssembler a;
    EXPECT_EQ(a.slots.size(), 6u);
    EXPECT_TRUE(a.lost);
    EXPECT_TRUE(a.key_request);
    EXPECT_FALSE(a.synced);

    // A complete non-key frame first is a drop.
    EXPECT_FALSE(whole(a, 5));
    EXPECT_EQ(a.frames_dropped, 1u);
    EXPECT_TRUE(a.key_request);
    EXPECT_TRUE(whole(a, 6, true));
    EXPECT_FALSE(a.lost);
    EXPECT_FALSE(a.key_request);
    EXPECT_EQ(a.next_frame_id, 7u);
    EXPECT_EQ(a.frames_delivered, 1u);
}

TEST(FragmentAssembler, OutOfOrderAndRepeatedFragments) {
    video::FragmentAssembler a;
    EXPECT_FALSE(frag(a, 1, 2, 3, true));
    EXPECT_FALSE(frag(a, 1, 0, 3, true));
    EXPECT_FALSE(frag(a, 1, 0, 3, true));  // repeated: changes nothing
    EXPECT_EQ(a.slots[0].got, 2u);
    // A fragment claiming another count for the same frame is refused.
    EXPECT_FALSE(frag(a, 1, 1, 4, true));
    auto unit = frag(a, 1, 1, 3, true);
    ASSERT_TRUE(unit);
    EXPECT_EQ(*unit, (Bytes{1, 0, 1, 1, 1, 2}));
    EXPECT_EQ(slots_in_use(a), 0u);
    EXPECT_EQ(a.frames_dropped, 0u);
}

TEST(FragmentAssembler, BadCountsAndIndexesClaimNoSlot) {
    struct Case {
        std::uint16_t index, count;
    };
    for (const Case c : {Case{0, 1399}, Case{0, 0xFFFF}, Case{0, 0}, Case{3, 3}, Case{9, 2}}) {
        video::FragmentAssembler a;
        ASSERT_TRUE(whole(a, 10, true));
        // Six frames in flight: any slot claimed by the bad fragment would evict one.
        for (std::uint32_t id = 11; id <= 16; ++id) frag(a, id, 0, 2);
        EXPECT_FALSE(frag(a, 20, c.index, c.count)) << c.index << "/" << c.count;
        EXPECT_EQ(a.frames_dropped, 0u) << c.index << "/" << c.count;
        EXPECT_FALSE(a.lost);
        for (std::uint32_t id = 11; id <= 16; ++id) EXPECT_TRUE(frag(a, id, 1, 2)) << id;
    }
    video::FragmentAssembler a;
    EXPECT_FALSE(frag(a, 1, 1397, 1398, true));  // 1398 fragments are allowed
    EXPECT_EQ(slots_in_use(a), 1u);
}

TEST(FragmentAssembler, SeventhFrameEvictsTheOldest) {
    video::FragmentAssembler a;
    ASSERT_TRUE(whole(a, 99, true));
    for (std::uint32_t id : {102u, 100u, 105u, 101u, 103u, 104u}) frag(a, id, 0, 2);
    EXPECT_FALSE(a.key_request);
    frag(a, 106, 0, 2);
    EXPECT_EQ(a.frames_dropped, 1u);
    EXPECT_TRUE(a.lost);
    EXPECT_TRUE(a.key_request);
    // Frame 100 was the one given up; its slot (the second) now holds 106.
    EXPECT_EQ(a.slots[1].frame_id, 106u);
    EXPECT_EQ(a.slots[1].got, 1u);
    for (const auto& s : a.slots) EXPECT_NE(s.frame_id, 100u);
}

TEST(FragmentAssembler, CompletingANewerFrameGivesUpOlderOnes) {
    video::FragmentAssembler a;
    ASSERT_TRUE(whole(a, 8, true));
    frag(a, 9, 0, 2);
    EXPECT_FALSE(frag(a, 10, 0, 1));  // 9 abandoned (1), 10 refused after the loss (2)
    EXPECT_EQ(a.frames_dropped, 2u);
    EXPECT_EQ(slots_in_use(a), 0u);
    EXPECT_TRUE(a.key_request);

    video::FragmentAssembler b;
    ASSERT_TRUE(whole(b, 8, true));
    frag(b, 9, 0, 2);
    EXPECT_TRUE(frag(b, 10, 0, 1, true));  // a key frame is delivered all the same
    EXPECT_EQ(b.frames_dropped, 1u);
    EXPECT_FALSE(b.lost);
}

TEST(FragmentAssembler, LateFragmentsAreIgnoredWithoutCounting) {
    video::FragmentAssembler a;
    ASSERT_TRUE(whole(a, 10, true));
    EXPECT_FALSE(frag(a, 10, 0, 1, true));
    EXPECT_FALSE(frag(a, 9, 0, 1, true));
    EXPECT_FALSE(frag(a, 11u - 300u, 0, 1, true));  // 300 behind the expected 11: still late
    EXPECT_EQ(a.frames_dropped, 0u);
    EXPECT_EQ(a.frames_delivered, 1u);
    EXPECT_EQ(slots_in_use(a), 0u);
}

TEST(FragmentAssembler, LossThenKeyFrameResynchronises) {
    video::FragmentAssembler a;
    ASSERT_TRUE(whole(a, 10, true));
    EXPECT_TRUE(whole(a, 11));
    frag(a, 12, 0, 2);  // 12 never completes
    EXPECT_FALSE(whole(a, 13));
    EXPECT_EQ(a.frames_dropped, 2u);
    EXPECT_TRUE(a.key_request);
    EXPECT_FALSE(whole(a, 14));  // in sequence but still refused
    EXPECT_EQ(a.frames_dropped, 3u);
    EXPECT_TRUE(whole(a, 15, true));
    EXPECT_FALSE(a.lost);
    EXPECT_FALSE(a.key_request);
    EXPECT_TRUE(whole(a, 16));
    EXPECT_EQ(a.frames_delivered, 4u);
}

TEST(FragmentAssembler, FrameIdsWrapAround) {
    video::FragmentAssembler a;
    ASSERT_TRUE(whole(a, 0xFFFFFFFEu, true));
    EXPECT_TRUE(whole(a, 0xFFFFFFFFu));
    EXPECT_TRUE(whole(a, 0));
    EXPECT_TRUE(whole(a, 1));
    EXPECT_FALSE(whole(a, 0xFFFFFFFFu));  // late, from before the wrap
    EXPECT_EQ(a.frames_dropped, 0u);


    // Eviction picks the oldest across the wrap too, not the smallest number.
    video::FragmentAssembler b;
    ASSERT_TRUE(whole(b, 0xFFFFFFFAu, true));
    for (std::uint32_t id : {0u, 0xFFFFFFFBu, 0xFFFFFFFCu, 0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu}) frag(b, id, 0, 2);
    frag(b, 1, 0, 2);
    EXPECT_EQ(b.slots[0].frame_id, 0u);
    EXPECT_EQ(b.slots[1].frame_id, 1u);
}

TEST(FragmentAssembler, RestartedFrameIdsStartANewStream) {
    video::FragmentAssembler a;
    ASSERT_TRUE(whole(a, 5000, true));
    frag(a, 5001, 0, 2);
    // The phone starts again from 4700 (301 behind): its first key frame shows at once.
    EXPECT_TRUE(frag(a, 4700, 0, 1, true));
    EXPECT_EQ(a.next_frame_id, 4701u);
    EXPECT_EQ(slots_in_use(a), 0u);
    EXPECT_TRUE(whole(a, 4701));
    EXPECT_EQ(a.frames_dropped, 0u);

    // A restart that begins with a non-key frame waits for a key frame.
    video::FragmentAssembler b;
    ASSERT_TRUE(whole(b, 5000, true));
    EXPECT_FALSE(whole(b, 3));
    EXPECT_TRUE(b.key_request);
    EXPECT_TRUE(b.lost);
    EXPECT_FALSE(whole(b, 4));
    EXPECT_TRUE(whole(b, 5, true));
    EXPECT_TRUE(whole(b, 6));
}

TEST(FragmentAssembler, DatagramFieldsAndFilter) {
    video::FragmentAssembler a;
    auto d = test::fragment(0x01020304, Bytes{7, 8, 9}, true, 2);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_FALSE(video::add_datagram(a, d[1]));
    auto unit = video::add_datagram(a, d[0]);
    ASSERT_TRUE(unit);
    EXPECT_EQ(*unit, (Bytes{7, 8, 9}));
    EXPECT_EQ(a.next_frame_id, 0x01020305u);

    video::FragmentAssembler b;
    auto other = test::fragment(1, Bytes{1}, true);
    other[0][3] = 0x12;
    EXPECT_FALSE(video::add_datagram(b, other[0]));
    auto header_only = test::fragment(1, Bytes{}, true);
    EXPECT_EQ(header_only[0].size(), 13u);
    EXPECT_FALSE(video::add_datagram(b, header_only[0]));
    EXPECT_EQ(slots_in_use(b), 0u);
}

TEST(VideoPixels, LimitedRangeBt709) {
    struct Case {
        int y, u, v;
        std::uint8_t b, g, r;
    };
    const Case cases[] = {
        {16, 128, 128, 0, 0, 0},       // black
        {235, 128, 128, 255, 255, 255},  // white
        {0, 128, 128, 0, 0, 0},        // below black clamps
        {255, 128, 128, 255, 255, 255},  // above white clamps
        {16, 128, 240, 0, 0, 201},     // red-ish: R = (4768 + 110160 - 63392) >> 8
        {126, 240, 128, 255, 104, 128},
    };
    for (const auto& c : cases) {
        const auto px = video::yuv_to_bgr(c.y, c.u, c.v);
        EXPECT_EQ(px.b, c.b) << c.y << "," << c.u << "," << c.v;
        EXPECT_EQ(px.g, c.g) << c.y << "," << c.u << "," << c.v;
        EXPECT_EQ(px.r, c.r) << c.y << "," << c.u << "," << c.v;
    }
}

// The encoder's 1280 × 720 stream through the network's troubles and back.
TEST(VideoStream, FragmentsDecodeToTheEncodedPictures) {
    constexpr int w = 1280, h = 720, n = 14;
    const int keys[] = {7};
    const auto frames = test::encode_stream(w, h, n, keys);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(n)) << "OpenH264's encoder did not start";
    ASSERT_TRUE(frames[0].key);
    ASSERT_TRUE(frames[7].key);

    auto dec = video::create_decoder();
    ASSERT_TRUE(dec) << dec.error();
    video::FragmentAssembler a;

    // Ids run across the 32-bit wrap; frame 3 loses a fragment, so 3..6 are
    // dropped (3 abandoned, 4 out of sequence, 5 and 6 refused) until key frame 7.
    const std::uint32_t first_id = 0xFFFFFFFDu;
    std::mt19937 rng(7);
    std::vector<std::vector<Bytes>> per_frame;
    for (int t = 0; t < n; ++t) {
        auto d = test::fragment(first_id + static_cast<std::uint32_t>(t), frames[t].au, frames[t].key, 700);
        std::vector<Bytes> list(d.begin(), d.end());
        std::shuffle(list.begin(), list.end(), rng);
        list.push_back(list.front());  // a duplicate, after the frame completed
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(list.size() / 2), list[0]);  // one inside
        if (t == 3) list.erase(std::remove(list.begin(), list.end(), list[1]), list.end());
        per_frame.push_back(std::move(list));
    }
    // The first fragment of each next frame arrives in the middle of this one.
    std::vector<Bytes> wire;
    for (int t = 0; t < n; ++t) {
        std::vector<Bytes> part(per_frame[t].begin() + (t > 0 ? 1 : 0), per_frame[t].end());
        if (t + 1 < n) part.insert(part.begin() + static_cast<std::ptrdiff_t>(part.size() / 2), per_frame[t + 1][0]);
        wire.insert(wire.end(), part.begin(), part.end());
    }

    std::vector<int> shown;
    int requests_raised = 0;
    bool had_request = a.key_request;
    for (const auto& d : wire) {
        auto unit = video::add_datagram(a, d);
        if (a.key_request && !had_request) ++requests_raised;
        had_request = a.key_request;
        if (!unit) continue;
        auto pic = dec->decode(*unit);
        ASSERT_TRUE(pic) << "decode failed with status " << pic.error();
        ASSERT_TRUE(pic->has_value());
        const auto& p = **pic;
        ASSERT_EQ(p.width, w);
        ASSERT_EQ(p.height, h);
        // Which source picture this is: the delivered frames in order.
        const int t = shown.empty() ? 0 : shown.back() + 1 == 3 ? 7 : shown.back() + 1;
        EXPECT_GE(test::psnr(p.y, p.y_stride, frames[t].i420.data(), w, w, h), 30.0) << "frame " << t;
        const std::uint8_t* src_u = frames[t].i420.data() + w * h;
        EXPECT_GE(test::psnr(p.u, p.c_stride, src_u, w / 2, w / 2, h / 2), 30.0) << "frame " << t;
        shown.push_back(t);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(a.frames_delivered, 10u);
    EXPECT_EQ(a.frames_dropped, 4u);
    EXPECT_EQ(requests_raised, 1);
    EXPECT_FALSE(a.key_request);
    EXPECT_FALSE(a.lost);
}

TEST(VideoStream, GarbageIsAFailureNotAPicture) {
    auto dec = video::create_decoder();
    ASSERT_TRUE(dec) << dec.error();
    const Bytes junk = {0, 0, 0, 1, 0x65, 0xFF, 0x00, 0x13, 0x77};
    auto r = dec->decode(junk);
    EXPECT_TRUE(!r || !r->has_value());
}

namespace {

// A sequence parameter set: profile, picture size in macroblocks, reference
// frames; high profiles with a scaling matrix, so the fields after it move.
// Long lists carry all eight matrices with the widest steps, which puts the
// size hundreds of bytes in.
Bytes sps(std::uint8_t profile, std::uint32_t width_mbs, std::uint32_t height_mbs, std::uint32_t refs,
          bool field_pairs = false, bool long_lists = false) {
    std::vector<bool> bits;
    const auto put = [&](std::uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
    };
    const auto ue = [&](std::uint32_t v) {
        const std::uint64_t x = std::uint64_t{v} + 1;
        int n = 0;
        while ((x >> n) > 1) ++n;
        put(0, n);
        for (int i = n; i >= 0; --i) bits.push_back((x >> i) & 1);
    };
    put(profile, 8);
    put(0, 8);
    put(52, 8);
    ue(0);
    if (profile == 100) {
        ue(1);      // 4:2:0
        ue(0);      // 8-bit luma
        ue(0);      // 8-bit chroma
        put(0, 1);  // no lossless bypass
        put(1, 1);  // scaling matrices
        for (int i = 0; i < 8; ++i) {
            if (long_lists) {
                put(1, 1);
                for (int j = 0; j < (i < 6 ? 16 : 64); ++j) ue(j % 2 ? 254 : 253);  // se(+127), se(-127), ...
                continue;
            }
            put(i == 0, 1);
            if (i == 0)
                for (int j = 0; j < 16; ++j) ue(j == 0 ? 10 : 0);  // se(+5), then unchanged
        }
    }
    ue(0);  // log2 of the largest frame number, less 4
    ue(2);  // picture order type
    ue(refs);
    put(0, 1);
    ue(width_mbs - 1);
    ue(height_mbs - 1);
    put(field_pairs ? 0 : 1, 1);
    if (field_pairs) put(0, 1);
    put(1, 1);  // direct 8x8 inference
    put(0, 2);  // no cropping, no VUI
    put(1, 1);  // stop bit
    while (bits.size() % 8) bits.push_back(false);
    Bytes out = {0, 0, 0, 1, 0x67};
    int zeros = 0;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        std::uint8_t byte = 0;
        for (int k = 0; k < 8; ++k) byte = static_cast<std::uint8_t>(byte << 1 | bits[i + static_cast<std::size_t>(k)]);
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
    }
    return out;
}

}  // namespace

// A sequence the decoder would allocate hundreds of megabytes for is never
// given to it; real ones, up to 4096 × 2304, are.
TEST(VideoStream, SequencesBeyondARealPictureAreRefused) {
    Bytes cut = sps(66, 4096, 4096, 1);
    cut.resize(8);
    const Bytes long_small = sps(100, 120, 68, 4, false, true);
    ASSERT_GT(long_small.size(), 400u) << "the size must lie past the first few hundred bytes";
    Bytes long_cut = long_small;
    long_cut.resize(long_cut.size() - 5);
    const struct {
        const char* what;
        Bytes au;
        bool fits;
    } cases[] = {
        {"1080p, four references", sps(66, 120, 68, 4), true},
        {"portrait 4K screen", sps(100, 135, 240, 1), true},
        {"4096 x 2304, five references", sps(66, 256, 144, 5), true},
        {"4096 x 2304, six references", sps(66, 256, 144, 6), false},
        {"4096 x 4096", sps(100, 256, 256, 1), false},
        {"wider than 4096", sps(66, 257, 16, 1), false},
        {"field pairs twice as tall", sps(66, 256, 100, 1, true), false},
        {"the largest the syntax allows", sps(66, 65535, 65535, 16), false},
        {"cut short", cut, false},
        {"long scaling lists, 1080p, four references", long_small, true},
        {"long scaling lists, 4096 x 4096", sps(100, 256, 256, 1, false, true), false},
        {"long scaling lists, 1024 x 1024 macroblocks, 16 references", sps(100, 1024, 1024, 16, false, true), false},
        {"long scaling lists cut before the size", long_cut, false},
        {"long scaling lists cut inside them", Bytes(long_small.begin(), long_small.begin() + 100), false},
    };
    for (const auto& c : cases) EXPECT_EQ(video::sequence_fits(c.au), c.fits) << c.what;

    // Behind other NAL units of the access unit, too.
    Bytes au = {0, 0, 1, 0x09, 0xF0};
    const Bytes big = sps(100, 512, 512, 1);
    au.insert(au.end(), big.begin(), big.end());
    EXPECT_FALSE(video::sequence_fits(au));

    auto dec = video::create_decoder();
    ASSERT_TRUE(dec) << dec.error();
    const auto r = dec->decode(au);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), video::picture_too_large);
    // A stream from the encoder still decodes afterwards.
    const int keys[] = {0};
    const auto stream = test::encode_stream(320, 240, 2, keys);
    EXPECT_TRUE(video::sequence_fits(stream[0].au));
    bool picture = false;
    for (const auto& f : stream)
        if (auto got = dec->decode(f.au); got && *got) picture = true;
    EXPECT_TRUE(picture);
}

// Units a fuzzer sent one decoder in turn: a small stream, then high-profile
// sequences of a few macroblocks with broken slices between. The library
// crashed on the last unless each new sequence had a decoder of its own.
TEST(VideoStream, ANewSequenceStartsOnAFreshDecoder) {
    const char* units[] = {
         "0000000167420034da0507e40000000168ce3880000000016588840033",
         "057101ffffffffffff84ffffffffffffffffffffb6000001658884ffff1affffffffffffefffffff67e4",
         "0000000167640034ad80fe01fe03f807f80fe01fe03f807f80fe01fef907f01c1fe03f807fc07f00ffffffffffffffffffff"
         "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
         "ffffffffffffffffff01fc03fc07f00ff01fc0010000000000012c3fc07f00ff01fc03fc07f00ff01fc03fe03f807f80fe01"
         "fe03f8f90d0fe0161f3f807f80fe01ffffffff01",
         "057101ffffffffffb6000001658884fffffffffffffffff7efffffffffb6000001658884ffffffffff67e4",
         "0000000167640034ad80fe01fe03f807f80fe01fe03f807f80fe01fe03f807f80fe01fe03f807fc07f00ff01fc03fc07f00f"
         "f01fc03fc07f00c03fe03f807f80fe01fe03f8071fe03f807f80fe01fe03f89d9d9d9d9d9d9d9d00ff01fc",
         "0000000167640034ad80fe01fe03f807f80fe01fe03f807f80fe01fe03f807f80ffdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfd"
         "fdfdfdfdfdfdfdfdfdfdfdfdfdf807f80ffdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfd"
         "fdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfd"
         "e01fe03f807f000000c07f00ff01fc03016764",
    };
    const auto bytes = [](std::string_view hex) {
        Bytes b;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            b.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
        return b;
    };
    auto dec = video::create_decoder();
    ASSERT_TRUE(dec) << dec.error();
    for (const char* u : units) (void)dec->decode(bytes(u));

    // A real change of picture, as a phone turned on its side gives, still
    // decodes at once on the same decoder, and back.
    const int keys[] = {0};
    for (const auto& [w, h] : {std::pair{320, 240}, {240, 320}, {320, 240}}) {
        bool picture = false;
        for (const auto& f : test::encode_stream(w, h, 2, keys)) {
            const auto got = dec->decode(f.au);
            ASSERT_TRUE(got) << "status " << got.error();
            if (*got) {
                EXPECT_EQ((*got)->width, w);
                EXPECT_EQ((*got)->height, h);
                picture = true;
            }
        }
        EXPECT_TRUE(picture) << w << " x " << h;
    }
}

TEST(VideoPixels, WholePictureConversion) {
    // 3 × 2 picture: odd width, chroma shared by 2 × 2 blocks.
    const std::uint8_t y[] = {16, 235, 126, 16, 235, 126};
    const std::uint8_t u[] = {128, 240};
    const std::uint8_t v[] = {128, 128};
    video::Picture p{3, 2, y, u, v, 3, 2};
    std::uint8_t bgr[2 * 10] = {};
    video::i420_to_bgr(p, bgr, 10);
    const std::uint8_t row[9] = {0, 0, 0, 255, 255, 255, 255, 104, 128};
    EXPECT_TRUE(std::equal(row, row + 9, bgr));
    EXPECT_TRUE(std::equal(row, row + 9, bgr + 10));
    EXPECT_EQ(bgr[9], 0);  // the row's padding is left alone

    std::uint8_t bgra[2 * 12] = {};
    video::i420_to_bgra(p, bgra, 12);
    EXPECT_EQ(bgra[3], 255);
    EXPECT_EQ(bgra[8], 255);
    EXPECT_EQ(bgra[12 + 9], 104);
}

// The converters against the formula for every combination of Y, U and V:
// each 2 × 2 block has its own U and V, and 64 passes give its four pixels every Y.
TEST(VideoPixels, EverySampleValueMatchesTheFormula) {
    constexpr int w = 512, h = 512;
    std::vector<std::uint8_t> y(w * h), u(w / 2 * h / 2), v(w / 2 * h / 2), out(static_cast<std::size_t>(w) * h * 3);
    for (int r = 0; r < h / 2; ++r)
        for (int c = 0; c < w / 2; ++c) {
            u[r * (w / 2) + c] = static_cast<std::uint8_t>(c);
            v[r * (w / 2) + c] = static_cast<std::uint8_t>(r);
        }
    int mismatches = 0;
    for (int pass = 0; pass < 64; ++pass) {
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) y[r * w + x] = static_cast<std::uint8_t>(4 * pass + (r % 2) * 2 + x % 2);
        const video::Picture p{w, h, y.data(), u.data(), v.data(), w, w / 2};
        video::i420_to_bgr(p, out.data(), w * 3);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                const auto want = video::yuv_to_bgr(y[r * w + x], x / 2, r / 2);
                const std::uint8_t* got = &out[(static_cast<std::size_t>(r) * w + x) * 3];
                mismatches += got[0] != want.b || got[1] != want.g || got[2] != want.r;
            }
    }
    EXPECT_EQ(mismatches, 0);
}

// Random pictures of many widths through every converter, against the
// formula pixel by pixel: the rows' tails, odd widths, padded strides and
// mirrored rows are where a vector path and the formula can part.
TEST(VideoPixels, RandomPicturesMatchTheFormula) {
    struct Case {
        int w, h;
    };
    const Case cases[] = {{1, 1}, {15, 3}, {16, 2}, {17, 3}, {18, 2}, {19, 5}, {33, 4}, {34, 3}, {35, 2}, {64, 2}, {1081, 3}};
    std::mt19937 rng(11);
    auto noise = [&](std::vector<std::uint8_t>& p) {
        for (auto& b : p) b = static_cast<std::uint8_t>(rng());
    };
    for (const Case& c : cases) {
        const int ys = c.w + 5, cs = (c.w + 1) / 2 + 3;  // padded rows
        std::vector<std::uint8_t> y(static_cast<std::size_t>(ys) * c.h), u(static_cast<std::size_t>(cs) * ((c.h + 1) / 2)),
            v(u.size());
        noise(y), noise(u), noise(v);
        const video::Picture p{c.w, c.h, y.data(), u.data(), v.data(), ys, cs};
        auto want = [&](int x, int r) {
            const std::size_t ci = static_cast<std::size_t>(r / 2) * cs + x / 2;
            return video::yuv_to_bgr(y[static_cast<std::size_t>(r) * ys + x], u[ci], v[ci]);
        };
        int bad_bgr = 0, bad_bgra = 0, bad_rows = 0, bad_compose = 0;
        std::vector<std::uint8_t> bgr(static_cast<std::size_t>(c.w) * 3 * c.h), bgra(static_cast<std::size_t>(c.w) * 4 * c.h),
            band(bgra.size());
        video::i420_to_bgr(p, bgr.data(), static_cast<std::size_t>(c.w) * 3);
        video::i420_to_bgra(p, bgra.data(), static_cast<std::size_t>(c.w) * 4);
        const int first = c.h / 2;
        video::i420_rows_to_bgra(p, first, c.h - first, band.data(), static_cast<std::size_t>(c.w) * 4);
        for (int r = 0; r < c.h; ++r)
            for (int x = 0; x < c.w; ++x) {
                const auto k = want(x, r);
                const std::uint8_t* a = &bgr[(static_cast<std::size_t>(r) * c.w + x) * 3];
                const std::uint8_t* b = &bgra[(static_cast<std::size_t>(r) * c.w + x) * 4];
                bad_bgr += a[0] != k.b || a[1] != k.g || a[2] != k.r;
                bad_bgra += b[0] != k.b || b[1] != k.g || b[2] != k.r || b[3] != 255;
                if (r >= first) {
                    const std::uint8_t* d = &band[(static_cast<std::size_t>(r - first) * c.w + x) * 4];
                    bad_rows += d[0] != k.b || d[1] != k.g || d[2] != k.r || d[3] != 255;
                }
            }
        for (const bool mirror : {false, true}) {
            // The camera the picture's size: whole rows, mirrored or not.
            video::CameraPicture cam{static_cast<std::uint32_t>(c.w), static_cast<std::uint32_t>(c.h),
                                     std::vector<std::uint8_t>(static_cast<std::size_t>(c.w) * c.h * 3, 0xAA)};
            video::compose_camera_picture(p, 0, mirror, cam);
            for (int r = 0; r < c.h; ++r)
                for (int x = 0; x < c.w; ++x) {
                    const auto k = want(mirror ? c.w - 1 - x : x, r);
                    const std::uint8_t* a = &cam.bgr[(static_cast<std::size_t>(r) * c.w + x) * 3];
                    bad_compose += a[0] != k.b || a[1] != k.g || a[2] != k.r;
                }
        }
        EXPECT_EQ(bad_bgr, 0) << c.w << " x " << c.h;
        EXPECT_EQ(bad_bgra, 0) << c.w << " x " << c.h;
        EXPECT_EQ(bad_rows, 0) << c.w << " x " << c.h;
        EXPECT_EQ(bad_compose, 0) << c.w << " x " << c.h;
    }
}
