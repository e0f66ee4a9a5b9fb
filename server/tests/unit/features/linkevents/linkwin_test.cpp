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

namespace {

std::vector<std::string> texts(const std::vector<appstate::ActivityEntry>& feed) {
    std::vector<std::string> out;
    for (const auto& e : feed) out.push_back(e.text);
    return out;
}

Bytes link_str(const std::string& s) {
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
std::vector<T> all_of(R& rx) {
    std::vector<T> out;
    while (auto m = rx.try_recv())
        if (auto* v = std::get_if<T>(&*m)) out.push_back(*v);
    return out;
}

feature::Notification note(std::string app, std::string title, std::string text = "oi") {
    feature::Notification n;
    n.app = std::move(app);
    n.title = std::move(title);
    n.text = std::move(text);
    return n;
}

feature::Notification code_note() {
    auto n = note("Banco", "Seu código", "Use 123456");
    n.code = "123456";
    return n;
}

const std::vector<std::uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};

}  // namespace

TEST(LinkFeatures, ReceivedFilesReachTheActivityFeed) {
    Rig rig;
    rig.start();
    const fs::path photo = rig.home.root() / "IMG_1.jpg";
    std::ofstream(photo) << std::string(2048, 'x');
    std::ofstream(rig.home.root() / "log.json") << "{}";

    // Three photos in a row share one line; an ordinary file starts a new one,
    // and the next photo starts its own streak again.
    for (int i = 0; i < 3; ++i) rig.send(feature::FileReceived{photo, 1});
    rig.send(feature::FileReceived{rig.home.root() / "notas.txt", 0});
    rig.send(feature::FileReceived{photo, 1});
    // A phone log record is filed by its own handler.
    rig.send(feature::FileReceived{rig.home.root() / "log.json", 6});
    rig.send(feature::FileReceived{rig.home.root() / "outro.bin", 9});

    // The feed line comes before the history row: both only once all is handled.
    rig.settle();
    const auto feed = appstate::activity_copy();
    ASSERT_EQ(feed.size(), 5u);
    EXPECT_EQ(feed[0].text, "Recebido: outro.bin");
    EXPECT_EQ(feed[1].text, "Registro do celular guardado: log.json");
    EXPECT_EQ(feed[2].text, "Backup: 1 foto (2 KB)");
    EXPECT_EQ(feed[2].kind, 5);
    EXPECT_EQ(feed[3].text, "Recebido: notas.txt");
    EXPECT_EQ(feed[3].kind, 1);
    EXPECT_EQ(feed[4].text, "Backup: 3 fotos (6 KB)");

    // Only the ordinary files are history rows, with their path on the PC.
    std::vector<std::string> saved;
    for (const auto& r : torvi::appstate::history_snapshot())
        if (r.status == "Salvo" && r.incoming && r.path) saved.push_back(r.name);
    EXPECT_EQ(saved, (std::vector<std::string>{"outro.bin", "notas.txt"}));
}

