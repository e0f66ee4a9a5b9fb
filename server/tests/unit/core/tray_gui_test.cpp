#include "base/i18n.hpp"
#include "core/tray.hpp"
#include "ui/ui.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <map>

using namespace torvi;
using namespace std::chrono_literals;

namespace {

class FakeTray final : public platform::Tray {
public:
    bool create(const std::vector<platform::TrayItem>& its, const std::vector<unsigned char>& png,
                const std::string& tip) override {
        items = its;
        icon_bytes = png.size();
        tooltip = tip;
        present = true;
        return true;
    }
    bool has_host() const override { return false; }
    void set_tooltip(const std::string& t) override { tooltip = t; }
    void set_item_text(const std::string& id, const std::string& t) override { item(id).text = t; }
    void set_item_state(const std::string& id, bool enabled, bool checked) override {
        item(id).enabled = enabled;
        item(id).checked = checked;
    }
    bool item_checked(const std::string& id) const override {
        for (const auto& it : items)
            if (it.id == id) return it.checked;
        return false;
    }
    void remove() override { present = false; }

    // What the menu toolkit does on a click: a check item flips first, a disabled item reports nothing.
    void click(const std::string& id) {
        auto& it = item(id);
        if (!it.enabled) return;
        if (it.checkable) it.checked = !it.checked;
        on_menu_click(id);
    }

    platform::TrayItem& item(const std::string& id) {
        for (auto& it : items)
            if (it.id == id) return it;
        throw std::runtime_error("no item " + id);
    }

    std::vector<platform::TrayItem> items;
    std::size_t icon_bytes = 0;
    std::string tooltip;
    bool present = false;
};

class FakeWindow final : public ui::MainWindow {
public:
    bool visible() const override { return shown; }
    void show_raise() override {
        shown = true;
        ++raises;
    }
    void hide() override { shown = false; }
    void show_minimized() override { ++minimized; }
    bool shown = true;
    int raises = 0;
    int minimized = 0;
};

struct TrayFixture : ::testing::Test {
    TrayFixture() {
        auto [tx, rx] = chan::unbounded<ui::UiCommand>();
        commands = std::move(rx);
        loop = std::make_unique<main::TrayLoop>(tray, &window, tx, visible);
        i18n::init_language("pt");
        EXPECT_TRUE(loop->set_up());
    }

    template <class T>
    T next_command() {
        auto c = commands.try_recv();
        EXPECT_TRUE(c.has_value());
        EXPECT_TRUE(c && std::holds_alternative<T>(*c));
        return c && std::holds_alternative<T>(*c) ? std::get<T>(*c) : T{};
    }

    FakeTray tray;
    FakeWindow window;
    std::shared_ptr<std::atomic<bool>> visible = std::make_shared<std::atomic<bool>>(true);
    chan::Receiver<ui::UiCommand> commands;
    std::unique_ptr<main::TrayLoop> loop;
};

}  // namespace

// The items in groups, separators (no id) between them.
TEST_F(TrayFixture, MenuHasEightItemsInGroupsWithPcSoundDisabled) {
    std::vector<std::string> ids;
    for (const auto& it : tray.items) ids.push_back(it.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"toggle", "", "send", "received", "pc_link", "find", "", "pc_audio",
                                             "server_toggle", "", "quit"}));
    EXPECT_EQ(tray.item("quit").text, "Sair");
    EXPECT_EQ(tray.item("toggle").text, "Mostrar janela");
    EXPECT_EQ(tray.item("server_toggle").text, "Servidor ligado");
    EXPECT_TRUE(tray.item("pc_audio").checkable);
    EXPECT_FALSE(tray.item("pc_audio").enabled);
    EXPECT_TRUE(tray.item("server_toggle").checkable);
    EXPECT_EQ(tray.tooltip, "Torvi Server");
    EXPECT_GT(tray.icon_bytes, 0u);
}

TEST_F(TrayFixture, ClicksBecomeCommands) {
    tray.click("send");
    next_command<ui::cmd::PickFilesToSend>();
    tray.click("received");
    next_command<ui::cmd::OpenReceivedFolder>();
    tray.click("pc_link");
    next_command<ui::cmd::OpenCopiedLinkOnPhone>();
    tray.click("server_toggle");
    next_command<ui::cmd::ToggleServer>();
    tray.click("find");
    EXPECT_TRUE(next_command<ui::cmd::FindPhone>().ring);

    // Disabled: no command.
    tray.click("pc_audio");
    EXPECT_FALSE(commands.try_recv().has_value());
    main::put_tray_pc_sound(true, false);
    loop->after_message();
    tray.click("pc_audio");
    EXPECT_TRUE(next_command<ui::cmd::SetPcSound>().on);
    // The mark stays as clicked until the core answers.
    EXPECT_TRUE(tray.item("pc_audio").checked);
}

TEST_F(TrayFixture, SlotsKeepOnlyTheNewestValue) {
    main::put_tray_tooltip("um");
    main::put_tray_tooltip("dois");
    loop->after_message();
    EXPECT_EQ(tray.tooltip, "dois");
    loop->after_message();
    EXPECT_EQ(tray.tooltip, "dois");
}

