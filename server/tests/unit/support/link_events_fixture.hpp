// The link-events thread with every feature's handlers over a phone on its
// link, the workers' channels, a clipboard in memory and the fake
// notification service: what the link events' tests of each feature share.
#pragma once

#include "base/appstate.hpp"
#include "base/settings.hpp"
#include "desktop/screenshot.hpp"
#include "features/mirror/phone_screen.hpp"
#include "features/notifications/phonenotif.hpp"
#include "features/phonefiles/arrivals.hpp"
#include "link/linkstr.hpp"
#include "support/fake_notifications.hpp"
#include "support/link_events_rig.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

namespace fs = std::filesystem;
namespace feature = torvi::link::feature;
namespace appstate = torvi::appstate;
using namespace std::chrono_literals;
using torvi::link::FeatureEvent;
using torvi::link::LinkMessage;
using torvi::protocol::Bytes;

namespace torvi::test::link_rig {

inline std::vector<std::string> texts(const std::vector<appstate::ActivityEntry>& feed) {
    std::vector<std::string> out;
    for (const auto& e : feed) out.push_back(e.text);
    return out;
}

inline Bytes link_str(const std::string& s) {
    Bytes b;
    torvi::linkstr::write_str(b, s);
    return b;
}

struct MemClip : torvi::clipboard::Clipboard {
    std::mutex mu;
    std::optional<std::string> text;
    bool secret = false;
    bool refuse = false;
    bool set_text(std::string_view t, bool s) override {
        std::lock_guard lk(mu);
        if (refuse) return false;
        text = std::string(t);
        secret = s;
        return true;
    }
    std::optional<std::string> get_text() override {
        std::lock_guard lk(mu);
        return text;
    }
    bool clear() override {
        std::lock_guard lk(mu);
        text.reset();
        return true;
    }
};

// The two minutes of a code's restore, passed when the test says so.
struct FakeSleep {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::chrono::seconds> asked;
    bool passed = false;
    static std::function<void(std::chrono::seconds)> fn(std::shared_ptr<FakeSleep> self) {
        return [self](std::chrono::seconds d) {
            std::unique_lock lk(self->mu);
            self->asked.push_back(d);
            self->cv.notify_all();
            self->cv.wait(lk, [&] { return self->passed; });
        };
    }
    bool wait_asked(std::size_t n) {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, 10s, [&] { return asked.size() >= n; });
    }
    void pass() {
        std::lock_guard lk(mu);
        passed = true;
        cv.notify_all();
    }
};

// The features thread with a phone on its link, the workers' channels, a
// clipboard in memory and, when `caps` is given, the fake notification service.
struct Rig {
    torvi::test::TempHome home;
    std::optional<torvi::test::FakeNotifications> fake;
    std::unique_ptr<torvi::notify::Toasts> toasts;
    std::shared_ptr<torvi::link::LinkState> link = std::make_shared<torvi::link::LinkState>();
    torvi::chan::Receiver<LinkMessage> phone;
    torvi::chan::Sender<FeatureEvent> events;
    torvi::chan::Sender<torvi::mirror::ToFeatures> mirror_closed;
    torvi::chan::Receiver<torvi::mirror::MirrorCommand> mirror;
    torvi::chan::Receiver<torvi::mixer::MixerCommand> mixer;
    torvi::chan::Receiver<torvi::media::MediaCommand> media;
    std::shared_ptr<MemClip> clip = std::make_shared<MemClip>();
    std::shared_ptr<FakeSleep> sleep = std::make_shared<FakeSleep>();
    std::uint8_t pc_mode = 0;
    std::uint32_t app_version = 2'024'003;
    std::vector<std::string> opened;
    bool open_fails = false;
    torvi::screenshot::Grab grab;
    bool started = false;
    // The mirror window's closings go to the phone as the mirror feature's
    // turn tells them, woken by the closings themselves.
    std::thread closer;