TEST(LinkFeatures, ConversationsKeepTheFortyNewestAndUpdateInPlace) {
    Rig rig;
    rig.start();
    auto first = note("WhatsApp", "Ana");
    first.key = "k-ana";
    first.actions = {"Curtir"};
    first.reply_allowed = true;
    rig.send(first);
    for (int i = 1; i <= 40; ++i) rig.send(note("Chat", "c" + std::to_string(i)));
    rig.settle();
    auto list = appstate::notifications_copy();
    ASSERT_EQ(list.size(), 40u);
    EXPECT_EQ(list.front().title, "c40");
    EXPECT_EQ(list.back().title, "c1") << "the 41st conversation pushed the first out";

    // An update moves to the front with the same id; without a key it keeps
    // the conversation's key, buttons and reply flag.
    rig.send(first);
    rig.settle();
    const auto c5_id = appstate::notifications_copy()[36].id;
    ASSERT_EQ(appstate::notifications_copy()[36].title, "c5");
    rig.send(note("Chat", "c5", "de novo"));
    rig.send(note("Chat", "C5"));  // titles compare byte for byte
    rig.send(note("WhatsApp", "Ana", "sem chave"));
    auto call = note("Telefone", "Bia");
    call.is_call = true;
    rig.send(call);
    rig.settle();
    list = appstate::notifications_copy();
    ASSERT_EQ(list.size(), 40u);
    EXPECT_EQ(list[0].title, "Ana");
    EXPECT_EQ(list[0].text, "sem chave");
    EXPECT_EQ(list[0].key, "k-ana");
    EXPECT_EQ(list[0].actions, std::vector<std::string>{"Curtir"});
    EXPECT_TRUE(list[0].reply_allowed);
    EXPECT_TRUE(list[0].unanswered);
    EXPECT_EQ(list[0].time.size(), 5u);
    EXPECT_EQ(list[1].title, "C5");
    EXPECT_EQ(list[2].title, "c5");
    EXPECT_EQ(list[2].id, c5_id);
    EXPECT_EQ(list[2].text, "de novo");
    for (const auto& n : list) EXPECT_NE(n.app, "Telefone") << "calls are not listed";

    // Every notification counts for its app today, calls too.
    const auto day = appstate::with_state([](appstate::AppState& s) { return s.notification_day; });
    EXPECT_EQ(day.date.size(), 10u);
    EXPECT_EQ(day.counts.at("WhatsApp"), 3u);
    EXPECT_EQ(day.counts.at("Chat"), 42u);
    EXPECT_EQ(day.counts.at("Telefone"), 1u);
    // The call still makes its line.
    EXPECT_EQ(appstate::activity_copy().front().text, "Ligação: Bia");
    EXPECT_EQ(appstate::activity_copy().front().kind, 4);
}

TEST(LinkFeatures, IconsAreCachedOnlyForPackageNamesAndPngBytes) {
    torvi::test::TempHome home;
    const fs::path icons = home.root() / "cache" / "Torvi" / "icons";
    struct Case {
        std::string package;
        bool ok;
    } cases[] = {
        {"com.x.y", true}, {"a_b.c1", true},      {"x..y", false}, {".x", false},        {"com.x/y", false},
        {"nodot", false},  {"com.x.y-z", false}, {"", false},     {std::string(252, 'a') + ".png", false},
        {"com.ção.x", false},
    };
    for (const auto& c : cases) {
        const auto p = torvi::phonenotif::icon_path(c.package);
        EXPECT_EQ(p.has_value(), c.ok) << c.package;
        if (p) {
            EXPECT_EQ(*p, icons / (c.package + ".png"));
        }
    }

    Rig rig("body");
    TORVI_NEED(rig);
    rig.start();
    const fs::path cached = rig.home.root() / "cache" / "Torvi" / "icons";
    auto n = note("Banco", "Alerta");
    n.app_id = "com.banco";
    n.icon = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0};
    rig.send(n);
    n.app_id = "com/../../x";
    n.icon = png;
    rig.send(n);
    n.app_id = "com.banco";
    rig.send(n);
    n.icon.clear();  // a later notification finds the icon of an earlier one
    rig.send(n);
    const auto calls = rig.calls(4);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "Notify|Torvi|0||Alerta|oi\\nBanco · celular|||-1") << "not PNG: not written";
    EXPECT_EQ(calls[1], "Notify|Torvi|0||Alerta|oi\\nBanco · celular|||-1");
    EXPECT_EQ(calls[2], "Notify|Torvi|0|" + (cached / "com.banco.png").string() + "|Alerta|oi\\nBanco · celular|||-1");
    EXPECT_EQ(calls[3], calls[2]);
    EXPECT_EQ(torvi::test::read_file(cached / "com.banco.png"), std::string(png.begin(), png.end()));
    std::error_code ec;
    EXPECT_EQ(std::distance(fs::directory_iterator(cached, ec), fs::directory_iterator()), 1);
}

