// Each long-lived worker made to fail shows the failure on the card or row of
// the feature it serves, as its guard logged it, and the card clears once the
// worker runs again. A worker fails for real: its own thread, through the
// service it uses (a fake of the platform's interface that throws, a bus that
// goes away, a second start's request), or where its service fails only as a
// value, a hook it takes at its making.
#include "audio/audiodrv.hpp"
#include "audio/mixer.hpp"
#include "base/filewriter.hpp"
#include "base/worker.hpp"
#include "desktop/clipboard.hpp"
#include "desktop/clipimg.hpp"
#include "desktop/deck.hpp"
#include "desktop/keys.hpp"
#include "desktop/media.hpp"
#include "desktop/notify.hpp"
#include "desktop/perf.hpp"
#include "features/folders/userdirs.hpp"
#include "link/link.hpp"
#include "link/linkstate.hpp"
#include "link/transfer.hpp"
#include "platform/camera.hpp"
#include "platform/ending.hpp"
#include "platform/folders.hpp"
#include "platform/input.hpp"
#include "platform/instance.hpp"
#include "platform/media_sessions.hpp"
#include "platform/net.hpp"
#include "platform/process.hpp"
#include "platform/sound.hpp"
#include "support/core_phone.hpp"
#include "support/eventually.hpp"
#include "support/fake_bus.hpp"
#include "support/scoped_env.hpp"
#include "support/xvfb.hpp"
#include "update/check.hpp"
#include "update/phone_app.hpp"
#include "video/mirror.hpp"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <utility>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

namespace worker = torvi::worker;
using torvi::testing::eventually;
using torvi::ui::UiSnapshot;

