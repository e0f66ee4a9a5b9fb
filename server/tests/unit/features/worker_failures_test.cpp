// Each long-lived worker made to fail shows the failure on the card or row of
// the feature it serves, and the card clears once the worker runs again.
#include "audio/audiodrv.hpp"
#include "audio/mixer.hpp"
#include "base/worker.hpp"
#include "desktop/clipboard.hpp"
#include "desktop/deck.hpp"
#include "desktop/keys.hpp"
#include "desktop/media.hpp"
#include "desktop/perf.hpp"
#include "link/linkstate.hpp"
#include "link/transfer.hpp"
#include "platform/camera.hpp"
#include "platform/input.hpp"
#include "platform/instance.hpp"
#include "platform/process.hpp"
#include "support/core_phone.hpp"
#include "support/eventually.hpp"
#include "update/check.hpp"
#include "video/mirror.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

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
    std::function<void()> again;  // runs it again, where nothing restarts it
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
void platform_thread(const std::string& name, Control& c) {
    std::thread([name, &c] {
        torvi::platform::run_guarded(
            name,
            [&] {
                c.fail_if_asked();
                c.wait_for_good();
            },
            true);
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

struct Row {
    std::string thread;
    std::function<void(Control&)> start;
    std::string UiSnapshot::*card;
};

std::vector<Row> rows() {
    auto guarded = [](std::string_view name) { return [n = std::string(name)](Control& c) { guarded_thread(n, c); }; };
    auto platform = [](std::string_view name) { return [n = std::string(name)](Control& c) { platform_thread(n, c); }; };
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
         [](Control& c) {
             auto file = std::make_shared<std::filesystem::path>(std::filesystem::temp_directory_path() /
                                                                 ("torvi-camwatch-" + std::to_string(::getpid())));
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
        // Under the guard by their names: what makes each throw lies outside the
        // program (the sound server, the media sessions, a client, the disk).
        {"torvi-media", guarded(torvi::media::media_thread_name), &UiSnapshot::notice_text},
        {"torvi-mixer", guarded(torvi::mixer::mixer_thread_name), &UiSnapshot::notice_text},
        {"torvi-perf", guarded(torvi::perf::perf_thread_name), &UiSnapshot::notice_text},
        {"torvi-audiodrv", guarded(torvi::audiodrv::probe_thread_name), &UiSnapshot::driver_switch_result},
        {"torvi-local", guarded(torvi::link::local_thread_name), &UiSnapshot::link_status},
        {"torvi-link-disk", guarded(torvi::transfer::disk_thread_name), &UiSnapshot::link_status},
        {"torvi-link-hash", guarded(torvi::transfer::hash_thread_name), &UiSnapshot::link_status},
        {"torvi-mirror-ctrl", guarded(torvi::mirror::control_thread_name), &UiSnapshot::mirror_failure},
        // The platform's own threads, under the guard the base installs.
        {"torvi-keymap", platform(torvi::platform::keymap_thread_name), &UiSnapshot::remote_input_failure},
        {"torvi-instance", platform(torvi::platform::instance_thread_name), &UiSnapshot::notice_text},
    };
}

class WorkerFailures : public torvi::test::CorePhoneFixture {
protected:
    std::string card(const Row& r) { return core->build_snapshot(torvi::main::Clock::now()).*r.card; }
};

TEST_F(WorkerFailures, ShowOnTheirCardsUntilTheWorkerRunsAgain) {
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.thread);
        auto& c = *new Control(row.thread);
        row.start(c);
        if (HasFatalFailure()) return;
        const std::string shown = torvi::i18n::fill(worker::worker_failed_text, c.what);
        // A worker that restarts throws again each time, so the card shows it
        // however late this thread looks.
        EXPECT_TRUE(eventually([&] {
            if (c.poke) c.poke();
            return card(row) == shown;
        })) << card(row);
        c.throwing.store(false);
        if (c.again) c.again();
        EXPECT_TRUE(eventually([&] { return card(row).find(c.what) == std::string::npos; })) << card(row);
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