TEST(LinkFeatures, NotificationsWithKeysGetRepliesAndButtonsThatReachThePhone) {
    Rig rig("body,actions,inline-reply");
    TORVI_NEED(rig);
    rig.start();
    auto n = note("WhatsApp", "Ana", "Vamos?");
    n.key = "0|ab-12_c";
    n.reply_allowed = true;
    n.actions = {"B0", "B1", "B2", "B3", "B4"};
    rig.send(n);
    auto punct = note("Chat", "Só pontos");
    punct.key = "-_-|";
    punct.reply_allowed = true;
    rig.send(punct);
    auto call = note("Telefone", "Bia", "");
    call.key = "call1";
    call.is_call = true;
    call.reply_allowed = true;
    call.actions = {"Atender", "Recusar"};
    rig.send(call);
    auto call_plain = call;
    call_plain.actions.clear();
    rig.send(call_plain);
    const auto c = rig.calls(4);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0],
              "Notify|Torvi|0||Ana|Vamos?\\nWhatsApp · celular|a:0:0ab12c,B0,a:1:0ab12c,B1,a:2:0ab12c,B2,inline-reply,"
              "Enviar|x-kde-reply-placeholder-text=Responder…;x-kde-reply-submit-button-text=Enviar;|-1");
    EXPECT_EQ(c[1], "Notify|Torvi|0||Só pontos|oi\\nChat · celular|||-1") << "no letters or digits: plain";
    EXPECT_EQ(c[2], "Notify|Torvi|0||📞 Bia|Telefone · celular|a:0:call1,Atender,a:1:call1,Recusar|urgency=byte:1;|0");
    EXPECT_EQ(c[3], "Notify|Torvi|0||📞 Bia|Telefone · celular|||-1") << "a call without buttons: plain";

    // Clicks carry the phone's own key, not the toast's.
    rig.fake->send_signal("ActionInvoked", 1, "a:1:0ab12c");
    auto rec = rig.phone.recv_timeout(10s);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->kind, 0x14);
    auto want = link_str("0|ab-12_c");
    want.push_back(1);
    EXPECT_EQ(rec->payload, want);
    rig.fake->send_signal("NotificationReplied", 1, " já vou ");
    rec = rig.phone.recv_timeout(10s);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->kind, 0x0F);
    want = link_str("0|ab-12_c");
    const auto text = link_str("já vou");
    want.insert(want.end(), text.begin(), text.end());
    EXPECT_EQ(rec->payload, want);

    // The call's toast is withdrawn once the call is answered.
    for (int i = 0; i < 500 && rig.toasts->kept_count() < 2; ++i) std::this_thread::sleep_for(10ms);
    rig.send(feature::CallState{1});
    rig.send(feature::CallState{2});
    const auto after = rig.calls(5);
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[4], "Close|3");
}

// On Wayland the portal asks the user and may not answer for minutes: the
// phone's notifications go on meanwhile, and the answer still reaches the
// phone once it comes.
TEST(LinkFeatures, AScreenshotWaitingOnThePortalHoldsUpNothing) {
    Rig rig("body");
    TORVI_NEED(rig);
    auto answer = std::make_shared<std::promise<void>>();
    auto asked = std::make_shared<std::atomic<int>>(0);
    rig.grab = [answered = std::shared_future<void>(answer->get_future()), asked]()
        -> std::expected<torvi::platform::RgbaPixels, torvi::platform::ScreenFailure> {
        ++*asked;
        answered.wait();  // a portal that has not answered yet
        return std::unexpected(torvi::platform::ScreenFailure::NoPicture);
    };
    rig.start();
    rig.send(feature::ScreenshotRequest{});
    rig.send(feature::ScreenshotRequest{});  // a second tap while the first waits
    for (int i = 0; i < 3; ++i) rig.send(note("Chat", "Ana " + std::to_string(i)));
    const auto c = rig.calls(3);
    ASSERT_EQ(c.size(), 3u) << "the toasts came while the portal kept the screenshot waiting";
    EXPECT_NE(c[2].find("Ana 2"), std::string::npos) << c[2];
    std::vector<std::string> answers;
    for (const auto& m : rig.settle())
        if (m.kind == 0x0A) answers.emplace_back(m.payload.begin() + 4, m.payload.end());
    EXPECT_EQ(answers, std::vector<std::string>{"Print falhou: o print anterior ainda espera a tela"})
        << "the second tap is answered at once; the first waits for the portal";

    answer->set_value();
    std::optional<LinkMessage> reply;
    while (auto m = rig.phone.recv_timeout(10s)) {
        if (m->kind == 0x0A) {
            reply = std::move(*m);
            break;
        }
    }
    ASSERT_TRUE(reply) << "the screenshot's answer reached the phone";
    EXPECT_EQ(reply->payload.at(0), 2);
    EXPECT_EQ(asked->load(), 1) << "the second request never reached the portal";
}