    explicit Rig(std::optional<std::string> caps = std::nullopt) {
        appstate::detail::reset();
        torvi::settings::detail::reset_cache();
        torvi::mirror::phone_control_ready.store(false);
        torvi::mirror::set_phone_control_hint({});
        torvi::notify::set_program_icon({});
        if (caps) {
            fake.emplace(home.root(), *caps);
            toasts = std::make_unique<torvi::notify::Toasts>();
        } else {
            toasts = std::make_unique<torvi::notify::Toasts>([](torvi::platform::ToastEventHandler) { return nullptr; });
        }
        auto [ptx, prx] = torvi::chan::bounded<LinkMessage>(256);
        link->session = torvi::link::SessionHandle{ptx, nullptr, nullptr, 1};
        link->connected = true;
        phone = std::move(prx);
    }
    // The thread holds pointers into this rig (the toasts, the home): it must
    // have let go before they go. Its context holds the mirror's sender, so the
    // mirror channel closes when the thread is done.
    ~Rig() {
        sleep->pass();
        if (!started) return;
        events = {};
        mirror_closed = {};
        closer.join();
        while (mirror.recv_timeout(10s)) {
        }
    }
    bool up() const { return !fake || fake->up(); }
    bool missing() const { return fake && fake->missing(); }
    std::string why() const { return fake ? fake->why() : std::string(); }

    void start() {
        auto [etx, erx] = torvi::chan::unbounded<FeatureEvent>();
        auto [ctx_tx, crx] = torvi::chan::unbounded<torvi::mirror::ToFeatures>();
        auto [mtx, mrx] = torvi::chan::bounded<torvi::mirror::MirrorCommand>(torvi::mirror::channel_capacity);
        auto [xtx, xrx] = torvi::chan::unbounded<torvi::mixer::MixerCommand>();
        auto [dtx, drx] = torvi::chan::unbounded<torvi::media::MediaCommand>();
        events = std::move(etx);
        mirror_closed = std::move(ctx_tx);
        mirror = std::move(mrx);
        mixer = std::move(xrx);
        media = std::move(drx);
        torvi::test::LinkEventsParts ctx;
        ctx.link = link;
        ctx.events = std::move(erx);
        ctx.mirror = std::move(mtx);
        ctx.work_dir = home.root() / "work";
        ctx.mixer = std::move(xtx);
        ctx.media = std::move(dtx);
        ctx.pc_mode = [this] { return pc_mode; };
        ctx.app_version = [this] { return app_version; };
        ctx.clipboard = clip;
        ctx.toasts = toasts.get();
        ctx.open = [this](const std::string& t) -> std::expected<void, std::string> {
            opened.push_back(t);
            if (open_fails) return std::unexpected(std::string("no"));
            return {};
        };
        ctx.sleep = FakeSleep::fn(sleep);
        ctx.grab = grab;
        ASSERT_TRUE(torvi::test::start_link_events(std::move(ctx)));
        auto bell = std::make_shared<torvi::chan::Bell>();
        crx.ring_on(bell);
        closer = std::thread([rx = std::move(crx), link = link, bell]() mutable {
            for (;;) {
                const auto seen = bell->count();
                if (!torvi::phonescreen::tell_closed(rx, *link)) return;
                bell->wait_past(seen);
            }
        });
        started = true;
    }
    void send(FeatureEvent ev) { ASSERT_TRUE(events.send(std::move(ev))); }

    // Every record the phone got until the thread handled all events sent so
    // far: a connect is the marker, answered with the PC mode.
    std::vector<LinkMessage> settle() {
        send(feature::LinkState{true});
        std::vector<LinkMessage> got;
        while (auto m = phone.recv_timeout(10s)) {
            if (m->kind == 0x12) return got;
            got.push_back(std::move(*m));
        }
        ADD_FAILURE() << "the thread never came to the marker";
        return got;
    }
    // The toast calls the service got, once at least n are there.
    std::vector<std::string> calls(std::size_t n) { return fake->calls(n); }
};

template <class T, class R>
inline std::vector<T> all_of(R& rx) {
    std::vector<T> out;
    while (auto m = rx.try_recv())
        if (auto* v = std::get_if<T>(&*m)) out.push_back(*v);
    return out;
}

inline feature::Notification note(std::string app, std::string title, std::string text = "oi") {
    feature::Notification n;
    n.app = std::move(app);
    n.title = std::move(title);
    n.text = std::move(text);
    return n;
}

inline feature::Notification code_note() {
    auto n = note("Banco", "Seu código", "Use 123456");
    n.code = "123456";
    return n;
}

inline const std::vector<std::uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};

}  // namespace torvi::test::link_rig
