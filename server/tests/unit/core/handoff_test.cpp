// What the core hands its workers from datagrams: never a wait, a full queue
// drops its oldest media, control messages always get through, a flood of
// commands leaves only a few of the newest behind, and what is shorter than
// the protocol table's length reaches nobody.
#include "core/corestate.hpp"
#include "features/media/media.hpp"
#include "features/mic/mic.hpp"
#include "features/phonesound/phonesound.hpp"
#include "features/webcam/webcam.hpp"

#include "support/core_phone.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>

using namespace std::chrono_literals;
namespace mixer = torvi::mixer;
namespace media = torvi::media;
namespace mic = torvi::mic;
namespace phoneaudio = torvi::phoneaudio;
namespace webcam = torvi::webcam;

namespace {

peer::Bytes mixer_set(std::uint32_t id, std::uint8_t volume) {
    auto d = peer::msg(peer::type::mixer_set);
    peer::le32(d, id);
    d.push_back(volume);
    d.push_back(0xFF);
    return d;
}

peer::Bytes media_command(std::uint8_t action) {
    auto d = peer::msg(peer::type::media_command);
    d.push_back(action);
    peer::le32(d, 0);
    return d;
}

peer::Bytes with_type(std::uint8_t type, std::size_t size) {
    auto d = peer::msg(type);
    d.resize(size, 0x5A);
    return d;
}

template <class T, class R>
std::vector<T> drain(R& rx) {
    std::vector<T> out;
    while (auto m = rx.try_recv()) out.push_back(std::move(*m));
    return out;
}

class Handoff : public torvi::test::CorePhoneFixture {
protected:
    void SetUp() override {
        CorePhoneFixture::SetUp();
        core->set_require_pairing(false);
    }
};

}  // namespace

// No worker drains its queue here: every hand-off must return at once, and
// the address change that follows the flood is still queued.
TEST_F(Handoff, FullQueuesDropTheOldestMediaAndKeepControl) {
    auto [mic_tx, mic_rx] = torvi::chan::bounded<mic::MicCommand>(mic::channel_capacity);
    auto [pa_tx, pa_rx] = torvi::chan::bounded<phoneaudio::PhoneAudioCommand>(phoneaudio::channel_capacity);
    auto [cam_tx, cam_rx] = torvi::chan::bounded<webcam::WebcamCommand>(webcam::channel_capacity);
    core->feature<torvi::features::MicFeature>().mic = mic_tx;
    core->feature<torvi::features::PhoneSoundFeature>().phone_audio = pa_tx;
    core->feature<torvi::features::WebcamFeature>().webcam = cam_tx;
    (void)paired_session();
    core->periodic(now);  // the peer address goes out once

    const std::size_t flood = 2000;
    for (std::size_t i = 0; i < flood; ++i) {
        auto sound = with_type(0x1C, 40);
        sound[8] = static_cast<std::uint8_t>(i);
        from_phone(sound);
        from_phone(with_type(0x17, 40));       // microphone audio
        from_phone(with_type(0x13, 40));       // a video fragment
        from_phone(peer::video_config(true, 1280, 720, 30, false, std::nullopt));
    }
    // The session moves to another port: every worker hears of it.
    const auto other = torvi::platform::SockAddr::loopback(static_cast<std::uint16_t>(phone.local_port() + 1));
    core->dispatch(start(), other, now + 10s);
    core->periodic(now + 10s);

    const auto sound = drain<phoneaudio::PhoneAudioCommand>(pa_rx);
    ASSERT_EQ(sound.size(), phoneaudio::channel_capacity) << "full of the newest sound, and the newest address";
    EXPECT_TRUE(std::holds_alternative<phoneaudio::msg::SetPeer>(sound.back()));
    const auto* newest = std::get_if<phoneaudio::msg::Datagram>(&sound[sound.size() - 2]);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->datagram[8], static_cast<std::uint8_t>(flood - 1));

    const auto mic_msgs = drain<mic::MicCommand>(mic_rx);
    EXPECT_EQ(mic_msgs.size(), mic::channel_capacity);
    ASSERT_FALSE(mic_msgs.empty());
    EXPECT_TRUE(std::holds_alternative<mic::msg::SetPeer>(mic_msgs.back()));

    const auto cam = drain<webcam::WebcamCommand>(cam_rx);
    EXPECT_EQ(cam.size(), webcam::channel_capacity);
    EXPECT_EQ(std::count_if(cam.begin(), cam.end(),
                            [](const auto& m) { return std::holds_alternative<webcam::msg::Config>(m); }),
              1)
        << "only the newest video setting waits";
    EXPECT_EQ(std::count_if(cam.begin(), cam.end(),
                            [](const auto& m) { return std::holds_alternative<webcam::msg::PeerAddress>(m); }),
              1)
        << "the newest address replaced the older";

    EXPECT_GE(torvi::test::log_count("[UDP] fila cheia, descartados:"), 1u);
}

