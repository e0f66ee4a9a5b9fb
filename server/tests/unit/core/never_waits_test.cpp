// What the core does while those it talks to never answer: a link writer
// that is full, a GUI thread that is busy, a notification service that is
// silent. Every handler returns without their answer, and what must reach the
// phone or the desktop does once they answer. How long each held the core is
// printed for the record, not asserted.
#include "base/appstate.hpp"
#include "core/corestate.hpp"
#include "desktop/notify.hpp"
#include "features/clipboard/clipboard.hpp"
#include "features/modes/modes.hpp"
#include "desktop/media.hpp"

#include "support/core_phone.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
namespace cmd = torvi::ui::cmd;
namespace lk = torvi::link;
using torvi::testing::eventually;

namespace {

constexpr std::uint8_t kind_phone_screen = 14, kind_reply = 15, kind_dismiss = 16, kind_pc_mode = 18,
                         kind_phone_action = 27;

// A clipboard on a GUI thread that never answers by itself: its answers are
// the test's to give. The waiting forms must not be called at all.
class BusyClipboard : public torvi::clipboard::Clipboard {
public:
    bool set_text(std::string_view, bool) override {
        ADD_FAILURE() << "the core waited for the GUI thread to write";
        return false;
    }
    std::optional<std::string> get_text() override {
        ADD_FAILURE() << "the core waited for the GUI thread to read";
        return std::nullopt;
    }
    void set_text_async(std::string text, bool, std::function<void(bool)> done) override {
        std::lock_guard l(mu);
        writes.emplace_back(std::move(text), std::move(done));
    }
    void get_text_async(std::function<void(std::optional<std::string>)> done) override {
        std::lock_guard l(mu);
        reads.push_back(std::move(done));
    }
    // Answers from a thread of its own, as the GUI thread would.
    void answer_write(bool ok) {
        std::function<void(bool)> done;
        {
            std::lock_guard l(mu);
            done = std::move(writes.front().second);
            writes.erase(writes.begin());
        }
        std::thread([&] { done(ok); }).join();
    }
    void answer_read(std::optional<std::string> text) {
        std::function<void(std::optional<std::string>)> done;
        {
            std::lock_guard l(mu);
            done = std::move(reads.front());
            reads.erase(reads.begin());
        }
        std::thread([&] { done(text); }).join();
    }
    std::vector<std::string> written() {
        std::lock_guard l(mu);
        std::vector<std::string> out;
        for (const auto& w : writes) out.push_back(w.first);
        return out;
    }
    std::size_t reads_waiting() {
        std::lock_guard l(mu);
        return reads.size();
    }

private:
    std::mutex mu;
    std::vector<std::pair<std::string, std::function<void(bool)>>> writes;
    std::vector<std::function<void(std::optional<std::string>)>> reads;
};

// A notification service that records what it is shown.
struct RecordingService : torvi::platform::Notifier {
    std::mutex mu;
    std::vector<std::string> titles;
    bool can_reply() const override { return false; }
    void show(const torvi::platform::Toast& t, std::function<void(std::optional<std::uint32_t>)>) override {
        std::lock_guard l(mu);
        titles.push_back(t.title);
    }
    void close(std::uint32_t) override {}
    std::size_t count() {
        std::lock_guard l(mu);
        return titles.size();
    }
};

class NeverWaits : public torvi::test::CorePhoneFixture {
protected:
    void SetUp() override {
        CorePhoneFixture::SetUp();
        torvi::appstate::detail::reset();
        core->desktop.clipboard = clip;
    }
    void TearDown() override {
        torvi::main::phone_app_version_code.store(0);
        torvi::media::status_code.store(0);
        CorePhoneFixture::TearDown();
    }

    // Runs `f` on the core's behalf and prints how long it held the core.
    template <class F>
    void held(const char* what, F f) {
        const auto began = std::chrono::steady_clock::now();
        f();
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
        std::cout << "[  held  ] " << what << ": " << us.count() / 1000.0 << " ms" << std::endl;
    }