TEST(LinkFeatures, ToastsFollowTheSettingsAndThePcMode) {
    Rig rig("body");
    TORVI_NEED(rig);
    rig.start();
    struct Case {
        const char* name;
        bool show, sound, calls, modes_auto;
        std::uint8_t mode;
        bool is_call;
        const char* want;  // the toast's summary and hints, "" for none
    } cases[] = {
        {"defaults", true, true, true, true, 0, false, "Ana|"},
        {"no sound", true, false, true, true, 0, false, "Ana|suppress-sound=true;"},
        {"toasts off", false, true, true, true, 0, false, ""},
        {"toasts off, a call", false, false, true, true, 0, true, "📞 Ana|"},
        {"toasts and calls off", false, true, false, true, 0, true, ""},
        {"game mode", true, true, true, true, 1, false, ""},
        {"meeting mode, a call", true, false, true, true, 2, true, "📞 Ana|"},
        {"meeting mode, calls off", true, true, false, true, 2, true, ""},
        {"game mode, modes not automatic", true, false, true, false, 1, false, "Ana|suppress-sound=true;"},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        torvi::settings::update([&](torvi::settings::Settings& s) {
            s.notif_show = c.show;
            s.notif_sound = c.sound;
            s.notif_calls = c.calls;
            s.modes_auto = c.modes_auto;
        });
        rig.pc_mode = c.mode;
        auto n = note("App", "Ana", "");
        n.is_call = c.is_call;
        rig.send(n);
        rig.send(feature::FileSent{"marca.txt", 1, 0});  // a toast of its own after each case
        const std::size_t want = std::string(c.want).empty() ? 1 : 2;
        const auto calls = rig.calls(seen + want);
        ASSERT_EQ(calls.size(), seen + want) << c.name;
        if (want == 2) {
            const std::string line = calls[seen];
            const auto summary_at = line.find("||") + 2;
            const std::string summary = line.substr(summary_at, line.find('|', summary_at) - summary_at);
            const auto hints_end = line.rfind('|');
            const auto hints_at = line.rfind('|', hints_end - 1) + 1;
            EXPECT_EQ(summary + "|" + line.substr(hints_at, hints_end - hints_at), c.want) << c.name;
        }
        EXPECT_NE(calls.back().find("Enviado ao celular"), std::string::npos) << c.name;
        seen += want;
    }
    // Stored and counted either way.
    EXPECT_EQ(appstate::with_state([](appstate::AppState& s) { return s.notification_day.counts.at("App"); }), 9u);
}

TEST(LinkFeatures, OneTimeCodeGoesToTheClipboardAsASecretAndComesOffAfterTwoMinutes) {
    Rig rig("body");
    TORVI_NEED(rig);
    torvi::settings::update([](torvi::settings::Settings& s) { s.notif_show = false; });
    rig.clip->text = "antes";
    rig.start();
    rig.send(code_note());
    const auto c = rig.calls(1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0],
              "Notify|Torvi|0||Código 123456 copiado|Banco · Seu código\\nCtrl+V para colar · sai da área de "
              "transferência em 2 min||suppress-sound=true;transient=true;|-1");
    EXPECT_EQ(rig.clip->get_text(), "123456");
    EXPECT_TRUE(rig.clip->secret);
    ASSERT_TRUE(rig.sleep->wait_asked(1));
    EXPECT_EQ(rig.sleep->asked[0], 120s);
    rig.settle();
    const auto feed = appstate::activity_copy();
    ASSERT_EQ(feed.size(), 1u) << "no call line, no other toast";
    EXPECT_EQ(feed[0].text, "Código de Banco copiado");
    EXPECT_EQ(feed[0].kind, 9);
    EXPECT_EQ(appstate::notifications_copy().size(), 1u);

    rig.sleep->pass();
    for (int i = 0; i < 500 && rig.clip->get_text() != "antes"; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(rig.clip->get_text(), "antes");
    EXPECT_FALSE(rig.clip->secret);
}

TEST(LinkFeatures, ACodeTheClipboardRefusedIsAnOrdinaryNotification) {
    Rig rig("body");
    TORVI_NEED(rig);
    rig.clip->refuse = true;
    rig.start();
    rig.send(code_note());
    const auto c = rig.calls(1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], "Notify|Torvi|0||Seu código|Use 123456\\nBanco · celular|||-1");
    rig.settle();
    EXPECT_TRUE(appstate::activity_copy().empty());
    EXPECT_TRUE(rig.sleep->asked.empty());
}