// A flood of mixer and media commands leaves a short queue of the newest:
// what a worker still has to do once the flood ends is little.
TEST_F(Handoff, ACommandFloodLeavesOnlyTheNewestBehind) {
    auto [mix_tx, mix_rx] = torvi::chan::bounded<mixer::MixerCommand>(mixer::channel_capacity);
    auto [med_tx, med_rx] = torvi::chan::bounded<media::MediaCommand>(media::channel_capacity);
    core->feature<torvi::features::MediaFeature>().mixer = mix_tx;
    core->feature<torvi::features::MediaFeature>().media = med_tx;
    from_phone(start());
    ASSERT_TRUE(core->session());

    const auto began = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < 14'000; ++i) {
        from_phone(mixer_set(i % 8, static_cast<std::uint8_t>(i % 101)));
        from_phone(peer::msg(peer::type::mixer_list_request));
        from_phone(media_command(static_cast<std::uint8_t>(1 + i % 8)));
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);

    const auto mix = drain<mixer::MixerCommand>(mix_rx);
    std::map<std::uint32_t, std::uint8_t> last_volume;
    std::size_t lists = 0;
    for (const auto& m : mix) {
        if (const auto* s = std::get_if<mixer::msg::SetSession>(&m)) {
            EXPECT_FALSE(last_volume.contains(s->id)) << "one setting per stream";
            last_volume[s->id] = s->volume.value_or(0xEE);
        }
        lists += std::holds_alternative<mixer::msg::SendList>(m);
    }
    EXPECT_EQ(lists, 1u);
    ASSERT_EQ(last_volume.size(), 8u);
    for (std::uint32_t id = 0; id < 8; ++id) {
        const std::uint32_t newest = 14'000 - 8 + id;
        EXPECT_EQ(last_volume[id], newest % 101) << "the newest setting of stream " << id;
    }

    const auto med = drain<media::MediaCommand>(med_rx);
    ASSERT_EQ(med.size(), media::channel_capacity);
    const auto* last = std::get_if<media::msg::Action>(&med.back());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->action, 1 + 13'999 % 8);
    // One line a second at most, whatever the flood.
    const auto lines = torvi::test::log_count("[UDP] fila cheia, descartados:");
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, static_cast<std::size_t>(seconds.count()) + 1);
}