    // A link session whose writer queue is full and read only by the test.
    void link_full() {
        auto [tx, rx] = torvi::chan::bounded<lk::LinkMessage>(lk::writer_queue_capacity);
        writer = std::move(rx);
        for (std::size_t i = 0; i < lk::writer_queue_capacity; ++i) ASSERT_TRUE(tx.try_send({12, {}}));
        std::lock_guard l(core->workers.link->mu);
        core->workers.link->session = lk::SessionHandle{tx, nullptr, nullptr, 1};
        core->workers.link->connected = true;
    }
    std::vector<lk::LinkMessage> drain() {
        std::vector<lk::LinkMessage> out;
        while (auto m = writer.try_recv()) out.push_back(std::move(*m));
        return out;
    }
    bool activity_has(const std::string& text) {
        for (const auto& a : torvi::appstate::activity_copy())
            if (a.text == text) return true;
        return false;
    }

    std::shared_ptr<BusyClipboard> clip = std::make_shared<BusyClipboard>();
    torvi::chan::Receiver<lk::LinkMessage> writer;
};

}  // namespace

TEST_F(NeverWaits, AFullLinkWriterKeepsTheNewestModeAndLosesNoReply) {
    core->set_require_pairing(false);
    from_phone(start());
    ASSERT_TRUE(core->session());
    link_full();
    torvi::appstate::with_state([](torvi::appstate::AppState& s) {
        torvi::appstate::PhoneNotification n;
        n.id = 4;
        n.key = "k4";
        n.reply_allowed = true;
        s.notifications.push_back(n);
    });

    held("window command, link writer full", [&] { core->handle_command(cmd::OpenPhoneScreen{}, now); });
    EXPECT_TRUE(activity_has("Pedido de tela enviado: confirme no celular")) << "it goes once there is room";
    core->handle_command(cmd::ReplyToNotification{"já vou", 4}, now);
    core->handle_command(cmd::DismissNotification{4}, now);
    core->handle_command(cmd::ClosePhoneScreen{}, now);

    // The PC mode changes twice while the writer stays full.
    core->handle_command(cmd::SetModesAuto{true}, now);
    auto& modes = core->feature<torvi::features::ModesFeature>();
    torvi::media::status_code.store(1);
    modes.every_second(now);
    held("PC-mode change, link writer full", [&] { modes.every_second(now + 4s); });
    ASSERT_EQ(modes.published->load(), 1);
    torvi::media::status_code.store(0);
    modes.every_second(now + 5s);
    modes.every_second(now + 21s);
    ASSERT_EQ(modes.published->load(), 0);
    core->periodic(now);
    EXPECT_EQ(drain().size(), lk::writer_queue_capacity) << "nothing more was queued while full";

    // Room returns: what waited goes, once each, the replies in their order.
    core->periodic(now);
    const auto sent = drain();
    std::vector<std::pair<std::uint8_t, std::uint8_t>> modes_and_screens;
    std::vector<std::uint8_t> notification_kinds;
    for (const auto& m : sent) {
        if (m.kind == kind_pc_mode || m.kind == kind_phone_screen) modes_and_screens.emplace_back(m.kind, m.payload.at(0));
        if (m.kind == kind_reply || m.kind == kind_dismiss) notification_kinds.push_back(m.kind);
    }
    std::sort(modes_and_screens.begin(), modes_and_screens.end());
    EXPECT_EQ(modes_and_screens, (std::vector<std::pair<std::uint8_t, std::uint8_t>>{{kind_phone_screen, 0}, {kind_pc_mode, 0}}))
        << "the newest screen request and the newest mode, once";
    EXPECT_EQ(notification_kinds, (std::vector<std::uint8_t>{kind_reply, kind_dismiss}));
    EXPECT_EQ(sent.size(), 4u);
}