TEST_F(TrayFixture, ToggleAndShowRequests) {
    // "Mostrar janela" is marked while the window is shown.
    EXPECT_TRUE(tray.item("toggle").checkable);
    EXPECT_TRUE(tray.item("toggle").checked);
    tray.click("toggle");
    EXPECT_FALSE(window.shown);
    loop->after_message();
    EXPECT_FALSE(visible->load());
    EXPECT_FALSE(tray.item("toggle").checked);
    tray.click("toggle");
    EXPECT_TRUE(window.shown);
    EXPECT_EQ(window.raises, 1);
    loop->after_message();
    EXPECT_TRUE(tray.item("toggle").checked);
    // Hidden by its own close button: the mark follows.
    window.hide();
    loop->after_message();
    EXPECT_FALSE(tray.item("toggle").checked);
    window.shown = true;
    loop->after_message();

    // A show request while shown does nothing; while hidden it shows.
    main::request_show();
    loop->after_message();
    EXPECT_EQ(window.raises, 1);
    window.hide();
    main::request_show();
    loop->after_message();
    EXPECT_EQ(window.raises, 2);
    EXPECT_TRUE(visible->load());

    tray.on_double_click();
    EXPECT_EQ(window.raises, 3);

    // Another start of the program raises the window though it is shown,
    // and an earlier show request does not weaken it.
    main::request_raise();
    main::request_show();
    loop->after_message();
    EXPECT_EQ(window.raises, 4);
}

// A single click on the icon hides the shown window and shows the hidden one;
// a double click (its first click already counted) leaves it shown.
TEST_F(TrayFixture, AClickOnTheIconShowsOrHides) {
    tray.on_click();
    EXPECT_FALSE(window.shown);
    tray.on_click();
    EXPECT_TRUE(window.shown);
    tray.on_click();
    tray.on_double_click();
    EXPECT_TRUE(window.shown);
}

// The server item's mark is the core's state: set from the core, and sent
// again after a click whatever the core did with it.
TEST_F(TrayFixture, ServerItemIsCheckedWhileTheServerIsOn) {
    main::TrayMirror mirror;
    mirror.update(false, false, "Torvi Server", true);
    loop->after_message();
    EXPECT_TRUE(tray.item("server_toggle").checked);
    tray.click("server_toggle");
    next_command<ui::cmd::ToggleServer>();
    EXPECT_FALSE(tray.item("server_toggle").checked);
    // The core could not switch it off: the mark comes back.
    mirror.resend();
    mirror.update(false, false, "Torvi Server", true);
    loop->after_message();
    EXPECT_TRUE(tray.item("server_toggle").checked);
    mirror.update(false, false, "Torvi Server", false);
    loop->after_message();
    EXPECT_FALSE(tray.item("server_toggle").checked);
}

// A host that goes away brings a hidden window back shown, not into the task
// bar, which a desktop without a panel does not have; a shown one stays as
// it is.
TEST_F(TrayFixture, AHostGoneBringsTheHiddenWindowBackShown) {
    tray.on_host_lost();
    EXPECT_EQ(window.raises, 0);
    window.hide();
    tray.on_host_lost();
    EXPECT_EQ(window.raises, 1);
    EXPECT_TRUE(window.shown);
    EXPECT_EQ(window.minimized, 0);
}

TEST_F(TrayFixture, LanguageChangeRetranslatesTheMenu) {
    i18n::init_language("en");
    loop->after_message();
    EXPECT_EQ(tray.item("quit").text, i18n::tr("Sair"));
    EXPECT_NE(tray.item("quit").text, "Sair");
    i18n::init_language("pt");
}

TEST_F(TrayFixture, QuitRemovesTheIconAndEndsTheLoopWithZero) {
    QTimer::singleShot(0, [this] { tray.click("quit"); });
    EXPECT_EQ(ui::run_event_loop(), 0);
    EXPECT_FALSE(tray.present);
    // After quit a tooltip is dropped.
    main::put_tray_tooltip("depois");
    loop->after_message();
    EXPECT_EQ(tray.tooltip, "Torvi Server");
}

TEST(MainWindowHost, ClosingHidesAndKeepsTheProcess) {
    auto [cmd_tx, cmd_rx] = chan::unbounded<ui::UiCommand>();
    auto [snap_tx, snap_rx] = chan::unbounded<ui::UiSnapshot>();
    auto visible = std::make_shared<std::atomic<bool>>(true);
    int changes = 0;
    ui::UiThreadContext ctx{cmd_tx, std::move(snap_rx), visible, false, [&] { ++changes; }, {}};
    ctx.tray_available = [] { return true; };  // a desktop with a tray
    auto w = ui::run_ui_thread(std::move(ctx));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->visible());
    QWindow* qw = nullptr;
    for (QWindow* candidate : QGuiApplication::topLevelWindows())
        if (candidate->title() == "Torvi Server") qw = candidate;
    ASSERT_NE(qw, nullptr);

    bool quit = false;
    QObject guard;  // ends the connection with the test
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &guard, [&] { quit = true; });
    qw->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->visible());
    EXPECT_FALSE(visible->load());
    EXPECT_GE(changes, 1);
    EXPECT_FALSE(quit);

    w->show_raise();
    EXPECT_TRUE(w->visible());
    EXPECT_TRUE(visible->load());
}