TEST(LinkFeatures, ReplyResultsBecomeLinesAndMarkTheConversation) {
    Rig rig("body");
    TORVI_NEED(rig);
    rig.start();
    auto n = note("WhatsApp", "Ana");
    n.key = "k1";
    n.reply_allowed = true;
    rig.send(n);
    rig.send(feature::ReplyResult{"k1", "enviada", true});
    rig.send(feature::ReplyResult{"k1", "arquivada", true});
    rig.send(feature::ReplyResult{"k1", "falhou", false});
    rig.send(feature::ReplyResult{"sumiu", "falhou", false});
    rig.send(feature::ReplyResult{"sumiu", "feito", true});
    rig.settle();
    const auto feed = appstate::activity_copy();
    ASSERT_EQ(feed.size(), 5u);
    const std::vector<std::pair<std::string, int>> want = {
        {"Celular: feito", 0}, {"Celular: falhou", 8}, {"Ana: falhou", 8}, {"Ana · arquivada", 0},
        {"Resposta enviada para Ana", 2}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(feed[i].text, want[i].first);
        EXPECT_EQ(feed[i].kind, want[i].second) << feed[i].text;
    }
    const auto rec = appstate::find_notification_by_key("k1");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->done_on_phone, "arquivada");
    EXPECT_FALSE(rec->unanswered);
    const auto c = rig.calls(3);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[1], "Notify|Torvi|0||O celular não concluiu|falhou\\nAna||suppress-sound=true;|-1");
    EXPECT_EQ(c[2], "Notify|Torvi|0||O celular não concluiu|falhou||suppress-sound=true;|-1");
}

TEST(LinkFeatures, CallsPauseOrLowerOnceAndUndoTheSameChoice) {
    using torvi::media::msg::CallPause;
    using torvi::mixer::msg::CallVolume;
    struct Case {
        const char* name;
        bool duck, pause;
        std::vector<std::uint8_t> states;
        bool pause_off_mid_call;  // the setting changes after the first state
        std::vector<bool> paused, ducked;
        std::vector<std::string> lines;  // newest first
    } cases[] = {
        {"pause", true, true, {1, 2, 2, 0}, false, {true, false}, {},
         {"Ligação encerrada: mídia do PC retomada", "Ligação no celular: mídia do PC pausada"}},
        {"lower", true, false, {1, 2, 0, 0}, false, {}, {true, false},
         {"Ligação encerrada: som do PC de volta", "Ligação no celular: som do PC abaixado"}},
        {"answered at once", true, false, {2, 0}, false, {}, {true, false},
         {"Ligação encerrada: som do PC de volta", "Ligação no celular: som do PC abaixado"}},
        {"setting changed mid-call", true, true, {1, 0}, true, {true, false}, {},
         {"Ligação encerrada: mídia do PC retomada", "Ligação no celular: mídia do PC pausada"}},
        {"calls leave the sound alone", false, true, {1, 2, 0}, false, {}, {}, {}},
    };
    for (const auto& c : cases) {
        Rig rig;
        torvi::settings::update([&](torvi::settings::Settings& s) {
            s.call_duck = c.duck;
            s.call_pause = c.pause;
        });
        rig.start();
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            rig.send(feature::CallState{c.states[i]});
            if (i == 0 && c.pause_off_mid_call) {
                rig.settle();
                torvi::settings::set_call_pause(false);
            }
        }
        rig.settle();
        std::vector<bool> paused, ducked;
        for (const auto& m : all_of<CallPause>(rig.media)) paused.push_back(m.pause);
        for (const auto& m : all_of<CallVolume>(rig.mixer)) ducked.push_back(m.lower);
        EXPECT_EQ(paused, c.paused) << c.name;
        EXPECT_EQ(ducked, c.ducked) << c.name;
        EXPECT_EQ(texts(appstate::activity_copy()), c.lines) << c.name;
    }
}