TEST_F(NeverWaits, ABusyGuiThreadHoldsNeitherClipboardDirection) {
    auto cipher = paired_session();
    (void)sealed_of_kind(cipher, 2);

    // Phone to PC: one write on its way, the newest text behind it.
    held("phone text to the clipboard, GUI busy", [&] {
        for (const auto& f : peer::fragments(90, "primeiro")) from_phone(cipher.seal(2, f));
    });
    for (const auto& f : peer::fragments(91, "segundo")) from_phone(cipher.seal(2, f));
    for (const auto& f : peer::fragments(92, "terceiro ç")) from_phone(cipher.seal(7, f));
    EXPECT_EQ(clip->written(), std::vector<std::string>{"primeiro"});
    clip->answer_write(true);
    core->periodic(now);
    EXPECT_EQ(torvi::test::log_count("[CLIP] celular -> PC (8 caracteres, ok)"), 1u);
    EXPECT_EQ(clip->written(), std::vector<std::string>{"terceiro ç"}) << "the newest text replaced the one between";
    clip->answer_write(false);
    core->periodic(now);
    EXPECT_EQ(torvi::test::log_count("[CLIP] celular -> PC (10 caracteres, falhou)"), 1u);

    // PC to phone: the window's request is answered once the text is read.
    held("SendClipboard, GUI busy", [&] { core->handle_command(cmd::SendClipboard{}, now); });
    core->handle_command(cmd::SendClipboard{}, now);
    EXPECT_EQ(clip->reads_waiting(), 1u) << "one read serves both requests";
    EXPECT_TRUE(sealed_of_kind(cipher, 2).empty());
    clip->answer_read("do PC");
    core->periodic(now);
    const auto frags = sealed_of_kind(cipher, 2);
    ASSERT_EQ(frags.size(), 1u);
    peer::Reassembly r;
    EXPECT_EQ(r.feed(frags[0]), "do PC");
    EXPECT_TRUE(activity_has("Área de transferência enviada (5 caracteres)"));

    // The copied link, read the same way and then offered to a full link.
    link_full();
    torvi::main::phone_app_version_code.store(2'019'000);
    held("open copied link, GUI busy", [&] { core->handle_command(cmd::OpenCopiedLinkOnPhone{}, now); });
    clip->answer_read("veja https://example.org/a");
    core->periodic(now);
    EXPECT_EQ(drain().size(), lk::writer_queue_capacity);
    core->periodic(now);
    const auto sent = drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, kind_phone_action);
    EXPECT_TRUE(activity_has("Link aberto no celular: example.org/a"));
}

TEST_F(NeverWaits, ASilentNotificationServiceHoldsNoToast) {
    std::promise<void> answer;
    auto answered = answer.get_future().share();
    auto service = std::make_shared<RecordingService>();
    torvi::notify::Toasts toasts([answered, service](torvi::platform::ToastEventHandler) {
        answered.wait();
        return service;
    });
    core->desktop.toast = [&toasts](const std::string& t, const std::string& x, const std::string& l) {
        toasts.build_toast(t, x, l, false, std::nullopt, false);
    };

    held("FindPhone toast, service silent", [&] { core->handle_command(cmd::FindPhone{true}, now); });
    held("copied-link toast, service silent", [&] { core->handle_command(cmd::OpenCopiedLinkOnPhone{}, now); });
    EXPECT_EQ(service->count(), 0u);
    answer.set_value();
    ASSERT_TRUE(eventually([&] { return service->count() == 2; }));
    std::lock_guard l(service->mu);
    EXPECT_EQ(service->titles, (std::vector<std::string>{"Encontrar celular", "Abrir no celular"}));
}

namespace {

// A phone's UDP socket with a small receive buffer.
class SmallBufferPhone {
public:
    explicit SmallBufferPhone(int buffer) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        timeval tv{0, 50'000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        addr = torvi::platform::SockAddr::loopback(ntohs(a.sin_port));
    }
    ~SmallBufferPhone() { ::close(fd_); }
    // The next datagram of that type, waiting a little for each.
    std::optional<peer::Bytes> next(std::uint8_t type) {
        for (int i = 0; i < 20; ++i) {
            auto d = read_one(0);
            if (d && peer::is_msg(*d, type)) return d;
        }
        return std::nullopt;
    }
    // What the socket holds now.
    std::vector<peer::Bytes> drain() {
        std::vector<peer::Bytes> all;
        while (auto d = read_one(MSG_DONTWAIT)) all.push_back(std::move(*d));
        return all;
    }
    // Datagrams the kernel dropped because the buffer was full.
    std::uint32_t drops() const {
        std::array<std::uint32_t, SK_MEMINFO_VARS> info{};
        socklen_t len = sizeof info;
        if (::getsockopt(fd_, SOL_SOCKET, SO_MEMINFO, info.data(), &len) != 0) return 0;
        return info[SK_MEMINFO_DROPS];
    }
    bool send_to(const peer::Bytes& d, std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) > 0;
    }

