// The window as the GUI thread starts it: its root, start-up values, hiding
// to the tray, --tray, quitting and a QML file that does not load.
#include "base/i18n.hpp"
#include "base/settings.hpp"
#include "platform/autostart.hpp"
#include "support/temp_home.hpp"
#include "ui/root.hpp"
#include "ui/ui.hpp"

#include <QGuiApplication>
#include <QIcon>
#include <QQuickWindow>
#include <QTimer>
#include <gtest/gtest.h>

using namespace torvi;

namespace {

struct Window {
    // `reported`: the program reports the window, as its main routine does once the core starts.
    // `adjust` sets what else the main routine passes in.
    explicit Window(bool tray, const std::string& qml = {}, bool has_tray = true, bool reported = true,
                    const std::function<void(ui::UiThreadContext&)>& adjust = {}) {
        *desktop_tray = has_tray;
        auto [tx, rx] = chan::unbounded<ui::UiCommand>();
        auto [stx, srx] = chan::unbounded<ui::UiSnapshot>();
        commands.emplace(std::move(rx));
        snapshots = std::move(stx);
        ui::UiThreadContext ctx{std::move(tx), std::move(srx), visible, tray, [this] { ++changes; }};
        ctx.tray_available = [this] { return *desktop_tray; };
        if (adjust) adjust(ctx);
        window = qml.empty() ? ui::run_ui_thread(std::move(ctx)) : ui::run_ui_thread(std::move(ctx), qml);
        if (window && reported) window->build_pages();
    }

    QQuickWindow* native() const {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (auto* q = qobject_cast<QQuickWindow*>(w); q && q->objectName() == "mainWindow") return q;
        return nullptr;
    }

    std::shared_ptr<std::atomic<bool>> visible = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<bool> desktop_tray = std::make_shared<bool>(true);
    std::optional<chan::Receiver<ui::UiCommand>> commands;
    chan::Sender<ui::UiSnapshot> snapshots;
    int changes = 0;
    std::unique_ptr<ui::MainWindow> window;
};

TEST(Window, StartsWithItsTitleRootAndSavedSwitches) {
    test::TempHome home;
    settings::detail::reset_cache();
    test::write_file(home.config() / "Torvi" / "settings.txt", "lang=fr\nclip_auto=0\ncall_pause=1\n");
    ASSERT_TRUE(platform::write_autostart_entry("/old/place/torvi-server", {"--tray"}));

    Window w(false);
    ASSERT_NE(w.window, nullptr);
    QQuickWindow* q = w.native();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->title(), "Torvi Server");
    EXPECT_TRUE(w.window->visible());
    // The program's own icon, from the window's resources.
    EXPECT_TRUE(q->icon().availableSizes().contains(QSize(256, 256)));

    ui::WindowRoot* root = ui::exposed_root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->language(), "fr");
    EXPECT_EQ(root->language_label(), "Français");
    EXPECT_EQ(root->server_version_text(), "Serveur 2.24.3");
    EXPECT_EQ(root->status_title(), "En attente du téléphone");
    EXPECT_FALSE(root->clip_auto());
    EXPECT_TRUE(root->call_pause());
    EXPECT_TRUE(root->require_pairing());
    // The entry that existed now starts the program running here.
    EXPECT_TRUE(root->autostart());
    EXPECT_EQ(test::read_file(*platform::autostart_entry_path()).find("/old/place"), std::string::npos);
    // The QML bindings of the root.
    EXPECT_DOUBLE_EQ(root->page_area_width(), q->width() - 212.0);
    root->write_unread_count(3);
    EXPECT_EQ(root->messages_badge(), 3);

    // A switch raised from QML reaches the core as its command.
    emit root->set_clip_auto(true);
    auto sent = w.commands->try_recv();
    ASSERT_TRUE(sent.has_value());
    EXPECT_TRUE(*sent == ui::UiCommand(ui::cmd::SetClipAuto{true}));

    w.window.reset();
    settings::detail::reset_cache();
    i18n::init_language("pt");
}

TEST(Window, ShowsThatASetupProgramInstalledIt) {
    test::TempHome home;
    settings::detail::reset_cache();
    Window w(false, {}, true, true, [](ui::UiThreadContext& c) { c.installed_by_setup = true; });
    ASSERT_NE(w.window, nullptr);
    EXPECT_TRUE(ui::exposed_root()->installed_by_setup());
}

