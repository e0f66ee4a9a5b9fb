// The real program with a pairing store or a log that is not what it should
// be: it starts, says in the window's notice and in the log what it set
// aside, loses nothing; and a Forget pressed in the window is done only when
// pairing.bin is written, the phone refused after a restart either way.
#include "harness.hpp"
#include "notice_banner.hpp"
#include "phone_udp.hpp"
#include "xdisplay.hpp"

#include <gtest/gtest.h>

#include <openssl/rand.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using torvi::e2e::Phone;
using torvi::e2e::Sandbox;
using torvi::e2e::Server;
using torvi::e2e::XDisplay;
using torvi::e2e::banner_words;
using torvi::e2e::words_have;
using torvi::e2e::sidebar_width;
using torvi::e2e::within;
namespace fs = std::filesystem;

namespace {

// The words of the notice banner, once it shows.

// A store-only phone: whether the running server refuses its paired start.
bool refused(const peer::B16& phone_id, const peer::B32& pair_key) {
    Phone udp;
    const auto hello = udp.discover();
    udp.send(peer::with_session_trailer(peer::audio_config({.version = "2.24.3"}), phone_id, hello.token, pair_key));
    const auto r = udp.wait_for(peer::type::session_refused);
    return r && (*r)[4] == 2;
}

std::filesystem::file_type kind_of(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type();
}

// Presses "Esquecer" on the Phone page twice: the first arms it.
void press_forget(XDisplay& x, const XDisplay::Rect& win) {
    x.click(win.x + 100, win.y + 74 + 46 * 3 + 21);
    const int left = win.x + sidebar_width + 22, right = win.x + win.width - 22;
    const int face_row = win.y + 20 + 34 + 14 + 16 + 13 + 3, click_row = win.y + 20 + 34 + 14 + 48;
    const std::uint32_t red = 0x343644, red_hover = 0x4E414C;
    // The one red face on the card's button row.
    std::optional<std::pair<int, int>> face;
    const auto find = [&] {
        face.reset();
        const auto px = x.row(face_row, left, right);
        int start = -1, found = 0;
        for (int i = 0; i <= static_cast<int>(px.size()); ++i) {
            const bool hit = i < static_cast<int>(px.size()) && (torvi::e2e::near_colour(px[i], red, 3) ||
                                                                 torvi::e2e::near_colour(px[i], red_hover, 3));
            if (hit && start < 0) start = i;
            if (!hit && start >= 0) {
                if (i - start >= 30) face = std::pair{left + start, left + i}, ++found;
                start = -1;
            }
        }
        return found == 1;
    };
    ASSERT_TRUE(within(30s, find)) << "no forget button";
    const int middle = (face->first + face->second) / 2;
    // Armed, the label takes a second line 28 to 30 px into the face.
    const auto second_line = [&] {
        int n = 0;
        for (int y = face_row - 3 + 28; y <= face_row - 3 + 30; ++y)
            for (const auto px : x.row(y, face->first, face->second)) n += ((px >> 16) & 0xFF) >= 0x90;
        return n >= 20;
    };
    x.click(middle, click_row);
    ASSERT_TRUE(within(30s, second_line)) << "the forget button did not arm";
    x.click(middle, click_row);
}

struct PairedBox {
    Sandbox box;
    peer::B32 secret{}, pair_key{};
    peer::B16 phone_id{};

    explicit PairedBox(XDisplay& x) {
        box.set_env("QT_QPA_PLATFORM", "xcb");
        box.set_env("DISPLAY", x.name());
        RAND_bytes(secret.data(), 32);
        RAND_bytes(pair_key.data(), 32);
        RAND_bytes(phone_id.data(), 16);
        torvi::e2e::write_settings(box, true);
        torvi::e2e::write_pairing_file(box, secret, phone_id, pair_key, "Pixel");
    }
};

}  // namespace

