#include "platform/ending.hpp"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <glib.h>
#include <xcb/xcb.h>
// After Qt: its macros clash with Qt's names.
#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>

namespace torvi::platform {
namespace {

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
