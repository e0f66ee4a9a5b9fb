#include "ui/ui.hpp"

#include "base/log.hpp"
#include "base/settings.hpp"
#include "platform/display_session.hpp"
#include "platform/shell.hpp"
#include "platform/window_hints.hpp"
#include "ui/autostart.hpp"
#include "ui/language.hpp"
#include "ui/listmodels.hpp"
#include "ui/root.hpp"
#include "ui/widget_palette.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(TorviPlugin)

namespace torvi::ui {
namespace {

constexpr const char* main_qml = "qrc:/qt-project.org/imports/Torvi/Main.qml";
constexpr const char* window_icon = ":/qt-project.org/imports/Torvi/assets/icon.png";

std::unique_ptr<QApplication> g_app;

// Closing the window hides it to the tray; the program keeps running.
class CloseToTray final : public QObject {
public:
    explicit CloseToTray(std::function<void()> on_close) : on_close_(std::move(on_close)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
        event->ignore();
        on_close_();
        return true;
    }

private:
    std::function<void()> on_close_;
};

// The kept switches as the settings hold them.
void apply_switches(WindowRoot& root, const settings::Settings& s) {
#define TORVI_APPLY_SWITCH(N, key, start) root.write_##key(s.key);
    TORVI_WINDOW_SWITCHES(TORVI_APPLY_SWITCH)
#undef TORVI_APPLY_SWITCH
}

std::optional<UiSnapshot> newest_snapshot(chan::Receiver<UiSnapshot>& snapshots) {
    std::optional<UiSnapshot> newest;
    while (auto s = snapshots.try_recv()) newest = std::move(*s);
    return newest;
}

// A brightness that stays the same is written once, so that the user's move of
// the slider holds until the monitor reports another value.
void apply_brightness(RefreshTickState& st, WindowRoot& root, std::optional<std::uint32_t> brightness) {
    if (!brightness) {
        st.last_brightness.reset();
        return;
    }
    if (st.last_brightness == brightness) return;
    st.last_brightness = brightness;
    root.write_monitor_brightness(static_cast<int>(std::min<std::uint32_t>(*brightness, 100)));
}

void apply_phone_folder_if_changed(RefreshTickState& st, WindowRoot& root, const UiSnapshot& snap) {
    if (!snap.phone_folder) return;
    const PhoneFolderState& folder = *snap.phone_folder;
    if (folder.revision == st.last_folder_revision) return;
    st.last_folder_revision = folder.revision;
    apply_phone_folder(root, folder);
    if (st.phone_folder_rows) st.phone_folder_rows(phone_folder_rows(folder));
}

class QmlMainWindow;
// The window of the process, on the GUI thread.
QmlMainWindow* g_window = nullptr;

class QmlMainWindow final : public MainWindow, public TickWindow {
public:
    explicit QmlMainWindow(UiThreadContext ctx) : ctx_(std::move(ctx)) { g_window = this; }

    ~QmlMainWindow() override {
        if (g_window == this) g_window = nullptr;
        QCoreApplication::removeTranslator(&translator_);
        engine_.reset();
        expose_root(nullptr);
    }

