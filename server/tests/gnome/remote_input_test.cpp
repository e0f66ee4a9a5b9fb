// The phone's mouse and keyboard and the deck's keys on GNOME on Wayland:
// through the desktop's RemoteDesktop consent they reach a native window
// and an Xwayland one; before the consent, and after a refusal, the phone
// is told they did not.
#include "e2e/phone_udp.hpp"
#include "need.hpp"
#include "on_desktop.hpp"

#include <gtest/gtest.h>

#include <openssl/rand.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <memory>

namespace torvi::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The kit's GTK 4 window, logging what reaches it; GDK_BACKEND=x11 makes it
// an Xwayland window.
class EventWindow {
public:
    EventWindow(const testx::GnomeSession& gnome, const std::filesystem::path& log, bool x11) : log_(log) {
        const std::string tool = (gnome.kit() / "event-window").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            if (x11) ::setenv("GDK_BACKEND", "x11", 1);
            ::execl(tool.c_str(), tool.c_str(), log.c_str(), "--title", "event-window", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~EventWindow() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    EventWindow(const EventWindow&) = delete;
    EventWindow& operator=(const EventWindow&) = delete;

    std::string text() const { return std::filesystem::exists(log_) ? read_file(log_) : std::string(); }
    std::size_t size() const { return text().size(); }
    // Waits until the log holds `needle` after `from` bytes.
    bool wait_for(const std::string& needle, std::size_t from = 0, std::chrono::seconds limit = 60s) const {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            const std::string t = text();
            if (t.size() > from && t.find(needle, from) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

peer::Bytes move(std::int16_t dx, std::int16_t dy) {
    peer::Bytes b{'M'};
    peer::le16(b, static_cast<std::uint16_t>(dx));
    peer::le16(b, static_cast<std::uint16_t>(dy));
    return b;
}
peer::Bytes button(std::uint8_t id, bool down) { return {'B', id, static_cast<std::uint8_t>(down ? 1 : 0)}; }
peer::Bytes key(std::uint16_t vk, bool down) {
    peer::Bytes b{'K'};
    peer::le16(b, vk);
    b.push_back(down ? 1 : 0);
    return b;
}
peer::Bytes text(const std::string& t) {
    peer::Bytes b{'T'};
    peer::le16(b, static_cast<std::uint16_t>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
    return b;
}
peer::Bytes operator+(peer::Bytes a, const peer::Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A paired phone's UDP session with the real server on the test's desktop.
struct DeskPhone {
    Sandbox box;
    peer::B32 pair_key{};
    std::unique_ptr<Server> server;
    Phone udp;
    std::optional<peer::PhoneCipher> cipher;
    std::unique_ptr<Pinger> pinger;
    std::uint32_t seq = 0;

    // `xtest`: started without the session's Wayland variables, as X's own.
    void start(const testx::GnomeSession& gnome, bool xtest = false) {
        on_desktop(box, gnome);
        if (xtest) {
            box.unset_env("WAYLAND_DISPLAY");
            box.unset_env("XDG_SESSION_TYPE");
        }
        peer::B32 secret{};
        peer::B16 phone_id{};
        RAND_bytes(secret.data(), 32);
        RAND_bytes(pair_key.data(), 32);
        RAND_bytes(phone_id.data(), 16);
        write_settings(box, true);
        write_pairing_file(box, secret, phone_id, pair_key, "Pixel");
        server = std::make_unique<Server>(box);
        ASSERT_TRUE(server->wait_for_log("[UDP] porta 12345 aberta", 60s)) << box.read_log();
        const auto hello = udp.discover();
        udp.send(peer::with_session_trailer(peer::audio_config({.version = "2.24.3"}), phone_id, hello.token, pair_key));
        ASSERT_TRUE(udp.wait_for(peer::type::pc_hello, 20s)) << box.read_log();
        cipher.emplace(peer::udp_key(pair_key, hello.token));
        pinger = std::make_unique<Pinger>(udp);
        // The server's window up and in front: a window opened next takes the focus from it.
        ASSERT_TRUE(server->wait_ready()) << box.read_log();
        ASSERT_TRUE(program_in_front()) << "the program's window did not come up";
    }

    // The PC's next sealed record of `kind`, others skipped.
    std::optional<peer::Bytes> next(std::uint8_t kind, std::chrono::seconds limit = 20s) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            auto d = udp.wait_for(peer::type::sealed, 500ms);
            if (!d) continue;
            auto opened = cipher->open(*d);
            if (opened && opened->first == kind) return opened->second;
        }
        return std::nullopt;
    }

    // Remote input under the next sequence number; the flags of its acknowledgement.
    std::optional<std::uint8_t> input(const peer::Bytes& events) {
        peer::Bytes rec;
        peer::le32(rec, ++seq);
        rec.insert(rec.end(), events.begin(), events.end());
        udp.send(cipher->seal(5, rec));
        const auto end = Clock::now() + 20s;
        while (Clock::now() < end) {
            auto ack = next(4);
            if (!ack || ack->size() < 5) return std::nullopt;
            const std::uint32_t acked = (*ack)[0] | (*ack)[1] << 8 | (*ack)[2] << 16 | (std::uint32_t{(*ack)[3]} << 24);
            if (acked == seq) return (*ack)[4];
        }
        return std::nullopt;
    }

    // A deck action; the reply's outcome and text.
    std::optional<std::pair<bool, std::string>> deck(std::uint8_t type, const std::string& t) {
        peer::Bytes d{type};
        d.insert(d.end(), t.begin(), t.end());
        udp.send(cipher->seal(1, d));
        auto reply = next(1, 60s);
        if (!reply || reply->empty()) return std::nullopt;
        return std::pair{(*reply)[0] == 1, std::string(reply->begin() + 1, reply->end())};
    }
};

constexpr std::uint8_t not_delivered = 2;

// What the phone and the deck do, and what the window logs when it gets it.
struct Row {
    const char* what;
    peer::Bytes events;       // remote input, or
    std::uint8_t deck_type;   // a deck action
    std::string deck_text;
    std::string seen;         // in the window's log
    // After consent. Characters the layout lacks go as Unicode entry, which
    // GTK reads but not every program: not told as delivered, nor as typed.
    std::uint8_t flags = 1;
    std::string deck_failure;  // empty: the deck says it was done
};

std::vector<Row> rows() {
    return {
        {"pointer move", move(30, 20), 0, "", R"("ev": "motion")", 1, ""},
        {"click", button(0, true) + button(0, false), 0, "", R"("ev": "button")", 1, ""},
        {"key", key(0x42, true) + key(0x42, false), 0, "", R"("name": "b")", 1, ""},
        {"typed text the layout has", text("hello"), 0, "", "hello", 1, ""},
        {"typed text with accents", text("héllo ção"), 0, "", "héllo ção", 1 | 2, ""},
        {"deck shortcut", {}, 1, "shift+x", R"("name": "X")", 1, ""},
        {"deck media key", {}, 1, "playpause", R"("name": "AudioPlay")", 1, ""},
        {"deck typed text", {}, 4, "olá €", "olá €", 1,
         "Texto digitado em parte (3 de 5 caracteres); enviados por Ctrl+Shift+U, que só programas GTK leem: á€"},
    };
}

// Each row answered as not delivered, with `why` on the deck's reply.
void expect_not_delivered(DeskPhone& phone, const std::string& why) {
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.what);
        if (row.deck_type == 0) {
            const auto flags = phone.input(row.events);
            ASSERT_TRUE(flags) << phone.box.read_log();
            EXPECT_EQ(*flags & not_delivered, not_delivered);
        } else {
            const auto reply = phone.deck(row.deck_type, row.deck_text);
            ASSERT_TRUE(reply) << phone.box.read_log();
            EXPECT_FALSE(reply->first);
            EXPECT_EQ(reply->second, why);
        }
    }
}

// Once the consent was given the portal's thread takes it in: input goes in
// a little later. The flags of the first acknowledgement that says delivered.
std::optional<std::uint8_t> until_delivered(DeskPhone& phone) {
    const auto end = Clock::now() + 60s;
    std::optional<std::uint8_t> flags;
    while (Clock::now() < end && (!flags || (*flags & not_delivered))) flags = phone.input(move(0, 0));
    return flags;
}

// The consent dialog answered by the kit ("Share", or "Cancel" when `deny`),
// running beside the test.
std::future<std::pair<int, std::string>> consent_later(const testx::GnomeSession& gnome, bool deny = false) {
    return std::async(std::launch::async, [&gnome, deny] {
        std::vector<std::string> args{"--timeout", "60"};
        if (deny) args.push_back("--deny");
        std::string out;
        const int rc = gnome.run_tool("consent", args, &out);
        return std::pair{rc, out};
    });
}

// The phone's session with the program, then the kit's window over it, in focus.
void start_beside_window(DeskPhone& phone, const testx::GnomeSession& gnome, std::unique_ptr<EventWindow>& window,
                         bool x11 = false) {
    ASSERT_NO_FATAL_FAILURE(phone.start(gnome));
    window = std::make_unique<EventWindow>(gnome, phone.box.root() / "window.jsonl", x11);
    ASSERT_TRUE(window->wait_for(R"("ev": "active")")) << window->text();
}

// Ends the session's desktop portal as a crash would, found by its name on
// the session bus; true once that process no longer owns the name.
bool end_portal() {
    const std::string ask = "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                            "org.freedesktop.DBus.";
    const std::string name = " string:org.freedesktop.portal.Desktop 2>&1";
    const std::string owner = command_output(ask + "GetNameOwner" + name);
    const std::string pid = command_output(ask + "GetConnectionUnixProcessID" + name);
    const auto at = pid.find("uint32 ");
    if (at == std::string::npos || owner.find("string \":") == std::string::npos) return false;
    ::kill(static_cast<pid_t>(std::stol(pid.substr(at + 7))), SIGKILL);
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end) {
        if (command_output(ask + "GetNameOwner" + name) != owner) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

class RemoteInputOnGnome : public ::testing::TestWithParam<bool> {};

TEST_P(RemoteInputOnGnome, ReachesTheWindowAfterConsentAndIsToldNotDeliveredBefore) {
    testx::GnomeSession gnome;
    TORVI_NEED(gnome);
    DeskPhone phone;
    std::unique_ptr<EventWindow> shown;
    ASSERT_NO_FATAL_FAILURE(start_beside_window(phone, gnome, shown, GetParam()));
    const EventWindow& window = *shown;
    ASSERT_TRUE(gnome.input({"abs 640 400"}));

    // The first input asks for the consent; until it is given nothing goes in.
    auto consent = consent_later(gnome);
    ASSERT_NO_FATAL_FAILURE(expect_not_delivered(phone, "Controle remoto: permita no diálogo do PC"));
    const auto [rc, out] = consent.get();
    ASSERT_EQ(rc, 0) << out << phone.box.read_log();
    EXPECT_EQ(window.text().find(R"("ev": "key")"), std::string::npos) << window.text();

    // Given: the next input goes in.
    auto flags = until_delivered(phone);
    ASSERT_TRUE(flags && !(*flags & not_delivered)) << phone.box.read_log();
    // The dialog took the focus; it comes back to the window.
    const auto lost = window.text().rfind(R"("value": false)");
    ASSERT_TRUE(window.wait_for(R"("value": true, )", lost == std::string::npos ? 0 : lost)) << window.text();
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.what);
        const std::size_t from = window.size();
        if (row.deck_type == 0) {
            flags = phone.input(row.events);
            ASSERT_TRUE(flags);
            EXPECT_EQ(*flags, row.flags);
        } else {
            const auto reply = phone.deck(row.deck_type, row.deck_text);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->first, row.deck_failure.empty()) << reply->second;
            if (!row.deck_failure.empty()) {
                EXPECT_EQ(reply->second, row.deck_failure);
            }
        }
        EXPECT_TRUE(window.wait_for(row.seen, from, 20s)) << window.text().substr(from);
    }
}

INSTANTIATE_TEST_SUITE_P(Window, RemoteInputOnGnome, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Xwayland" : "Native"; });

// The portal's process ends after the consent (a crash, an upgrade): the
// key sent next is told not delivered, and the input after asks again in a
// new dialog, whose consent lets keys in again.
TEST(RemoteInputOnGnome, APortalThatEndsAfterTheConsentIsToldNotDeliveredAndAsksAgain) {
    testx::GnomeSession gnome;
    TORVI_NEED(gnome);
    DeskPhone phone;
    std::unique_ptr<EventWindow> shown;
    ASSERT_NO_FATAL_FAILURE(start_beside_window(phone, gnome, shown));
    const EventWindow& window = *shown;
    ASSERT_TRUE(gnome.input({"abs 640 400"}));

    for (int dialog = 1; dialog <= 2; ++dialog) {
        SCOPED_TRACE(dialog);
        auto consent = consent_later(gnome);
        const auto asked = phone.input(move(0, 0));
        ASSERT_TRUE(asked) << phone.box.read_log();
        EXPECT_EQ(*asked & not_delivered, not_delivered);
        const auto [rc, out] = consent.get();
        ASSERT_EQ(rc, 0) << "no dialog came: " << out << phone.box.read_log();
        const auto flags = until_delivered(phone);
        ASSERT_TRUE(flags && !(*flags & not_delivered)) << phone.box.read_log();
        if (dialog == 2) break;

        ASSERT_TRUE(end_portal()) << "the portal did not end";
        const auto after = phone.input(key(0x51, true) + key(0x51, false));
        ASSERT_TRUE(after) << phone.box.read_log();
        EXPECT_EQ(*after & not_delivered, not_delivered) << "a key the ended portal did not take, told as delivered";
    }
    // The dialog took the focus; it comes back to the window.
    const auto lost = window.text().rfind(R"("value": false)");
    ASSERT_TRUE(window.wait_for(R"("value": true, )", lost == std::string::npos ? 0 : lost)) << window.text();
    const std::size_t from = window.size();
    EXPECT_EQ(phone.input(key(0x42, true) + key(0x42, false)), 1);
    EXPECT_TRUE(window.wait_for(R"("name": "b")", from, 20s)) << window.text().substr(from);
    EXPECT_EQ(window.text().find(R"("name": "q")"), std::string::npos) << window.text();
}

TEST(RemoteInputOnGnome, RefusedOnThePcIsToldNotDelivered) {
    testx::GnomeSession gnome;
    TORVI_NEED(gnome);
    DeskPhone phone;
    std::unique_ptr<EventWindow> shown;
    ASSERT_NO_FATAL_FAILURE(start_beside_window(phone, gnome, shown));
    const EventWindow& window = *shown;

    auto consent = consent_later(gnome, true);
    const auto first = phone.input(move(1, 1));
    ASSERT_TRUE(first) << phone.box.read_log();
    EXPECT_EQ(*first & not_delivered, not_delivered);
    const auto [rc, out] = consent.get();
    ASSERT_EQ(rc, 0) << out;
    // The refusal lands on the portal's thread; the deck's answer says it once it has.
    const auto end = Clock::now() + 60s;
    std::optional<std::pair<bool, std::string>> reply;
    while (Clock::now() < end && (!reply || reply->second != "Controle remoto: recusado no PC"))
        reply = phone.deck(1, "shift+x");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->second, "Controle remoto: recusado no PC");
    ASSERT_NO_FATAL_FAILURE(expect_not_delivered(phone, "Controle remoto: recusado no PC"));
    EXPECT_EQ(window.text().find(R"("ev": "key")"), std::string::npos) << window.text();
    EXPECT_EQ(window.text().find(R"("ev": "button")"), std::string::npos) << window.text();
}

// XTest on Xwayland reaches X windows only: with a native window in focus
// the phone and the deck are told so; with an X window the keys go in.
class XTestOnXwayland : public ::testing::TestWithParam<bool> {};

TEST_P(XTestOnXwayland, ReachesAnXWindowAndSaysSoForANativeOne) {
    testx::GnomeSession gnome;
    TORVI_NEED(gnome);
    const bool x_window = GetParam();
    DeskPhone phone;
    ASSERT_NO_FATAL_FAILURE(phone.start(gnome, true));
    EventWindow window(gnome, phone.box.root() / "window.jsonl", x_window);
    ASSERT_TRUE(window.wait_for(R"("ev": "active")")) << window.text();

    const std::size_t from = window.size();
    // The very first answer already says what its batch met.
    const auto flags = phone.input(key(0x42, true) + key(0x42, false));
    ASSERT_TRUE(flags) << phone.box.read_log();
    const auto reply = phone.deck(1, "shift+x");
    ASSERT_TRUE(reply) << phone.box.read_log();
    if (x_window) {
        EXPECT_EQ(*flags, 1);
        EXPECT_TRUE(reply->first) << reply->second;
        EXPECT_TRUE(window.wait_for(R"("name": "X")", from, 20s)) << window.text().substr(from);
        EXPECT_NE(window.text().find(R"("name": "b")", from), std::string::npos) << window.text().substr(from);
    } else {
        EXPECT_EQ(*flags, 1 | not_delivered);
        EXPECT_FALSE(reply->first);
        EXPECT_EQ(reply->second, "Controle remoto: este desktop não permite");
        EXPECT_EQ(window.text().find(R"("ev": "key")", from), std::string::npos) << window.text().substr(from);
    }
}

INSTANTIATE_TEST_SUITE_P(Window, XTestOnXwayland, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Xwayland" : "Native"; });

}  // namespace
}  // namespace torvi::e2e
