// A program that plays through PipeWire's own interface, as most programs on
// this desktop do, is in the phone's mixer list under its name.
#include "desktop_child.hpp"
#include "need.hpp"
#include "phone_on_desktop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>

namespace torvi::e2e {
namespace gnome_mixer {

constexpr std::uint8_t mixer_list = 0x0E;

// Mono 16-bit 48 kHz WAV of a quiet 440 Hz tone.
void write_tone_wav(const std::filesystem::path& p, int seconds) {
    const std::uint32_t rate = 48000, frames = rate * static_cast<std::uint32_t>(seconds);
    peer::Bytes b{'R', 'I', 'F', 'F'};
    peer::le32(b, 36 + frames * 2);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<std::uint8_t>(c));
    peer::le32(b, 16);
    peer::le16(b, 1);
    peer::le16(b, 1);
    peer::le32(b, rate);
    peer::le32(b, rate * 2);
    peer::le16(b, 2);
    peer::le16(b, 16);
    for (char c : std::string("data")) b.push_back(static_cast<std::uint8_t>(c));
    peer::le32(b, frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i)
        peer::le16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(
                          3000 * std::sin(2 * std::numbers::pi * 440 * i / rate))));
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct Row {
    std::int32_t id = 0;
    std::string name;
};

std::vector<Row> rows_of(const peer::Bytes& d) {
    std::vector<Row> rows;
    if (d.size() < 7) return rows;
    std::size_t at = 7;
    for (int i = 0; i < d[6] && at + 7 <= d.size(); ++i) {
        Row r;
        r.id = static_cast<std::int32_t>(peer::rd32(d, at));
        const std::size_t n = d[at + 6];
        if (at + 7 + n > d.size()) break;
        r.name.assign(d.begin() + static_cast<long>(at + 7), d.begin() + static_cast<long>(at + 7 + n));
        rows.push_back(std::move(r));
        at += 7 + n;
    }
    return rows;
}

TEST(GnomeMixer, ANativePipeWireStreamIsListedByItsName) {
    testx::GnomeSession gnome;
    TORVI_NEED(gnome);
    PhoneOnDesktop phone(gnome);
    ASSERT_NO_FATAL_FAILURE(phone.start());

    const auto wav = gnome.dir() / "mixer-tone.wav";
    write_tone_wav(wav, 60);
    DesktopChild player(gnome, "pw-play", {wav.string()});
    ASSERT_GT(player.pid(), 0);

    std::vector<Row> seen;
    const auto end = std::chrono::steady_clock::now() + 60s;
    bool listed = false;
    while (!listed && std::chrono::steady_clock::now() < end) {
        phone.udp.send(peer::msg(peer::type::mixer_list_request));
        if (const auto d = phone.udp.wait_for(mixer_list, 1s)) {
            seen = rows_of(*d);
            for (const auto& r : seen) listed = listed || r.id == player.pid();
        }
    }
    std::string names;
    for (const auto& r : seen) names += r.name + " (" + std::to_string(r.id) + "); ";
    ASSERT_TRUE(listed) << "rows: " << names << "\n" << phone.box.read_log();
    for (const auto& r : seen) {
        if (r.id == player.pid()) {
            EXPECT_EQ(r.name, "pw-play");
        }
    }
    EXPECT_EQ(seen.back().name, "Alto-falantes do PC");
}

}  // namespace gnome_mixer
}  // namespace torvi::e2e