namespace {

// One worker's run: it throws while `throwing`, then works (a body that has
// nothing to do waits for good). Kept for the process: detached workers
// still hold it when the test ends.
struct Control {
    explicit Control(std::string name) : what("falha de teste em " + name) {}
    void fail_if_asked() const {
        if (throwing.load()) throw std::runtime_error(what);
    }
    void wait_for_good() {
        std::unique_lock lk(mu);
        never.wait(lk, [] { return false; });
    }
    const std::string what;
    std::atomic<bool> throwing{true};
    std::mutex mu;
    std::condition_variable never;
    // What a worker started by the row keeps for its run.
    std::shared_ptr<void> held;
    std::function<void()> poke;  // sets the worker going once more, where it waits for work
    std::function<void()> heal;   // its service works again, where not throwing is not enough
    std::function<void()> again;  // runs it again, where nothing restarts it
    std::function<void()> done;   // what the row undoes once it passed
};

// A body under the guard by the worker's name, started as its thread is.
void guarded_thread(const std::string& name, Control& c) {
    std::thread([name, &c] {
        worker::guarded(name, [&] {
            c.fail_if_asked();
            c.wait_for_good();
        });
    }).detach();
}

struct ThrowingInput : torvi::platform::InputDevice {
    explicit ThrowingInput(Control& c) : c(c) {}
    std::size_t send(const std::vector<torvi::platform::InputRecord>& r) override {
        c.fail_if_asked();
        return r.size();
    }
    Control& c;
};

struct WatchFailingClipboard : torvi::platform::Clipboard {
    explicit WatchFailingClipboard(Control& c) : c(c) {}
    std::optional<std::string> text() override { return std::nullopt; }
    bool set_text(std::string_view, bool) override { return false; }
    bool clear() override { return false; }
    bool is_secret() override { return false; }
    std::optional<std::vector<unsigned char>> image_png(const torvi::platform::ClipboardLimits&) override {
        return std::nullopt;
    }
    bool watch(std::function<void()>) override {
        c.fail_if_asked();
        return true;
    }
    Control& c;
};

// A clipboard whose image throws while asked to.
struct ImageFailingClipboard : WatchFailingClipboard {
    using WatchFailingClipboard::WatchFailingClipboard;
    std::optional<std::vector<unsigned char>> image_png(const torvi::platform::ClipboardLimits&) override {
        c.fail_if_asked();
        return std::nullopt;
    }
};

// A sound server that throws at the mixer's first question while asked to.
struct ThrowingSoundHost : torvi::platform::SoundHost {
    explicit ThrowingSoundHost(Control& c) : c(c) {}
    using Deadline = torvi::platform::Deadline;
    std::optional<std::string> default_sink_name(Deadline) override {
        c.fail_if_asked();
        return std::nullopt;
    }
    std::expected<torvi::platform::SoundDevice, std::string> sink(const std::string&, Deadline) override {
        return std::unexpected(std::string("none"));
    }
    std::expected<std::unique_ptr<torvi::platform::SoundStream>, std::string> record(
        const torvi::platform::StreamParams&, torvi::platform::CaptureCallback, torvi::platform::StreamFailed,
        Deadline) override {
        return std::unexpected(std::string("none"));
    }
    std::expected<std::unique_ptr<torvi::platform::SoundStream>, std::string> play(
        const torvi::platform::StreamParams&, torvi::platform::RenderCallback, torvi::platform::StreamFailed,
        Deadline) override {
        return std::unexpected(std::string("none"));
    }
    std::expected<std::vector<ProgramStream>, std::string> program_streams(const std::string&, Deadline) override {
        return std::unexpected(std::string("none"));
    }
    bool set_program_level(std::uint32_t, float, Deadline) override { return false; }
    bool set_program_muted(std::uint32_t, bool, Deadline) override { return false; }
    std::expected<SinkLevel, std::string> sink_level(const std::string&, Deadline) override {
        return std::unexpected(std::string("none"));
    }
    bool set_sink_level(const std::string&, float, Deadline) override { return false; }
    bool set_sink_muted(const std::string&, bool, Deadline) override { return false; }
    Control& c;
};

// Media sessions whose player list throws while asked to: the media worker
// asks for it as soon as it is connected.
struct ThrowingSessions : torvi::platform::MediaSessions {
    explicit ThrowingSessions(Control& c) : c(c) {}
    bool connected() const override { return true; }
    std::vector<std::string> players() override {
        c.fail_if_asked();
        return {};
    }
    std::optional<torvi::platform::MediaPlayer> player(const std::string&) override { return std::nullopt; }
    bool call(const std::string&, torvi::platform::MediaCall) override { return false; }
    bool set_position(const std::string&, const std::string&, std::int64_t, std::int64_t) override { return false; }
    bool set_shuffle(const std::string&, bool) override { return false; }
    bool set_loop(const std::string&, const std::string&) override { return false; }
    Control& c;
};

// A local program's notice to the listener at `port`, up to the listener's answer or close.
void local_notice(std::uint16_t port) {
    auto conn = torvi::platform::tcp_connect("127.0.0.1", port, std::chrono::milliseconds(1000));
    if (!conn) return;
    const std::string_view preamble = "TORVINOTE1";
    (void)conn->write_all(std::span(reinterpret_cast<const std::uint8_t*>(preamble.data()), preamble.size()));
    conn->shutdown_write();
    (void)conn->read_until_close(1);
}

// A received file's sink whose `thread` throws as it takes the chunks; it
// takes them again after its back-off. A batch wakes the disk thread.
void receive_chunks(Control& c, std::string_view thread, const std::filesystem::path& dir) {
    auto file = torvi::platform::File::create_truncate(dir / "chunks.part");
    ASSERT_TRUE(file) << file.error();
    auto sink = std::make_shared<torvi::transfer::ChunkSink>(
        std::move(*file), torvi::transfer::Sha256{}, [&c, thread](std::string_view t) {
            if (t == thread) c.fail_if_asked();
        });
    const std::uint8_t chunk[16] = {};
    // A thread that took the first chunks and failed already refuses the rest.
    for (std::uint32_t i = 0; i < torvi::transfer::ChunkSink::batch; ++i)
        if (!sink->append(chunk)) break;
    c.held = sink;
    // Its threads end with it, at the end of the transfer.
    c.done = [&c] { c.held.reset(); };
}

// A session bus at a fixed address, which can go away and come back there.
struct FixedBus {
    explicit FixedBus(const std::filesystem::path& dir)
        : socket(dir / "session-bus"), address("unix:path=" + socket.string()) {}
    bool start() {
        std::error_code ec;
        std::filesystem::remove(socket, ec);
        pid = std::atoi(
            torvi::test::run_out("dbus-daemon --session --fork --print-pid=1 --address=" + address + " 2>/dev/null").c_str());
        return pid > 0;
    }
    void stop() const { ::kill(pid, SIGTERM); }
    std::filesystem::path socket;
    std::string address;
    int pid = 0;
};

// The least notification service: its name and its capabilities, on the
// session bus in this process.
std::shared_ptr<sdbus::IObject> notification_service() {
    std::shared_ptr<sdbus::IConnection> bus = sdbus::createSessionBusConnection("org.freedesktop.Notifications");
    std::shared_ptr<sdbus::IObject> service(sdbus::createObject(*bus, "/org/freedesktop/Notifications").release(),
                                            [bus](sdbus::IObject* o) {
                                                delete o;
                                                bus->leaveEventLoop();
                                            });
    service->registerMethod("GetCapabilities").onInterface("org.freedesktop.Notifications").implementedAs([] {
        return std::vector<std::string>{"body"};
    });
    service->finishRegistration();
    bus->enterEventLoopAsync();
    return service;
}

struct Row {
    std::string thread;
    std::function<void(Control&)> start;
    std::string UiSnapshot::*card;
};

std::vector<Row> rows(const std::filesystem::path& dir) {
    auto guarded = [](std::string_view name) { return [n = std::string(name)](Control& c) { guarded_thread(n, c); }; };
    return {
        // Through the workers' own doors.
        {"torvi-deck",
         [](Control& c) {
             auto [tx, rx] = torvi::chan::bounded<torvi::deck::DeckAction>(64);
             auto [rtx, rrx] = torvi::chan::unbounded<torvi::deck::DeckResult>();
             torvi::deck::DeckServices services;
             services.desktop_locked = [&c] {
                 c.fail_if_asked();
                 return false;
             };
             services.input = std::make_shared<ThrowingInput>(c);
             ASSERT_TRUE(torvi::deck::spawn_deck_thread(std::move(rx), std::move(rtx), services));
             c.held = std::make_shared<decltype(rrx)>(std::move(rrx));
             c.poke = [tx = std::move(tx)] { (void)tx.try_send({4, "x"}); };
         },
         &UiSnapshot::deck_failure},
        {"torvi-input",
         [](Control& c) {
             auto queued = torvi::keys::queued_input(std::make_shared<ThrowingInput>(c));
             c.held = queued;
             c.poke = [queued] { (void)queued->send({torvi::keys::key_input(0x41, false)}); };
         },
         &UiSnapshot::remote_input_failure},
        {"torvi-clipboard",
         [](Control& c) {
             auto [tt, tr] = torvi::chan::bounded<std::string>(1);
             auto [it, ir] = torvi::chan::bounded<torvi::clipimg::SavedImage>(1);
             ASSERT_TRUE(torvi::clipboard::spawn_clipboard_thread(std::make_shared<WatchFailingClipboard>(c),
                                                                  {std::move(tt), std::move(it)}));
         },
         &UiSnapshot::clip_auto_failure},
        {"torvi-update-check",
         [](Control& c) {
             torvi::appupdate::CheckServices sv;
             sv.sources = {{"https://updates.invalid/torvi-latest.txt", "https://updates.invalid/dl/"}};
             sv.fetch = [&c](std::string_view, std::uint64_t, const torvi::platform::ChunkHandler&)
                 -> std::expected<void, std::string> {
                 c.fail_if_asked();
                 return std::unexpected(std::string("offline"));
             };
             static torvi::appupdate::UpdateShared shared;
             sv.shared = &shared;
             sv.log = [](std::string_view) {};
             sv.announce = [](std::string) {};
             sv.sleep = [&c](std::chrono::seconds s) {
                 if (s == torvi::appupdate::check_period) c.wait_for_good();
             };
             torvi::appupdate::start_update_check(std::move(sv));
         },
         &UiSnapshot::update_status_text},
        {"torvi-camwatch",
         [dir](Control& c) {
             auto file = std::make_shared<std::filesystem::path>(dir / "camwatch");
             std::ofstream(*file) << "x";
             auto watch = std::make_shared<std::unique_ptr<torvi::platform::OpenWatch>>();
             auto make = [&c, file, watch] {
                 *watch = std::make_unique<torvi::platform::OpenWatch>([&c] { c.fail_if_asked(); });
                 ASSERT_TRUE((*watch)->follow(*file));
             };
             make();
             c.held = watch;
             c.poke = [file] { std::ifstream{*file}; };
             // The webcam watches afresh with each device it opens.
             c.again = make;
         },
         &UiSnapshot::webcam_status},
        {"torvi-mirror-band",
         [](Control& c) {
             const std::function<void(int)> band = [&c](int k) {
                 if (k == 1) c.fail_if_asked();
             };
             c.poke = [band] { (void)torvi::mirror::run_bands(3, band); };
             c.again = c.poke;
         },
         &UiSnapshot::mirror_failure},
        {"torvi-mixer",
         [](Control& c) {
             auto [tx, rx] = torvi::chan::unbounded<torvi::mixer::MixerCommand>();
             auto socket = torvi::platform::UdpSocket::bind(0, true);
             ASSERT_TRUE(socket);
             ASSERT_TRUE(torvi::mixer::spawn_mixer_thread(std::move(*socket), std::move(rx),
                                                          std::make_shared<ThrowingSoundHost>(c)));
             // The guard starts it afresh after its back-off.
             c.poke = [tx = std::move(tx)] { (void)tx.send(torvi::mixer::msg::MasterStep{1}); };
         },
         &UiSnapshot::notice_text},
        {"torvi-instance",
         [](Control& c) {
             const std::string name = "torvi-failures-" + std::to_string(::getpid());
             std::shared_ptr<torvi::platform::SingleInstance> first = torvi::platform::acquire_single_instance(name.c_str());
             ASSERT_TRUE(first->is_first());
             first->listen([&c] { c.fail_if_asked(); });
             c.held = first;
             // A second start asks the first for its window.
             c.poke = [name] { (void)torvi::platform::acquire_single_instance(name.c_str())->request_show(); };
             c.done = [name] {
                 std::error_code ec;
                 for (const char* end : {".lock", ".sock"})
                     std::filesystem::remove(*torvi::platform::runtime_folder() / (name + end), ec);
             };
         },
         &UiSnapshot::notice_text},
        {"torvi-mpris",
         [](Control& c) {
             std::shared_ptr<torvi::platform::MediaSessions> sessions = torvi::platform::connect_media_sessions();
             ASSERT_TRUE(sessions) << "no session bus";
             sessions->follow([&c] { c.fail_if_asked(); });
             // A player that takes its name is told to the follower, which throws.
             auto player = std::shared_ptr<sdbus::IConnection>(
                 sdbus::createSessionBusConnection("org.mpris.MediaPlayer2.torvitest" + std::to_string(::getpid())));
             c.held = std::make_shared<std::pair<decltype(sessions), decltype(player)>>(sessions, player);
             // The media worker connects afresh to a watch that ended.
             c.again = [&c] { c.held = torvi::platform::connect_media_sessions(); };
         },
         &UiSnapshot::notice_text},
        {"torvi-signals",
         [](Control& c) {
             ASSERT_TRUE(torvi::platform::on_end_signals([&c](int) { c.fail_if_asked(); }));
             c.poke = [] { ::kill(::getpid(), SIGHUP); };
         },
         &UiSnapshot::notice_text},
        {"torvi-toast-bus",
         [dir](Control& c) {
             auto bus = std::make_shared<FixedBus>(dir);
             ASSERT_TRUE(bus->start()) << "dbus-daemon did not start";
             auto env = std::make_shared<torvi::test::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus->address);
             auto toasts = std::make_shared<torvi::notify::Toasts>();
             // No notification service answers: the thread then follows the bus alone.
             EXPECT_FALSE(toasts->ready());
             bus->stop();
             c.held = std::make_shared<std::tuple<decltype(bus), decltype(env), decltype(toasts)>>(bus, env, toasts);
             c.heal = [bus] { ASSERT_TRUE(bus->start()); };
             // A notification service on the bus that came back gets the toasts;
             // then the toasts go before their bus does, so that no drop is left on the card.
             c.done = [&c, bus, toasts = std::weak_ptr(toasts)] {
                 {
                     // Gone before the bus: its loop would not outlive a bus that drops.
                     const auto service = notification_service();
                     EXPECT_TRUE(eventually(
                         [&] { return toasts.lock()->reply_offer() == torvi::notify::ReplyOffer::button; }));
                 }
                 c.held.reset();
                 EXPECT_TRUE(toasts.expired());
                 bus->stop();
             };
         },
         &UiSnapshot::notice_text},
        {"torvi-writer",
         [](Control& c) { c.poke = [&c] { torvi::filewriter::post([&c] { c.fail_if_asked(); }); }; },
         &UiSnapshot::notice_text},
        {"torvi-media",
         [](Control& c) {
             auto [tx, rx] = torvi::chan::unbounded<torvi::media::MediaCommand>();
             auto socket = torvi::platform::UdpSocket::bind(0, true);
             ASSERT_TRUE(socket);
             ASSERT_TRUE(torvi::media::spawn_media_thread(std::move(*socket), std::move(rx), false,
                                                          [&c] { return std::make_unique<ThrowingSessions>(c); }));
             // The guard starts it afresh after its back-off, and it connects again.
             c.held = std::make_shared<decltype(tx)>(std::move(tx));
         },
         &UiSnapshot::notice_text},
        {"torvi-perf",
         [](Control& c) {
             torvi::perf::Sources sources;
             sources.before_reading = [&c] { c.fail_if_asked(); };
             torvi::perf::Timings timings;
             timings.prime = std::chrono::milliseconds(1);
             timings.period = std::chrono::milliseconds(100);
             const auto sampler = torvi::perf::make_sampler(std::move(sources), timings);
             c.held = sampler;
             c.poke = [sampler] { sampler->touch_request(); };
         },
         &UiSnapshot::notice_text},
        {"torvi-audiodrv",
         [](Control& c) {
             // Each request probes once; one asked while a probe runs waits for it.
             c.poke = [host = std::make_shared<ThrowingSoundHost>(c)] { torvi::audiodrv::spawn_output_probe(host); };
         },
         &UiSnapshot::driver_switch_result},
        {"torvi-local",
         [](Control& c) {
             auto listener = torvi::platform::TcpListener::bind_any(0);
             ASSERT_TRUE(listener) << listener.error();
             const std::uint16_t port = listener->local_port();
             torvi::link::ListenerContext ctx;
             ctx.listener = std::move(*listener);
             ctx.link = std::make_shared<torvi::link::LinkState>();
             ctx.own_uid = torvi::platform::current_uid();
             // A notice asks which phone app would get it.
             ctx.app_version_code = [&c] {
                 c.fail_if_asked();
                 return std::uint32_t{0};
             };
             ASSERT_TRUE(torvi::link::start_listener(std::move(ctx)));
             c.poke = [port] { local_notice(port); };
         },
         &UiSnapshot::link_status},
        {"torvi-mirror-ctrl",
         [](Control& c) {
             torvi::mirror::Context ctx;
             ctx.send_to_phone = [&c](std::uint8_t, torvi::protocol::Bytes) { c.fail_if_asked(); };
             ASSERT_TRUE(torvi::mirror::spawn_control_thread(ctx));
             // The guard takes up the channel again after its back-off.
             c.poke = [] { (void)torvi::mirror::send_action({1}); };
         },
         &UiSnapshot::mirror_failure},
        {"torvi-link-disk", [dir](Control& c) { receive_chunks(c, torvi::transfer::disk_thread_name, dir); },
         &UiSnapshot::link_status},
        {"torvi-link-hash", [dir](Control& c) { receive_chunks(c, torvi::transfer::hash_thread_name, dir); },
         &UiSnapshot::link_status},
        {"torvi-keymap",
         [](Control& c) {
             struct Held {
                 torvi::test::Xvfb x;
                 std::shared_ptr<torvi::platform::InputDevice> device;  // gone before its display
             };
             auto held = std::make_shared<Held>();
             ASSERT_TRUE(held->x.up()) << held->x.why();
             held->device = torvi::platform::x_input_device(held->x.name().c_str(), [&c] { c.fail_if_asked(); });
             // A character on no layout borrows a spare key code, which the thread gives back a while later.
             auto snowman = [device = std::weak_ptr(held->device)] {
                 using R = torvi::platform::InputRecord;
                 R press{.kind = R::Kind::Char, .ch = U'\u2603'};
                 R release = press;
                 release.release = true;
                 if (const auto d = device.lock()) (void)d->send({press, release});
             };
             snowman();
             c.held = held;
             // A thread that failed ended; the next batch starts it afresh.
             c.poke = [&c, snowman] {
                 if (!c.throwing.load()) snowman();
             };
             c.done = [&c] { c.held.reset(); };
         },
         &UiSnapshot::remote_input_failure},
        {"torvi-userdirs",
         [](Control& c) {
             // The guard starts it afresh after its back-off, and it reads again.
             ASSERT_TRUE(torvi::userdirs::start_watch([&c] { c.fail_if_asked(); }));
         },
         &UiSnapshot::recv_stats_text},
        {"torvi-apk-hash",
         [dir](Control& c) {
             const auto folder = dir / "apk";
             std::filesystem::create_directories(folder);
             std::ofstream(folder / "torvi.apk") << "pacote";
             auto scanner = std::make_shared<torvi::update::PhoneAppScanner>(
                 std::vector{folder}, [&c](const torvi::update::PackageFile& f) {
                     c.fail_if_asked();
                     return torvi::update::read_package(f);
                 });
             c.held = scanner;
             // A hash that failed is asked again by the next scan.
             c.poke = [scanner] {
                 (void)scanner->take_result();
                 scanner->scan();
             };
         },
         &UiSnapshot::update_status_text},
        {"torvi-clip-image",
         [](Control& c) {
             auto read = [clip = std::make_shared<ImageFailingClipboard>(c)] {
                 torvi::clipimg::read_clipboard_image_async([](std::optional<torvi::protocol::Bytes>) {}, clip);
             };
             read();
             // Each read is a thread of its own.
             c.again = read;
         },
         &UiSnapshot::clip_auto_failure},
        {"torvi-portal",
         [dir](Control& c) {
             // No bus at that address: once it stops throwing, the thread asks,
             // finds no portal and ends as it should.
             auto device = torvi::platform::portal_input_device("unix:path=" + (dir / "no-bus").string(),
                                                                [&c] { c.fail_if_asked(); });
             auto move = [device = std::weak_ptr(device)] {
                 using R = torvi::platform::InputRecord;
                 if (const auto d = device.lock()) (void)d->send({R{.kind = R::Kind::Move, .dx = 1, .dy = 1}});
             };
             c.held = device;
             // Each batch without a session asks again, on a thread of its own.
             c.poke = move;
             c.done = [&c] { c.held.reset(); };
         },
         &UiSnapshot::remote_input_failure},
        // A stand-in under the guard by its name: the writer starts only inside
        // a paired link session; the row keeps its name on its card.
        {"torvi-link-write", guarded(torvi::link::writer_thread_name), &UiSnapshot::link_status},
    };
}

