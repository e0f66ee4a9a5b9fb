// Applying the refresh to the window's root, and the 250 ms tick around it,
// driven with a fake native window.
#include "base/i18n.hpp"
#include "base/settings.hpp"
#include "support/temp_home.hpp"
#include "support/ui_snapshot.hpp"
#include "ui/refresh.hpp"
#include "ui/root.hpp"
#include "ui/ui.hpp"

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace torvi;

namespace {

// A spy on every property notification of the root.
class RootSpy {
public:
    explicit RootSpy(ui::WindowRoot& root) {
        const QMetaObject* mo = root.metaObject();
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (p.hasNotifySignal()) spies_.push_back(std::make_unique<QSignalSpy>(&root, p.notifySignal()));
        }
    }
    int total() const {
        int n = 0;
        for (const auto& s : spies_) n += static_cast<int>(s->count());
        return n;
    }
    void clear() {
        for (auto& s : spies_) s->clear();
    }

private:
    std::vector<std::unique_ptr<QSignalSpy>> spies_;
};

TEST(RefreshApply, SecondApplyOfTheSameSnapshotEmitsNothing) {
    ui::WindowRoot root;
    RootSpy spy(root);
    const ui::UiSnapshot s = test::busy_snapshot();
    ui::refresh_window(root, s);
    EXPECT_GT(spy.total(), 0);
    EXPECT_EQ(root.status_title(), "Transmitindo");
    EXPECT_EQ(root.pairing_code_text(), "000 042");
    EXPECT_EQ(root.thermal_level(), 1);
    EXPECT_EQ(root.transfer_count(), 3);

    spy.clear();
    ui::refresh_window(root, s);
    EXPECT_EQ(spy.total(), 0);

    // Without a report the heat, USB and signal marks, and without a transfer
    // its bar, keep what they showed.
    ui::UiSnapshot quiet = s;
    quiet.phone_report.reset();
    quiet.transfer_busy = false;
    ui::refresh_window(root, quiet);
    EXPECT_EQ(root.thermal_level(), 1);
    EXPECT_DOUBLE_EQ(root.transfer_detail_progress(), 0.2f);
    EXPECT_EQ(root.memory_percent_text(), "—");
}

// A value other than the field's start, and the root's reading of it.
QVariant moved(bool& field, const char*) { return field = !field; }
QVariant moved(int& field, const char*) { return field += 7; }
QVariant moved(double& field, const char*) { return field += 0.5; }
QVariant moved(std::string& field, const char* name) {
    field = std::string("text of ") + name;
    return QString::fromStdString(field);
}

// The snapshot's fields and the root's properties start alike, and each field
// reaches the property of its name once.
TEST(RefreshApply, EveryWindowFieldReachesItsProperty) {
    ui::WindowRoot root;
    ui::UiSnapshot s;
    struct Field {
        const char* name;
        QVariant value;
    };
    std::vector<Field> fields;
#define TORVI_MOVE(kind, n, v, note) fields.push_back({#n, moved(s.n, #n)});
    TORVI_WINDOW_FIELDS(TORVI_MOVE)
#undef TORVI_MOVE
    const QMetaObject* mo = root.metaObject();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const auto& f : fields) {
        const int at = mo->indexOfProperty(f.name);
        ASSERT_GE(at, 0) << f.name;
        spies.push_back(std::make_unique<QSignalSpy>(&root, mo->property(at).notifySignal()));
    }
    ui::refresh_window(root, ui::UiSnapshot{});
    for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(spies[i]->count(), 0) << fields[i].name;
    for (int pass = 0; pass < 2; ++pass) {
        ui::refresh_window(root, s);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            SCOPED_TRACE(fields[i].name);
            EXPECT_EQ(spies[i]->count(), 1);
            EXPECT_EQ(root.property(fields[i].name), fields[i].value);
        }
    }
}

class FakeWindow final : public ui::TickWindow {
public:
    explicit FakeWindow(ui::WindowRoot* r) : root_(r) {}
    bool found() const override { return true; }
    bool shown() const override { return shown_; }
    void hide() override {
        ++hides;
        shown_ = false;
    }
    void restore_raise() override {
        ++raises;
        shown_ = true;
    }
    void force_redraw() override { ++redraws; }
    ui::WindowRoot* root() override { return root_; }

    bool shown_ = true;
    int hides = 0, raises = 0, redraws = 0;

private:
    ui::WindowRoot* root_;
};