    bool create(const std::string& url) {
        expose_root(&root_);
        QCoreApplication::installTranslator(&translator_);
        engine_ = std::make_unique<QQmlApplicationEngine>();
        if (url == main_qml) engine_->setInitialProperties({{QStringLiteral("pagesHeld"), true}});
        engine_->load(QUrl(QString::fromStdString(url)));
        if (engine_->rootObjects().isEmpty()) return false;
        window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
        if (!window_) return false;
        follow_window_palette(*window_);

        close_filter_ = std::make_unique<CloseToTray>([this] { on_close_requested(); });
        window_->installEventFilter(close_filter_.get());
        // The root as context: no call reaches this object once it is gone.
        // A window shown before the first tick stays shown: whatever showed
        // it (a tray that went, another start) came after the --tray start.
        QObject::connect(window_, &QWindow::visibleChanged, &root_, [this](bool shown) {
            if (shown) tick_.hide_request = false;
            follow_screen();
        });
        QObject::connect(window_, &QWindow::windowStateChanged, &root_, [this] { follow_screen(); });

        const bool autostart = refresh_autostart_shortcut();
        auto retranslate = [engine = engine_.get()] { engine->retranslate(); };
        apply_language(root_, settings::load().lang, retranslate);
        root_.write_installed_by_setup(ctx_.installed_by_setup);
        root_.write_autostart(autostart);
        apply_switches(root_, settings::load());

        connect_callbacks(root_, CallbackContext{
                                     .commands = ctx_.commands,
                                     .phone_browser = [this] { return shown_phone_browser(); },
                                     .open_url = [](const std::string& a) { platform::open_url(a); },
                                     .set_autostart = [](bool on) { set_autostart_shortcut(on); },
                                     .change_language =
                                         [this, retranslate](const std::string& code) {
                                             if (change_language(&root_, code, retranslate)) {
                                                 retranslate_state(tick_, root_);
                                                 reapply();
                                             }
                                         },
                                     .quit = [] { quit_event_loop(0); },
                                 });

        tick_.snapshots = std::move(ctx_.snapshots);
        tick_.window_visible = ctx_.window_visible;
        tick_.wake_main = ctx_.on_visibility_changed;
        const bool tray = tray_available();
        tick_.hide_request = ctx_.start_in_tray && tray;
        tick_.phone_folder_rows = [this](std::vector<PhoneFolderRow> rows) { lists_.show_phone_folder(rows); };
        tick_.rebuild_lists = [this](const UiSnapshot& snap) {
            rebuild_lists(root_, lists_, ListsInput{shown(), snap.link_up});
        };
        // A snapshot is applied as it comes: the core sends one only when
        // it differs, so a window where nothing changes sleeps. Off screen
        // they wait for the window's return, as the tick does.
        tick_.snapshots.ring_on(std::make_shared<chan::Bell>([posted = snapshot_posted_] {
            if (posted->exchange(true)) return;
            post_to_gui([posted] {
                posted->store(false);
                if (g_window && g_window->visible()) g_window->tick();
            });
        }));
        // What the window shows from the snapshot and its own state together.
        for (auto changed : {&WindowRoot::pageChanged, &WindowRoot::selected_conversationChanged,
                             &WindowRoot::mirror_controlChanged})
            QObject::connect(&root_, changed, &root_, [this] { reapply(); });
        refresh_.setInterval(250);
        QObject::connect(&refresh_, &QTimer::timeout, &root_, [this] { tick(); });
        refresh_.start();
        if (ctx_.start_in_tray) {
            ctx_.window_visible->store(false);
            if (!tray) window_->showMinimized();
        } else {
            window_->show();
        }
        return true;
    }

    // On screen: shown and not minimised. A minimised window is drawn by no
    // one, so it is refreshed as little as a hidden one.
    bool visible() const override {
        return window_ && window_->isVisible() && !(window_->windowStates() & Qt::WindowMinimized);
    }
    // After the window is reported: what its first frame needs but the core
    // does not wait for. Opening the icon costs ~10 ms (Qt looks through its
    // icon plugins).
    void build_pages() override {
        if (!window_) return;
        // The installed theme's icon, the one the tray and the menu entry show.
        window_->setIcon(QIcon::fromTheme(QStringLiteral("torvi-server"), QIcon(QString::fromLatin1(window_icon))));
        window_->setProperty("pagesHeld", false);
    }

    // Qt's window state is the program's own last word, not the window
    // manager's, so the minimised mark is dropped whatever Qt holds, and a
    // hidden window asks to start normal.
    void show_raise() override { bring_forward(); }

    // The user clicked one of the program's toasts: without the token its
    // service may hand over, a window manager that guards the focus only
    // marks the window as wanting attention.
    void show_raise_after_click(const std::string& activation_token) { bring_forward(activation_token); }

    void bring_forward(const std::string& activation_token = {}) {
        if (!window_) return;
        const bool shown = window_->isVisible() && !(window_->windowStates() & Qt::WindowMinimized);
        if (!window_->isVisible()) platform::start_normal(window_->winId());
        window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
        window_->show();
        window_->raise();
        platform::hand_over_activation(window_->winId(), activation_token);
        // A window being mapped takes Qt's own request, which waits for the map.
        if (!shown || !platform::activate_now(window_->winId())) window_->requestActivate();
        force_redraw();
    }