TEST(LinkFeatures, ALinkDropMidCallUndoesItSilently) {
    Rig rig;
    torvi::settings::update([](torvi::settings::Settings& s) { s.call_pause = true; });
    rig.start();
    rig.send(feature::PhoneControlState{"toque para controlar", true});
    rig.send(feature::CallState{2});
    rig.send(feature::LinkState{false});
    rig.send(feature::CallState{0});  // the call is already over here
    rig.send(feature::CallState{1});  // the next call starts from idle
    rig.settle();
    std::vector<bool> paused;
    while (auto m = rig.media.try_recv()) paused.push_back(std::get<torvi::media::msg::CallPause>(*m).pause);
    EXPECT_EQ(paused, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(texts(appstate::activity_copy()),
              (std::vector<std::string>{"Ligação no celular: mídia do PC pausada", "Ligação no celular: mídia do PC pausada"}));
    EXPECT_FALSE(torvi::mirror::phone_control_ready.load());
}

TEST(LinkFeatures, PhoneScreenControlStateAndTheClosedMirror) {
    Rig rig;
    rig.start();
    rig.send(feature::PhoneControlState{"Ative o acesso", false});
    rig.settle();
    EXPECT_FALSE(torvi::mirror::phone_control_ready.load());
    EXPECT_EQ(torvi::mirror::phone_control_hint(), "Ative o acesso");
    rig.send(feature::PhoneControlState{"", true});
    rig.send(feature::PhoneScreenShown{1080, 2340, true});
    rig.send(feature::PhoneScreenShown{0, 0, false});
    rig.settle();
    EXPECT_TRUE(torvi::mirror::phone_control_ready.load());
    EXPECT_EQ(torvi::mirror::phone_control_hint(), "");
    auto m = rig.mirror.try_recv();
    ASSERT_TRUE(m);
    const auto* open = std::get_if<torvi::mirror::msg::Open>(&*m);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->width, 1080);
    EXPECT_EQ(open->height, 2340);
    m = rig.mirror.try_recv();
    ASSERT_TRUE(m);
    EXPECT_TRUE(std::holds_alternative<torvi::mirror::msg::Close>(*m));
    EXPECT_EQ(texts(appstate::activity_copy()), std::vector<std::string>{"Tela do celular aberta no PC"});

    // The window already open: no second line.
    torvi::mirror::window_open.store(true);
    rig.send(feature::PhoneScreenShown{720, 1600, true});
    rig.settle();
    torvi::mirror::window_open.store(false);
    EXPECT_EQ(appstate::activity_copy().size(), 1u);

    // Two closes waiting: two stop requests. The mirror's side sleeps
    // meanwhile, so the closes themselves must wake it.
    ASSERT_TRUE(rig.mirror_closed.send({}));
    auto rec = rig.phone.recv_timeout(10s);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->kind, 0x0E);
    EXPECT_EQ(rec->payload, Bytes{0});
    ASSERT_TRUE(rig.mirror_closed.send({}));
    ASSERT_TRUE(rig.mirror_closed.send({}));
    for (int i = 0; i < 2; ++i) {
        rec = rig.phone.recv_timeout(10s);
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->kind, 0x0E);
    }
    EXPECT_TRUE(rig.settle().empty());
}

TEST(LinkFeatures, LinksFromThePhoneOpenOnlyWhenTheTextIsOneLink) {
    Rig rig;
    rig.start();
    rig.send(feature::PhoneLink{"  https://a.example/x?y=1 \n"});
    rig.send(feature::PhoneLink{"veja https://a.example/x"});
    rig.send(feature::PhoneLink{"ftp://a.example/x"});
    rig.settle();
    EXPECT_EQ(rig.opened, std::vector<std::string>{"https://a.example/x?y=1"});
    rig.open_fails = true;
    rig.send(feature::PhoneLink{"http://b.example"});
    rig.settle();
    const auto feed = appstate::activity_copy();
    ASSERT_EQ(feed.size(), 2u);
    EXPECT_EQ(feed[1].text, "Link do celular aberto: a.example");
    EXPECT_EQ(feed[0].text, "Não foi possível abrir \"http://b.example\"");
    EXPECT_EQ(feed[0].kind, 8);
}