// A file at the store's or the log's name that the start cannot use: set
// aside (the store) or left alone (the log), said in the window until read.
TEST(StoreFaultsE2e, AStartFileThatCannotBeUsedIsANoticeInTheWindow) {
    XDisplay x;
    TORVI_NEED(x);
    struct Row {
        const char* what;
        bool log;  // the log's file, else pairing.bin
        fs::file_type kind;
        std::function<void(const fs::path&, const fs::path& elsewhere)> make;
    };
    const auto fifo = [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); };
    const auto folder = [](const fs::path& p, const fs::path&) { fs::create_directories(p / "inside"); };
    const auto link = [](const fs::path& p, const fs::path& e) {
        std::ofstream(e) << "elsewhere\n";
        fs::create_symlink(e, p);
    };
    const Row rows[] = {
        {"pairing.bin a FIFO", false, fs::file_type::fifo, fifo},
        {"pairing.bin a folder", false, fs::file_type::directory, folder},
        {"pairing.bin a link", false, fs::file_type::symlink, link},
        {"pairing.bin not ours", false, fs::file_type::regular,
         [](const fs::path& p, const fs::path&) {
             fs::remove(p);
             std::ofstream(p, std::ios::binary) << "TPB1 sealed under another key......";
         }},
        {"the log a FIFO", true, fs::file_type::fifo, fifo},
        {"the log a folder", true, fs::file_type::directory, folder},
        {"the log a link", true, fs::file_type::symlink, link},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PairedBox paired(x);
        Sandbox& box = paired.box;
        const fs::path target = row.log ? box.log_path() : box.state_dir() / "pairing.bin";
        const fs::path elsewhere = box.root() / "elsewhere.txt";
        fs::remove(target);
        row.make(target, elsewhere);
        const std::string before = row.kind == fs::file_type::regular ? torvi::e2e::read_file(target) : "";

        Server server(box);
        const auto win = x.find_main_window(60s);
        ASSERT_TRUE(win) << "no window on " << x.name();
        // The reader misreads some words of a long path's line; one is enough.
        const std::function<bool(const std::string&)> log_said = [](const std::string& w) {
            return words_have(w, {"registro"}) || words_have(w, {"aberto"});
        };
        const std::function<bool(const std::string&)> store_said = [](const std::string& w) {
            return words_have(w, {"pareamentos", "guardados como pairing"});
        };
        const std::string words = banner_words(x, *win, box.root() / "notice.png", row.log ? log_said : store_said);
        if (row.log) {
            EXPECT_TRUE(log_said(words)) << words;
            EXPECT_EQ(kind_of(target), row.kind) << "the log is left as it was";
        } else {
            ASSERT_TRUE(server.wait_ready()) << box.read_log();
            EXPECT_NE(words.find("pareamentos"), std::string::npos) << words;
            // The reader may take the name's last dot for a space.
            EXPECT_NE(words.find("guardados como pairing"), std::string::npos) << words;
            EXPECT_NE(box.read_log().find("guardado como pairing.bin.bad"), std::string::npos) << box.read_log();
            const fs::path kept = box.state_dir() / "pairing.bin.bad";
            EXPECT_EQ(kind_of(kept), row.kind) << "kept aside as it was";
            if (row.kind == fs::file_type::regular) {
                EXPECT_EQ(torvi::e2e::read_file(kept), before);
            }
            EXPECT_TRUE(refused(paired.phone_id, paired.pair_key));
        }
        if (row.kind == fs::file_type::symlink) {
            EXPECT_EQ(torvi::e2e::read_file(elsewhere), "elsewhere\n") << "nothing written through the link";
        }
        EXPECT_TRUE(server.running());
    }
}

// Forget, restart: the phone is refused. A folder at the store's temporary
// name is set aside and the forget written; a store that cannot be written
// at all (its key taken away meanwhile) says so, and pairing.forget keeps
// the phone refused at the next start, which writes the forget.
TEST(StoreFaultsE2e, AForgottenPhoneIsRefusedAfterARestartWhateverBlockedTheStore) {
    XDisplay x;
    TORVI_NEED(x);
    for (const bool key_gone : {false, true}) {
        SCOPED_TRACE(key_gone ? "the key taken away at Forget" : "a folder at pairing.bin.tmp");
        PairedBox paired(x);
        Sandbox& box = paired.box;
        const fs::path dir = box.state_dir();
        if (!key_gone) fs::create_directories(dir / "pairing.bin.tmp" / "inside");
        {
            Server server(box);
            ASSERT_TRUE(server.wait_ready()) << box.read_log();
            const auto win = x.find_main_window(60s);
            ASSERT_TRUE(win) << "no window on " << x.name();
            if (key_gone) {
                fs::rename(dir / "pairing.key", dir / "pairing.key.kept");
                fs::create_directory(dir / "pairing.key");
            }
            ASSERT_NO_FATAL_FAILURE(press_forget(x, *win));
            if (key_gone) {
                ASSERT_TRUE(server.wait_for_log("[SEC] pareamentos não apagados de pairing.bin: pairing.key ilegível"))
                    << box.read_log();
                EXPECT_EQ(box.read_log().find("[SEC] pareamentos apagados"), std::string::npos) << box.read_log();
                const std::string words = banner_words(x, *win, box.root() / "notice.png", [](const std::string& w) {
                    return words_have(w, {"esquecidos no disco"});
                });
                EXPECT_NE(words.find("esquecidos no disco"), std::string::npos) << words;
                EXPECT_TRUE(fs::exists(dir / "pairing.forget"));
            } else {
                ASSERT_TRUE(server.wait_for_log("[SEC] pareamentos apagados")) << box.read_log();
                EXPECT_TRUE(fs::is_directory(dir / "pairing.bin.tmp.bad" / "inside")) << "the folder kept aside";
            }
            EXPECT_TRUE(refused(paired.phone_id, paired.pair_key)) << "refused for the rest of the run";
            server.stop();
        }
        if (key_gone) {
            fs::remove(dir / "pairing.key");
            fs::rename(dir / "pairing.key.kept", dir / "pairing.key");
        }
        const std::size_t from = box.read_log().size();
        Server again(box);
        ASSERT_TRUE(again.wait_for_log("[UI] pronto", 20s, from)) << box.read_log();
        EXPECT_TRUE(refused(paired.phone_id, paired.pair_key)) << box.read_log();
        if (key_gone) {
            EXPECT_NE(box.read_log().find("[SEC] esquecimento pendente refeito: 1 pareamento(s) recusado(s)", from),
                      std::string::npos)
                << box.read_log();
            EXPECT_FALSE(fs::exists(dir / "pairing.forget")) << "written at this start";
        }
    }
}
