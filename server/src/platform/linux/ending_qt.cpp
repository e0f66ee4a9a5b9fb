#include "platform/ending.hpp"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>

#include <glib.h>
#include <xcb/xcb.h>
// After Qt: its macros clash with Qt's names.
#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace torvi::platform {
namespace {

int g_signal_pipe[2] = {-1, -1};

void on_raw_signal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const auto n = ::write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

std::string_view signal_name(int number) {
    switch (number) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    default: return "sinal";
    }
}

std::function<void(bool)> g_on_lost;
std::atomic<bool> g_lost{false};

void lost() {
    if (g_lost.exchange(true) || !g_on_lost) return;
    QCoreApplication* app = QCoreApplication::instance();
    g_on_lost(app && QThread::currentThread() == app->thread());
}

// Ready as soon as the display connection is broken. It outranks the
// toolkit's own source for that connection, so it is dispatched in the very
// turn that would otherwise run the toolkit's exit.
struct LostSource {
    GSource source;
    xcb_connection_t* conn;
};

gboolean broken(GSource* s) { return xcb_connection_has_error(reinterpret_cast<LostSource*>(s)->conn) != 0; }

gboolean lost_prepare(GSource* s, gint* timeout) {
    *timeout = -1;
    return broken(s);
}

gboolean lost_dispatch(GSource*, GSourceFunc, gpointer) {
    lost();
    return G_SOURCE_REMOVE;
}

GSourceFuncs lost_funcs = {lost_prepare, broken, lost_dispatch, nullptr, nullptr, nullptr};

}  // namespace

bool on_end_signals(std::function<void(std::string_view)> on_signal) {
    if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [on_signal = std::move(on_signal)] {
        unsigned char byte = 0;
        while (::read(g_signal_pipe[0], &byte, 1) == 1) on_signal(signal_name(byte));
    });
    struct sigaction sa {};
    sa.sa_handler = on_raw_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bool ok = true;
    for (int s : {SIGTERM, SIGHUP, SIGINT}) ok = ::sigaction(s, &sa, nullptr) == 0 && ok;
    return ok;
}

void on_display_lost(std::function<void(bool)> on_lost) {
    g_on_lost = std::move(on_lost);
    // The toolkit's answer to a broken connection is exit(1), whose static
    // destructors then run under the other threads: this handler, registered
    // after nearly every static, goes first and never returns.
    std::atexit(lost);
    auto* app = qGuiApp;
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11) return;
    // Where Xlib is the first to meet the break.
    if (Display* dpy = x11->display())
        XSetIOErrorExitHandler(dpy, [](Display*, void*) { lost(); }, nullptr);
    auto* dispatcher = QAbstractEventDispatcher::instance(app->thread());
    xcb_connection_t* conn = x11->connection();
    if (!conn || !dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) return;
    GMainContext* context = g_main_context_get_thread_default();
    GSource* source = g_source_new(&lost_funcs, sizeof(LostSource));
    reinterpret_cast<LostSource*>(source)->conn = conn;
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_attach(source, context ? context : g_main_context_default());
    g_source_unref(source);
}

}  // namespace torvi::platform