    void hide() override {
        if (window_) window_->hide();
    }

    void show_minimized() override {
        if (!window_) return;
        (void)tray_available();
        window_->showMinimized();
    }

    bool found() const override { return window_ != nullptr; }
    bool shown() const override { return visible(); }
    void restore_raise() override { show_raise(); }
    WindowRoot* root() override { return &root_; }

    // Flipping the toggle recolours the full-window background by one step,
    // so the whole window is drawn again.
    void force_redraw() override {
        root_.write_redraw_toggle(!root_.redraw_toggle());
        if (window_) window_->update();
    }

    void tick() {
        on_refresh_tick(tick_, *this);
        if (!visible()) pause_refresh();
        else if (!tick_.timed_work()) refresh_.stop();
        else if (!refresh_.isActive()) refresh_.start();
    }

private:
    // The last snapshot written again, with the lists, after a change of
    // the window's own (its page, a switch, the language).
    void reapply() {
        if (!tick_.last_applied || !visible()) return;
        refresh_window(root_, *tick_.last_applied);
        if (tick_.rebuild_lists) tick_.rebuild_lists(*tick_.last_applied);
    }

    // The refresh runs while the window is on screen; coming back, the core
    // is asked for a snapshot at once rather than at its next tick.
    void follow_screen() {
        const bool on = visible();
        if (on == on_screen_) return;
        on_screen_ = on;
        if (on) (void)tray_available();
        ctx_.window_visible->store(on);
        if (ctx_.on_visibility_changed) ctx_.on_visibility_changed();
        if (on) {
            refresh_.start();
            // The first showing comes before the core runs.
            if (std::exchange(seen_on_screen_, true)) (void)ctx_.commands.send(cmd::WindowShown{});
        } else {
            pause_refresh();
        }
    }

    // A hidden window needs no refresh: the core holds its snapshots back
    // meanwhile, and what came before the hiding is old by the next showing.
    void pause_refresh() {
        refresh_.stop();
        (void)newest_snapshot(tick_.snapshots);
    }

    // Asked again at each close and show: a tray can appear or go while the
    // program runs. Qt's answer may cost a bus round trip, so never per tick.
    bool tray_available() {
        const bool tray = ctx_.tray_available ? ctx_.tray_available() : QSystemTrayIcon::isSystemTrayAvailable();
        root_.write_tray_available(tray);
        return tray;
    }

    // What the Files page shows of the phone's folder, for its button.
    PhoneBrowserView shown_phone_browser() const {
        if (!tick_.last_applied || !tick_.last_applied->phone_folder) return {};
        const PhoneFolderState& f = *tick_.last_applied->phone_folder;
        return {!f.entries.empty(), !f.error.empty(), f.path, f.revision, f.entries};
    }

    void on_close_requested() {
        if (!window_) return;
        if (!tray_available()) {
            window_->showMinimized();
            return;
        }
        window_->hide();
        ctx_.window_visible->exchange(false);
        if (ctx_.on_visibility_changed) ctx_.on_visibility_changed();
    }