// What the log said of the thread's newest failure; empty before one. A band
// helper's failure is its picture's, which the mirror says once.
std::string logged_failure(const std::string& thread) {
    const std::string said = thread == torvi::mirror::band_thread_name ? "[MIRROR] conversão da imagem falhou: "
                                                                         : "[ERRO] thread " + thread + " falhou: ";
    const auto lines = torvi::log::recent_lines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const auto at = it->find(said);
        if (at == std::string::npos) continue;
        std::string what = it->substr(at + said.size());
        if (const auto cut = what.rfind(" · reiniciando"); cut != std::string::npos && cut + 15 == what.size())
            what.resize(cut);
        return what;
    }
    return {};
}

class WorkerFailures : public torvi::test::CorePhoneFixture {
protected:
    std::string card(const Row& r) { return core->build_snapshot(torvi::main::Clock::now()).*r.card; }
};

TEST_F(WorkerFailures, ShowOnTheirCardsUntilTheWorkerRunsAgain) {
    const std::string failed_mark(torvi::i18n::fill(worker::worker_failed_text, ""));
    for (const auto& row : rows(home.root())) {
        SCOPED_TRACE(row.thread);
        auto& c = *new Control(row.thread);
        row.start(c);
        if (HasFatalFailure()) return;
        // A worker that restarts throws again each time, so the card shows it
        // however late this thread looks: as the guard's log line says it.
        std::string logged;
        EXPECT_TRUE(eventually([&] {
            if (c.poke) c.poke();
            logged = logged_failure(row.thread);
            return !logged.empty() && card(row) == torvi::i18n::fill(worker::worker_failed_text, logged);
        })) << card(row) << " · logged: " << logged;
        c.throwing.store(false);
        if (c.heal) c.heal();
        if (c.again) c.again();
        EXPECT_TRUE(eventually([&] {
            if (c.poke) c.poke();
            return card(row).find(failed_mark) == std::string::npos;
        })) << card(row);
        if (c.done) c.done();
    }
}

// A band that throws fails that picture alone: the conversion returns with
// every other band done, and the next picture converts.
TEST(MirrorBands, AFailedBandFailsItsPictureAndTheNextConverts) {
    // The band that throws, in turn: one a helper may take, none, the caller's own.
    for (const int throwing : {2, -1, 0, -1}) {
        SCOPED_TRACE(throwing);
        std::vector<std::atomic<int>> ran(4);
        const std::function<void(int)> band = [&](int k) {
            ran[static_cast<std::size_t>(k)].fetch_add(1);
            if (k == throwing) throw std::runtime_error("banda quebrada");
        };
        EXPECT_EQ(torvi::mirror::run_bands(4, band), throwing < 0);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(ran[static_cast<std::size_t>(k)].load(), 1) << "band " << k;
        EXPECT_EQ(worker::failure_of(torvi::mirror::picture_failure_name).empty(), throwing < 0);
    }
}

}  // namespace