// The lengths the core applies are the protocol table's: each type acts from
// the shortest datagram the table names, which is what a phone sends at the
// least, and a byte less reaches no worker. A short media request is still a
// sign of life.
TEST_F(Handoff, EachTypeActsFromTheTablesShortestDatagram) {
    auto [mix_tx, mix_rx] = torvi::chan::bounded<mixer::MixerCommand>(mixer::channel_capacity);
    auto [med_tx, med_rx] = torvi::chan::bounded<media::MediaCommand>(media::channel_capacity);
    auto [mic_tx, mic_rx] = torvi::chan::bounded<mic::MicCommand>(mic::channel_capacity);
    auto [cam_tx, cam_rx] = torvi::chan::bounded<webcam::WebcamCommand>(webcam::channel_capacity);
    core->feature<torvi::features::MediaFeature>().mixer = mix_tx;
    core->feature<torvi::features::MediaFeature>().media = med_tx;
    core->feature<torvi::features::MicFeature>().mic = mic_tx;
    core->feature<torvi::features::WebcamFeature>().webcam = cam_tx;
    from_phone(start());
    ASSERT_TRUE(core->session());

    // Whether a message of that kind reached the worker since last asked.
    const auto got = []<class M>(auto& rx, std::type_identity<M>) {
        bool seen = false;
        while (auto m = rx.try_recv()) seen |= std::holds_alternative<M>(*m);
        return seen;
    };
    auto art_request = peer::msg(peer::type::album_art_request);
    peer::le32(art_request, 7);
    auto mic_state = peer::msg(peer::type::mic_state);
    mic_state.insert(mic_state.end(), {1, 1});
    using torvi::protocol::PacketType;
    struct Row {
        PacketType type;
        peer::Bytes shortest;
        bool alive;
        std::function<bool()> acted;
    };
    const Row rows[] = {
        {PacketType::MediaCommand, media_command(2), true, [&] { return got(med_rx, std::type_identity<media::msg::Action>{}); }},
        {PacketType::AlbumArtRequest, art_request, true, [&] { return got(med_rx, std::type_identity<media::msg::ArtRequest>{}); }},
        {PacketType::MixerSet, mixer_set(3, 50), true, [&] { return got(mix_rx, std::type_identity<mixer::msg::SetSession>{}); }},
        {PacketType::VideoConfig, peer::video_config(true, 1280, 720, 30, false, std::nullopt), false,
         [&] { return got(cam_rx, std::type_identity<webcam::msg::Config>{}); }},
        {PacketType::MicState, mic_state, false, [&] { return got(mic_rx, std::type_identity<mic::msg::MicState>{}); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(torvi::protocol::packet_info(static_cast<std::uint8_t>(row.type))->name));
        EXPECT_EQ(row.shortest.size(), torvi::protocol::packet_info(static_cast<std::uint8_t>(row.type))->min_length);
        (void)row.acted();
        now += 1s;
        from_phone(peer::Bytes(row.shortest.begin(), row.shortest.end() - 1));
        EXPECT_FALSE(row.acted()) << "a byte short";
        EXPECT_EQ(core->session()->last_seen == now, row.alive);
        from_phone(row.shortest);
        EXPECT_TRUE(row.acted());
    }
}

// A session start shorter than the table's AudioConfig is not one: a second
// phone gets no busy answer for it, and does for a whole one.
TEST_F(Handoff, AShortSessionStartIsNoneAtAll) {
    from_phone(start());
    ASSERT_TRUE(core->session());
    auto other = torvi::platform::UdpSocket::bind(0, true);
    ASSERT_TRUE(other);
    other->set_recv_timeout(300ms);
    const auto other_addr = torvi::platform::SockAddr::loopback(other->local_port());
    // What reaches the other phone first after its start and a ping.
    const auto first_answer = [&](const peer::Bytes& start_bytes) {
        from_phone(start_bytes, other_addr);
        from_phone(peer::ping(1, 0), other_addr);
        std::array<std::uint8_t, 1500> buf{};
        std::optional<std::uint8_t> first;
        while (auto r = other->recv_from(buf)) {
            if (!first && r->length >= 4) first = buf[3];
            if (r->length >= 4 && buf[3] == peer::type::pong) break;
        }
        return first;
    };
    const auto whole = peer::audio_config({});
    ASSERT_EQ(whole.size(), torvi::protocol::packet_info(peer::type::audio_config)->min_length);
    EXPECT_EQ(first_answer(peer::Bytes(whole.begin(), whole.end() - 1)), peer::type::pong);
    EXPECT_EQ(first_answer(whole), peer::type::pc_busy);
    EXPECT_EQ(core->session()->addr, phone_addr);
}