    UiThreadContext ctx_;
    // Declared before the engine: QML bindings refer to it until the engine goes.
    WindowRoot root_;
    WindowLists lists_{root_};
    CatalogTranslator translator_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    std::unique_ptr<CloseToTray> close_filter_;
    QPointer<QQuickWindow> window_;
    RefreshTickState tick_;
    QTimer refresh_;
    // One queued tick at a time, however many snapshots the core sends meanwhile.
    std::shared_ptr<std::atomic<bool>> snapshot_posted_ = std::make_shared<std::atomic<bool>>(false);
    bool on_screen_ = false;
    bool seen_on_screen_ = false;
};

}  // namespace

void on_refresh_tick(RefreshTickState& st, TickWindow& window) {
    const bool found = window.found();
    bool visible = false;
    if (found) {
        if (st.hide_request) {
            st.hide_request = false;
            window.hide();
            st.window_visible->exchange(false);
            if (st.wake_main) st.wake_main();
        }
        visible = window.shown();
        if (visible && !st.was_visible) st.redraw_ticks_left = 2;
    }
    st.was_visible = visible;
    if (st.redraw_ticks_left > 0) {
        --st.redraw_ticks_left;
        if (window.root()) window.force_redraw();
    }

    std::optional<UiSnapshot> snap = newest_snapshot(st.snapshots);
    // Best effort: the window manager may keep the focus elsewhere.
    if (snap && snap->pairing_code && found && !st.window_visible->load()) {
        window.restore_raise();
        st.window_visible->exchange(true);
    }
    WindowRoot* root = window.root();
    if (!st.window_visible->load() || !snap || !root) return;

    apply_brightness(st, *root, snap->brightness);
    refresh_window(*root, *snap);
    apply_phone_folder_if_changed(st, *root, *snap);
    if (st.rebuild_lists) st.rebuild_lists(*snap);
    st.last_applied = std::move(snap);
}

void retranslate_state(RefreshTickState& st, WindowRoot& root) {
    if (!st.last_applied) return;
    refresh_window(root, *st.last_applied);
    if (!st.last_applied->phone_folder) return;
    const PhoneFolderState& folder = *st.last_applied->phone_folder;
    st.last_folder_revision = folder.revision;
    apply_phone_folder(root, folder);
    if (st.phone_folder_rows) st.phone_folder_rows(phone_folder_rows(folder));
}

void init_gui(int& argc, char** argv) {
    if (g_app) return;
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) QQuickWindow::setSceneGraphBackend("software");
    // The choice goes on Qt's command line, not into the environment, so that
    // programs started from here make their own. Qt keeps the arguments for
    // the application's life.
    static std::vector<char*> qt_argv;
    static int qt_argc = 0;
    static std::string platform_option = "-platform", platform_name;
    const auto chosen = platform::chosen_qt_platform();
    if (chosen) {
        platform_name = *chosen;
        qt_argv.assign(argv, argv + argc);
        qt_argv.insert(qt_argv.begin() + std::min(argc, 1), {platform_option.data(), platform_name.data()});
        qt_argc = static_cast<int>(qt_argv.size());
        qt_argv.push_back(nullptr);
        g_app = std::make_unique<QApplication>(qt_argc, qt_argv.data());
    } else {
        g_app = std::make_unique<QApplication>(argc, argv);
    }
    const std::string running = QGuiApplication::platformName().toStdString();
    log::append("[UI] plataforma Qt: " + running +
                (!chosen             ? ""
                 : running == "xcb" ? " (escolhida: sessão Wayland com Xwayland)"
                                    : " (o Xwayland não respondeu)"));
    QApplication::setApplicationName(QStringLiteral("torvi-server"));
    QApplication::setApplicationDisplayName(QStringLiteral("Torvi Server"));
    QGuiApplication::setDesktopFileName(QStringLiteral(TORVI_APP_ID));
    // The window's texts set no family of their own. Its boxes are sized for
    // "Segoe UI"; where that is missing a packaged font of nearly its widths
    // stands in, and without that the font matcher takes the system's sans.
    QFont::insertSubstitution(QStringLiteral("Segoe UI"), QStringLiteral(TORVI_WINDOW_FONT));
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Segoe UI"));
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
    // Closing the window only hides it; the tray keeps the process.
    QApplication::setQuitOnLastWindowClosed(false);
}

int run_event_loop() {
    return QApplication::exec();
}

void quit_event_loop(int code) {
    QCoreApplication::exit(code);
}

void post_to_gui(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

void show_conversation(std::optional<std::uint64_t> id, const std::string& activation_token) {
    post_to_gui([id, activation_token] {
        if (!g_window || !g_window->root()) return;
        WindowRoot& root = *g_window->root();
        root.write_page(app::Pages::Messages);
        if (id) root.write_selected_conversation(static_cast<qint64>(*id));
        root.write_reply_focus_wanted(true);
        g_window->show_raise_after_click(activation_token);
    });
}

std::unique_ptr<MainWindow> run_ui_thread(UiThreadContext ctx, const std::string& qml_url) {
    auto w = std::make_unique<QmlMainWindow>(std::move(ctx));
    if (!w->create(qml_url)) return nullptr;
    return w;
}

std::unique_ptr<MainWindow> run_ui_thread(UiThreadContext ctx) {
    return run_ui_thread(std::move(ctx), main_qml);
}

}  // namespace torvi::ui