TEST(LinkFeatures, PcLinkRequestsAreAnsweredWithTheCopiedLinkOrAnError) {
    struct Case {
        std::optional<std::string> clipboard;
        std::uint32_t version;
        std::uint8_t kind;
        std::string text;
    } cases[] = {
        {"see https://a.example/x and http://b", 2'019'000, 0x1B, "https://a.example/x"},
        {"see https://a.example/x", 2'018'009, 0x0A, "Atualize o Torvi no celular"},
        {"sem link", 2'019'000, 0x0A, "Nenhum link copiado no PC"},
        {std::nullopt, 2'019'000, 0x0A, "Nenhum link copiado no PC"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.clip->text = c.clipboard;
        rig.app_version = c.version;
        rig.start();
        rig.send(feature::PcLinkRequest{});
        const auto got = rig.settle();
        ASSERT_EQ(got.size(), 1u) << c.text;
        EXPECT_EQ(got[0].kind, c.kind) << c.text;
        Bytes want = c.kind == 0x0A ? Bytes{2, 0} : Bytes{};
        const auto s = link_str(c.text);
        want.insert(want.end(), s.begin(), s.end());
        EXPECT_EQ(got[0].payload, want) << c.text;
    }
}

TEST(LinkFeatures, SentAndFailedTransfersReachTheHistory) {
    Rig rig("body");
    TORVI_NEED(rig);
    rig.start();
    rig.send(feature::FileSent{"a.pdf", 2048, 0});
    rig.send(feature::FileSent{"print.png", 10, 2});
    rig.send(feature::FileSent{"quieto.txt", 5, 1});
    rig.send(feature::TransferFailed{"", "cancelado no celular", true});
    rig.send(feature::TransferFailed{"b.zip", "recusado", false});
    rig.settle();
    const auto h = torvi::appstate::history_snapshot();
    ASSERT_EQ(h.size(), 5u);
    struct Row {
        std::string name, status;
        std::uint64_t size;
        bool incoming, ok;
    } want[] = {{"b.zip", "recusado", 0, false, false},
                {"arquivo", "cancelado no celular", 0, true, false},
                {"quieto.txt", "Enviado", 5, false, true},
                {"print.png", "Na galeria", 10, false, true},
                {"a.pdf", "Enviado", 2048, false, true}};
    for (std::size_t i = 0; i < h.size(); ++i) {
        EXPECT_EQ(h[i].name, want[i].name);
        EXPECT_EQ(h[i].status, want[i].status) << h[i].name;
        EXPECT_EQ(h[i].size, want[i].size) << h[i].name;
        EXPECT_EQ(h[i].incoming, want[i].incoming) << h[i].name;
        EXPECT_EQ(h[i].ok, want[i].ok) << h[i].name;
        EXPECT_FALSE(h[i].path) << h[i].name;
        EXPECT_EQ(h[i].time.size(), 5u);
    }
    const auto feed = appstate::activity_copy();
    ASSERT_EQ(feed.size(), 3u) << "failures make no line";
    EXPECT_EQ(feed[0].text, "Enviado ao celular: quieto.txt");
    EXPECT_EQ(feed[0].kind, 2);
    EXPECT_EQ(feed[1].text, "Print do PC salvo na galeria do celular");
    EXPECT_EQ(feed[1].kind, 6);
    EXPECT_EQ(feed[2].text, "Enviado ao celular: a.pdf");
    const auto c = rig.calls(1);
    ASSERT_EQ(c.size(), 1u) << "only the Downloads destination has a toast";
    EXPECT_EQ(c[0], "Notify|Torvi|0||Enviado ao celular|a.pdf\\nDownloads/Torvi no celular||suppress-sound=true;|-1");
}

TEST(LinkFeatures, TheOpenFolderLosesFilesOlderThanADay) {
    torvi::test::TempHome home;
    const fs::path dir = home.root() / "Abrir";
    fs::create_directories(dir / "pasta");
    const auto now = fs::file_time_type::clock::now();
    struct Case {
        const char* name;
        std::chrono::seconds age;
        bool kept;
    } cases[] = {
        {"exactly a day", 86'400s, true},
        {"a second more", 86'401s, false},
        {"in the future", -3600s, true},
        {"fresh", 10s, true},
    };
    for (const auto& c : cases) {
        torvi::test::write_file(dir / c.name, "x");
        fs::last_write_time(dir / c.name, now - c.age);
    }
    fs::last_write_time(dir / "pasta", now - 100'000s);
    torvi::phonefiles::clean_open_folder(dir, now);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.kept) << c.name;
    EXPECT_TRUE(fs::exists(dir / "pasta")) << "folders are left alone";
    torvi::phonefiles::clean_open_folder(home.root() / "none", now);  // a missing folder is no error
}
