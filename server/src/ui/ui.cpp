#include "ui/ui.hpp"

#include <QApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TorviPlugin)

namespace torvi::ui {
namespace {

std::unique_ptr<QApplication> g_app;

class QmlMainWindow final : public MainWindow {
public:
    explicit QmlMainWindow(UiThreadContext ctx) : ctx_(std::move(ctx)) {}

    bool create() {
        engine_ = std::make_unique<QQmlApplicationEngine>();
        engine_->load(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Torvi/Main.qml")));
        if (engine_->rootObjects().isEmpty()) return false;
        window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
        if (!window_) return false;
        QObject::connect(window_, &QWindow::visibleChanged, [this](bool shown) {
            ctx_.window_visible->store(shown);
            if (ctx_.on_visibility_changed) ctx_.on_visibility_changed();
        });
        refresh_.setInterval(250);
        QObject::connect(&refresh_, &QTimer::timeout, [this] { refresh(); });
        refresh_.start();
        if (ctx_.start_in_tray) {
            ctx_.window_visible->store(false);
        } else {
            window_->show();
        }
        return true;
    }

    bool visible() const override { return window_ && window_->isVisible(); }

    void show_raise() override {
        if (!window_) return;
        if (window_->windowStates() & Qt::WindowMinimized) window_->showNormal();
        else window_->show();
        window_->raise();
        window_->requestActivate();
        window_->update();
    }

    void hide() override {
        if (window_) window_->hide();
    }

private:
    // Keeps only the newest snapshot; it is applied while the window is shown.
    void refresh() {
        std::optional<UiSnapshot> newest;
        while (auto s = ctx_.snapshots.try_recv()) newest = std::move(*s);
        if (newest && ctx_.window_visible->load()) latest_ = std::move(*newest);
    }

    UiThreadContext ctx_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> window_;
    QTimer refresh_;
    UiSnapshot latest_;
};

}  // namespace

void init_gui(int& argc, char** argv) {
    if (g_app) return;
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) QQuickWindow::setSceneGraphBackend("software");
    g_app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("torvi-server"));
    QApplication::setApplicationDisplayName(QStringLiteral("Torvi Server"));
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

std::unique_ptr<MainWindow> run_ui_thread(UiThreadContext ctx) {
    auto w = std::make_unique<QmlMainWindow>(std::move(ctx));
    if (!w->create()) return nullptr;
    return w;
}

}  // namespace torvi::ui