struct Tick {
    Tick() : window(&root) {
        auto [tx, rx] = chan::unbounded<ui::UiSnapshot>();
        send = std::move(tx);
        state.snapshots = std::move(rx);
        state.window_visible = visible;
        state.wake_main = [this] { ++wakes; };
        state.phone_folder_rows = [this](std::vector<ui::PhoneFolderRow> r) {
            rows = std::move(r);
            ++row_resets;
        };
    }
    void run() { ui::on_refresh_tick(state, window); }
    // Each snapshot carries the browser's `folder` of the moment.
    void push(ui::UiSnapshot s) {
        s.phone_folder = std::make_shared<const ui::PhoneFolderState>(folder);
        ASSERT_TRUE(send.send(std::move(s)));
    }

    ui::WindowRoot root;
    FakeWindow window;
    std::shared_ptr<std::atomic<bool>> visible = std::make_shared<std::atomic<bool>>(true);
    chan::Sender<ui::UiSnapshot> send;
    ui::RefreshTickState state;
    ui::PhoneFolderState folder;
    std::vector<ui::PhoneFolderRow> rows;
    int wakes = 0, row_resets = 0;
};

ui::UiSnapshot named(const char* phone) {
    ui::UiSnapshot s;
    s.server_on = true;
    s.peer = "x";
    s.phone_name = phone;
    return s;
}

TEST(RefreshTick, OnlyTheNewestSnapshotIsApplied) {
    Tick t;
    for (const char* n : {"A", "B", "C"}) t.push(named(n));
    t.run();
    EXPECT_EQ(t.root.phone_card_name(), "C");
    // An empty channel leaves the window as it is.
    t.root.write_phone_card_name("kept");
    t.run();
    EXPECT_EQ(t.root.phone_card_name(), "kept");
}

TEST(RefreshTick, HiddenWindowDropsSnapshotsUnseen) {
    Tick t;
    t.visible->store(false);
    t.window.shown_ = false;
    t.push(named("A"));
    t.run();
    EXPECT_EQ(t.root.phone_card_name(), "");
    EXPECT_EQ(t.row_resets, 0);
    // Shown again: nothing left from before, the next snapshot catches up.
    t.visible->store(true);
    t.window.shown_ = true;
    t.run();
    EXPECT_EQ(t.root.phone_card_name(), "");
    t.push(named("B"));
    t.run();
    EXPECT_EQ(t.root.phone_card_name(), "B");
}

TEST(RefreshTick, StartedInTrayHidesOnceAndWakesTheTray) {
    Tick t;
    t.state.hide_request = true;
    t.push(named("A"));
    t.run();
    EXPECT_EQ(t.window.hides, 1);
    EXPECT_FALSE(t.visible->load());
    EXPECT_EQ(t.wakes, 1);
    EXPECT_EQ(t.root.phone_card_name(), "");
    t.run();
    EXPECT_EQ(t.window.hides, 1);
}

TEST(RefreshTick, PairingRequestRaisesAHiddenWindow) {
    Tick t;
    t.visible->store(false);
    t.window.shown_ = false;
    ui::UiSnapshot s = named("A");
    s.pairing_code = 654321;
    t.push(s);
    t.run();
    EXPECT_EQ(t.window.raises, 1);
    EXPECT_TRUE(t.visible->load());
    EXPECT_EQ(t.root.pairing_code_text(), "654 321");
    // Already shown: no second raise.
    t.push(s);
    t.run();
    EXPECT_EQ(t.window.raises, 1);
}

TEST(RefreshTick, TwoRedrawsAfterTheWindowReturns) {
    Tick t;
    t.run();
    EXPECT_EQ(t.window.redraws, 0);
    t.window.shown_ = false;  // minimised
    t.run();
    t.window.shown_ = true;
    t.run();
    t.run();
    EXPECT_EQ(t.window.redraws, 2);
    t.run();
    EXPECT_EQ(t.window.redraws, 2);
}

TEST(RefreshTick, SameBrightnessIsWrittenOnce) {
    Tick t;
    QSignalSpy spy(&t.root, &ui::WindowRoot::monitor_brightnessChanged);
    ui::UiSnapshot s = named("A");
    s.brightness = 70;
    for (int i = 0; i < 10; ++i) {
        t.push(s);
        t.run();
        if (i == 4) t.root.write_monitor_brightness(30);  // the user's slider
    }
    EXPECT_EQ(spy.count(), 2);  // ours once, the user's once
    EXPECT_EQ(t.root.monitor_brightness(), 30);
    EXPECT_TRUE(t.root.brightness_available());
    // Gone and back: written again.
    s.brightness.reset();
    t.push(s);
    t.run();
    s.brightness = 70;
    t.push(s);
    t.run();
    EXPECT_EQ(t.root.monitor_brightness(), 70);
}