TEST(Window, CloseHidesToTheTrayAndTheProgramGoesOn) {
    test::TempHome home;
    settings::detail::reset_cache();
    Window w(false);
    ASSERT_NE(w.window, nullptr);
    bool quit = false;
    QObject guard;  // ends the connection with the test
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &guard, [&] { quit = true; });
    w.native()->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.window->visible());
    EXPECT_FALSE(w.visible->load());
    EXPECT_GE(w.changes, 1);
    EXPECT_FALSE(quit);
    EXPECT_NE(w.native(), nullptr);
    // Shown again, the whole window is drawn anew.
    const bool toggle = ui::exposed_root()->redraw_toggle();
    w.window->show_raise();
    EXPECT_TRUE(w.window->visible());
    EXPECT_NE(ui::exposed_root()->redraw_toggle(), toggle);
}

// Without a tray (GNOME has none by default) closing minimises, so the window
// is never out of reach; the footer says so, and follows a tray that comes.
TEST(Window, WithoutATrayCloseMinimisesAndTheFooterSaysSo) {
    test::TempHome home;
    settings::detail::reset_cache();
    Window w(false);
    ASSERT_NE(w.window, nullptr);
    *w.desktop_tray = false;
    w.native()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.native()->isVisible());
    EXPECT_TRUE(w.native()->windowStates() & Qt::WindowMinimized);
    EXPECT_FALSE(w.visible->load()) << "a minimised window is off screen";
    auto* note = w.native()->findChild<QObject*>("cardNote");
    ASSERT_NE(note, nullptr);
    // The test session's language is English.
    EXPECT_EQ(note->property("text").toString(), QString::fromStdString(i18n::tr("Fechar a janela minimiza o Torvi")));

    *w.desktop_tray = true;
    w.window->show_raise();
    w.native()->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.native()->isVisible());
    EXPECT_EQ(note->property("text").toString(),
              QString::fromStdString(i18n::tr("Fechar a janela deixa o Torvi na bandeja")));
    EXPECT_NE(note->property("text").toString(),
              QString::fromStdString(i18n::tr("Fechar a janela minimiza o Torvi")));
}

// Start-up builds the window's frame; its sidebar, page and icon come once
// the window is reported, before its first frame is drawn.
TEST(Window, ThePageAndSidebarAreBuiltOnceTheWindowIsReported) {
    test::TempHome home;
    settings::detail::reset_cache();
    Window w(false, {}, true, false);
    ASSERT_NE(w.window, nullptr);
    auto* page = w.native()->findChild<QObject*>("page0");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->property("active").toBool());
    EXPECT_EQ(w.native()->findChild<QObject*>("HomePage"), nullptr);
    EXPECT_EQ(w.native()->findChild<QObject*>("cardNote"), nullptr);
    w.window->build_pages();
    EXPECT_TRUE(page->property("active").toBool());
    EXPECT_NE(w.native()->findChild<QObject*>("HomePage"), nullptr);
    EXPECT_NE(w.native()->findChild<QObject*>("cardNote"), nullptr);
    EXPECT_TRUE(w.native()->icon().availableSizes().contains(QSize(256, 256)));
}

TEST(Window, TrayStartWithoutATrayIsMinimised) {
    test::TempHome home;
    settings::detail::reset_cache();
    Window w(true, {}, false);
    ASSERT_NE(w.window, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.native()->isVisible());
    EXPECT_TRUE(w.native()->windowStates() & Qt::WindowMinimized);
    EXPECT_FALSE(w.visible->load());
}

TEST(Window, TrayStartIsHidden) {
    test::TempHome home;
    settings::detail::reset_cache();
    Window w(true);
    ASSERT_NE(w.window, nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.window->visible());
    EXPECT_FALSE(w.visible->load());
    EXPECT_FALSE(ui::exposed_root()->autostart());
}

TEST(Window, QuitEndsTheEventLoopWithZero) {
    test::TempHome home;
    settings::detail::reset_cache();
    Window w(true);
    ASSERT_NE(w.window, nullptr);
    ui::WindowRoot* root = ui::exposed_root();
    QTimer::singleShot(0, root, [root] { emit root->quit(); });
    EXPECT_EQ(ui::run_event_loop(), 0);
}

TEST(Window, BrokenQmlGivesNoWindow) {
    test::TempHome home;
    settings::detail::reset_cache();
    const auto qml = home.root() / "Broken.qml";
    test::write_file(qml, "import QtQuick\nWindow { title: \n");
    Window w(false, "file://" + qml.string());
    EXPECT_EQ(w.window, nullptr);
    EXPECT_EQ(ui::exposed_root(), nullptr);
}

}  // namespace