    torvi::platform::SockAddr addr;

private:
    std::optional<peer::Bytes> read_one(int flags) {
        peer::Bytes buf(2048);
        const auto n = ::recv(fd_, buf.data(), buf.size(), flags);
        if (n <= 0) return std::nullopt;
        buf.resize(static_cast<std::size_t>(n));
        return buf;
    }
    int fd_ = -1;
};

}  // namespace

// 200 fragments at once overrun a 64 KiB socket: they go a few at a time,
// and the core answers pings meanwhile. One thread turns the core and then
// empties the phone's socket, so the socket holds what one turn sent: a
// phone read late on a loaded machine cannot overflow it, a burst still does.
TEST_F(NeverWaits, ALongClipboardTextReachesASmallSocketWholeWhilePingsAreAnswered) {
    SmallBufferPhone small(65'536);
    from_phone(peer::discover(), small.addr);
    const auto hello = small.next(peer::type::hello_reply);
    ASSERT_TRUE(hello);
    const auto token = peer::parse_hello_reply(*hello)->token;
    from_phone(peer::with_session_trailer(start(), phone_id, token, pair_key), small.addr);
    ASSERT_TRUE(core->session() && core->session()->paired);
    peer::PhoneCipher cipher(peer::udp_key(pair_key, token));

    auto [text_tx, text_rx] = torvi::chan::bounded<std::string>(8);
    core->feature<torvi::features::ClipboardFeature>().texts = std::move(text_rx);
    core->handle_command(cmd::SetClipAuto{true}, now);
    std::string text;
    for (int i = 0; text.size() < 200'000; ++i) text += "linha " + std::to_string(i) + ";";
    text.resize(200'000);

    auto [cmd_tx, cmd_rx] = torvi::chan::unbounded<torvi::ui::UiCommand>();
    core->wake_on(cmd_rx);
    EXPECT_TRUE(text_tx.try_send(text));

    std::map<std::uint64_t, std::chrono::steady_clock::time_point> pinged;
    peer::Reassembly r;
    std::optional<std::string> whole;
    std::size_t fragments = 0;
    std::chrono::milliseconds slowest{0};
    std::size_t answered = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    const std::uint16_t port = core->port();
    auto next_ping = std::chrono::steady_clock::now();
    // Pings every 20 ms until the text is whole, then until each is answered.
    for (std::uint64_t stamp = 1;
         (!whole || answered < pinged.size()) && std::chrono::steady_clock::now() < deadline;) {
        if (!whole && std::chrono::steady_clock::now() >= next_ping) {
            pinged[stamp] = std::chrono::steady_clock::now();
            EXPECT_TRUE(small.send_to(peer::ping(stamp++, 1.0f), port));
            next_ping = pinged.rbegin()->second + 20ms;
        }
        core->turn(cmd_rx);
        const auto at = std::chrono::steady_clock::now();
        for (const auto& d : small.drain()) {
            if (peer::is_msg(d, peer::type::pong) && d.size() >= 12) {
                std::uint64_t s = 0;
                for (int b = 7; b >= 0; --b) s = s << 8 | d[4 + static_cast<std::size_t>(b)];
                if (auto it = pinged.find(s); it != pinged.end()) {
                    slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(at - it->second));
                    ++answered;
                }
            } else if (peer::is_msg(d, peer::type::sealed)) {
                auto opened = cipher.open(d);
                if (!opened || opened->first != 2) continue;
                ++fragments;
                if (auto w = r.feed(opened->second)) whole = w;
            }
        }
    }
    std::cout << "[  paced ] " << fragments << " fragments, " << answered << " of " << pinged.size()
              << " pings answered, slowest " << slowest.count() << " ms, " << small.drops()
              << " dropped by the full buffer" << std::endl;
    ASSERT_TRUE(whole) << fragments << " of 200 fragments arrived, " << small.drops() << " dropped by the full buffer";
    EXPECT_EQ(*whole, text);
    EXPECT_EQ(fragments, 200u);
    EXPECT_EQ(answered, pinged.size());
}