TEST(RefreshTick, PhoneFolderOnlyOnANewRevision) {
    Tick t;
    t.folder.path = "/DCIM";
    t.folder.entries = {{"a.jpg", false, 2048, 1709596800000}};
    t.folder.revision = 1;
    QSignalSpy summary(&t.root, &ui::WindowRoot::phone_folder_summaryChanged);
    for (int i = 0; i < 3; ++i) {
        t.push(named("A"));
        t.run();
    }
    EXPECT_EQ(t.row_resets, 1);
    EXPECT_EQ(summary.count(), 1);
    EXPECT_EQ(t.root.phone_folder_path(), "/DCIM");
    EXPECT_EQ(t.root.phone_folder_summary(), "0 pastas · 1 arquivo");
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0].date_text, "05/03/2024");

    // An error keeps the rows the state still holds.
    t.folder.error = "Celular desconectado";
    t.folder.revision = 2;
    t.push(named("A"));
    t.run();
    EXPECT_EQ(t.row_resets, 2);
    EXPECT_TRUE(t.root.phone_folder_failed());
    EXPECT_EQ(t.root.phone_folder_summary(), "Celular desconectado");
    EXPECT_EQ(t.rows.size(), 1u);
}

// The real window in Portuguese, its settings in a private home, showing
// the folder `listing` in every snapshot sent.
struct RealWindow {
    explicit RealWindow(ui::PhoneFolderState listing)
        : folder(std::make_shared<const ui::PhoneFolderState>(std::move(listing))) {
        settings::detail::reset_cache();
        test::write_file(home.config() / "Torvi" / "settings.txt", "lang=pt\n");
        auto [tx, rx] = chan::unbounded<ui::UiCommand>();
        auto [stx, srx] = chan::unbounded<ui::UiSnapshot>();
        commands = std::move(rx);
        snapshots = std::move(stx);
        ui::UiThreadContext ctx{std::move(tx), std::move(srx), on_screen, false, [] {}};
        window = ui::run_ui_thread(std::move(ctx));
        root = ui::exposed_root();
    }
    ~RealWindow() {
        window.reset();
        settings::detail::reset_cache();
        i18n::init_language("pt");
    }

    QQuickWindow* native() const {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (auto* q = qobject_cast<QQuickWindow*>(w); q && q->objectName() == "mainWindow") return q;
        return nullptr;
    }

    bool send(ui::UiSnapshot s) {
        s.phone_folder = folder;
        return snapshots.send(std::move(s));
    }

    std::shared_ptr<const ui::PhoneFolderState> folder;
    test::TempHome home;
    std::shared_ptr<std::atomic<bool>> on_screen = std::make_shared<std::atomic<bool>>(true);
    chan::Receiver<ui::UiCommand> commands;
    chan::Sender<ui::UiSnapshot> snapshots;
    std::unique_ptr<ui::MainWindow> window;
    ui::WindowRoot* root = nullptr;
};

// The real window's timer runs the tick: a snapshot sent reaches the root.
TEST(RefreshTick, TheWindowsTimerAppliesSnapshots) {
    ui::PhoneFolderState f;
    f.path = "/DCIM";
    f.revision = 1;
    RealWindow w(f);
    ASSERT_NE(w.window, nullptr);
    ui::WindowRoot* root = w.root;
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(w.send(test::busy_snapshot()));
    EXPECT_TRUE(QTest::qWaitFor([root] { return root->status_title() == "Transmitindo"; }, 10000));
    EXPECT_EQ(root->pairing_code_text(), "000 042");
    EXPECT_EQ(root->monitor_brightness(), 60);
    EXPECT_EQ(root->phone_folder_path(), "/DCIM");
}

// Minimised, the window is off screen: it applies nothing until it is back,
// and coming back asks the core for a snapshot at once.
TEST(RefreshTick, AMinimisedWindowWaitsAndAsksForASnapshotWhenBack) {
    RealWindow w(ui::PhoneFolderState{});
    ASSERT_NE(w.window, nullptr);
    ASSERT_NE(w.native(), nullptr);
    w.native()->showMinimized();
    EXPECT_FALSE(w.on_screen->load());
    EXPECT_FALSE(w.window->visible());
    ASSERT_TRUE(w.send(test::busy_snapshot()));
    QTest::qWait(600);  // two ticks and more
    EXPECT_NE(w.root->status_title(), "Transmitindo");
    EXPECT_FALSE(w.commands.try_recv().has_value());

    w.window->show_raise();
    EXPECT_TRUE(w.on_screen->load());
    const auto asked = w.commands.try_recv();
    ASSERT_TRUE(asked.has_value());
    EXPECT_TRUE(*asked == ui::UiCommand(ui::cmd::WindowShown{}));
    EXPECT_TRUE(QTest::qWaitFor([&w] { return w.root->status_title() == "Transmitindo"; }, 10000));
}

// A change of language writes what the window shows as current state again at
// once, in the new language: the refresh's own texts, the workers' texts and
// the phone folder's summary, with no snapshot or listing after the switch.
TEST(RefreshTick, ALanguageSwitchRewritesTheShownState) {
    ui::PhoneFolderState f;
    f.path = "/DCIM";
    f.entries = {{"a.jpg", false, 1, 0}};
    f.revision = 1;
    RealWindow w(f);
    ASSERT_NE(w.window, nullptr);
    ui::WindowRoot* root = w.root;
    ASSERT_NE(root, nullptr);
    ui::UiSnapshot s = test::busy_snapshot();
    s.pairing_code.reset();
    s.transfer_busy = false;
    s.transfer_name.clear();
    s.send_queue_len = 0;
    s.link_status = "Celular conectado: arquivos prontos";
    s.webcam_status = "não instalada — instale o v4l2loopback-dkms, depois “Instalar câmera…”";
    s.recv_stats_text = "vazia";
    ASSERT_TRUE(w.send(s));
    ASSERT_TRUE(QTest::qWaitFor([root] { return root->status_title() == "Transmitindo"; }, 10000));
    EXPECT_EQ(root->webcam_line(), "Webcam: não instalada — instale o v4l2loopback-dkms, depois “Instalar câmera…”");
    EXPECT_EQ(root->phone_folder_summary(), "0 pastas · 1 arquivo");

    emit root->language_changed(QStringLiteral("en"));
    EXPECT_EQ(root->status_title(), "Streaming");
    EXPECT_EQ(root->webcam_line(), "Webcam: not installed — install v4l2loopback-dkms, then “Install camera…”");
    EXPECT_EQ(root->webcam_state_text(), "Not installed — install v4l2loopback-dkms, then “Install camera…”");
    EXPECT_EQ(root->mic_state_text(), "Waiting for the phone…");
    EXPECT_EQ(root->recv_stats_text(), "empty");
    EXPECT_EQ(root->transfer_detail_text(), "Phone connected: files ready");
    EXPECT_EQ(root->phone_folder_summary(), "0 folders · 1 file");
}

// A browser that moves on between two snapshots: the path, the rows and the
// revision the window shows come from one listing, and the Files page's
// button goes by the listing shown.
TEST(RefreshTick, ThePhoneFolderPathAndRowsComeFromOneRead) {
    RealWindow w(ui::PhoneFolderState{});
    ASSERT_NE(w.window, nullptr);
    ui::WindowRoot* root = w.root;
    ASSERT_NE(root, nullptr);
    emit root->open_phone_browser();
    auto asked = w.commands.try_recv();
    ASSERT_TRUE(asked.has_value());
    EXPECT_TRUE(*asked == ui::UiCommand(ui::cmd::BrowsePhoneFolder{""}));

    for (int n = 1; n <= 3; ++n) {
        ui::PhoneFolderState f;
        f.path = "/p" + std::to_string(n);
        f.entries = {{"f" + std::to_string(n) + ".jpg", false, 1, 0}};
        f.revision = static_cast<std::uint64_t>(n);
        ui::UiSnapshot s = test::busy_snapshot();
        s.phone_folder = std::make_shared<const ui::PhoneFolderState>(std::move(f));
        ASSERT_TRUE(w.snapshots.send(std::move(s)));
    }
    ASSERT_TRUE(QTest::qWaitFor([root] { return root->phone_folder_path() != ""; }, 10000));
    auto* rows = qobject_cast<QAbstractItemModel*>(root->phone_folder_rows());
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rowCount(), 1);
    const QString name = rows->data(rows->index(0, 0), rows->roleNames().key("name")).toString();
    EXPECT_EQ(name, "f" + root->phone_folder_path().mid(2) + ".jpg") << "path " << root->phone_folder_path().toStdString();
    EXPECT_EQ(root->phone_folder_revision(), root->phone_folder_path().mid(2).toLongLong());

    emit root->open_phone_browser();
    asked = w.commands.try_recv();
    ASSERT_TRUE(asked.has_value());
    EXPECT_TRUE(*asked == ui::UiCommand(ui::cmd::ReloadPhoneFolder{}));
}

}  // namespace
