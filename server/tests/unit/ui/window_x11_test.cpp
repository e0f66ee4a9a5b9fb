// The window against a window manager, under the Xvfb display the test main
// starts: a small one faked here that maps, iconifies and restores windows
// as a real one does.
#include "base/settings.hpp"
#include "support/qt_spin.hpp"
#include "support/temp_home.hpp"
#include "support/x11.hpp"
#include "ui/ui.hpp"

#include <QGuiApplication>
#include <QQuickWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace torvi;

namespace {

// The window manager: the root window's substructure redirected to it. A map
// asked for starts the window as its hints ask (iconic: left unmapped), a
// request to iconify unmaps it, and a withdrawn window loses its state.
class FakeWindowManager {
public:
    static constexpr std::uint32_t withdrawn = 0, normal = 1, iconic = 3;

    FakeWindowManager() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        auto* err = xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask));
        up_ = err == nullptr;
        std::free(err);
        wm_state_ = atom("WM_STATE");
        change_state_ = atom("WM_CHANGE_STATE");
    }
    ~FakeWindowManager() { xcb_disconnect(c_); }
    bool up() const { return up_; }

    // Handles what came meanwhile.
    void pump() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            switch (e->response_type & 0x7F) {
            case XCB_MAP_REQUEST: {
                const xcb_window_t w = reinterpret_cast<xcb_map_request_event_t*>(e)->window;
                if (starts_iconic(w)) set_state(w, iconic);
                else restore(w);
                break;
            }
            case XCB_CONFIGURE_REQUEST: configure(*reinterpret_cast<xcb_configure_request_event_t*>(e)); break;
            case XCB_CLIENT_MESSAGE: {
                const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (m->type == change_state_ && m->data.data32[0] == iconic) iconify(m->window);
                break;
            }
            case XCB_UNMAP_NOTIFY:
                // The client's own withdrawal, told to the root window.
                if (e->response_type & 0x80) set_state(reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window, withdrawn);
                break;
            }
            std::free(e);
        }
        xcb_flush(c_);
    }

    // As a taskbar's click does.
    void restore(xcb_window_t w) {
        xcb_map_window(c_, w);
        set_state(w, normal);
        xcb_flush(c_);
    }

private:
    // The state first: Qt reads it when told of its change, and a restore
    // already made by then would leave Qt's state minimised.
    void iconify(xcb_window_t w) {
        set_state(w, iconic);
        xcb_unmap_window(c_, w);
    }

    void set_state(xcb_window_t w, std::uint32_t state) {
        const std::uint32_t value[2] = {state, XCB_NONE};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, wm_state_, wm_state_, 32, 2, value);
    }

    bool starts_iconic(xcb_window_t w) {
        auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9),
                                         nullptr);
        bool iconic_start = false;
        if (r && r->format == 32 && r->value_len >= 3) {
            const auto* h = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
            iconic_start = (h[0] & (1U << 1)) && h[2] == iconic;
        }
        std::free(r);
        return iconic_start;
    }

    void configure(const xcb_configure_request_event_t& r) {
        std::vector<std::uint32_t> v;
        const auto add = [&](std::uint16_t bit, std::uint32_t value) {
            if (r.value_mask & bit) v.push_back(value);
        };
        add(XCB_CONFIG_WINDOW_X, static_cast<std::uint32_t>(r.x));
        add(XCB_CONFIG_WINDOW_Y, static_cast<std::uint32_t>(r.y));
        add(XCB_CONFIG_WINDOW_WIDTH, r.width);
        add(XCB_CONFIG_WINDOW_HEIGHT, r.height);
        add(XCB_CONFIG_WINDOW_BORDER_WIDTH, r.border_width);
        add(XCB_CONFIG_WINDOW_SIBLING, r.sibling);
        add(XCB_CONFIG_WINDOW_STACK_MODE, r.stack_mode);
        xcb_configure_window(c_, r.window, r.value_mask, v.data());
    }

    xcb_atom_t atom(const std::string& name) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                                        nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t wm_state_ = 0, change_state_ = 0;
    bool up_ = false;
};

QQuickWindow* main_window() {
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* q = qobject_cast<QQuickWindow*>(w); q && q->objectName() == "mainWindow") return q;
    return nullptr;
}

// Minimised by the program and restored by the window manager, then hidden
// to the tray: shown again, it comes forward rather than minimised, so the
// tray's click is not lost.
TEST(WindowManager, AShowAfterItRestoredTheMinimisedWindowBringsItForward) {
    if (!test::x11_unavailable.empty()) GTEST_SKIP() << test::x11_unavailable;
    FakeWindowManager wm;
    ASSERT_TRUE(wm.up()) << "another window manager runs";
    test::TempHome home;
    settings::detail::reset_cache();
    auto [tx, rx] = chan::unbounded<ui::UiCommand>();
    auto [stx, srx] = chan::unbounded<ui::UiSnapshot>();
    auto visible = std::make_shared<std::atomic<bool>>(true);
    ui::UiThreadContext ctx{std::move(tx), std::move(srx), visible, false, [] {}};
    ctx.tray_available = [] { return true; };
    auto window = ui::run_ui_thread(std::move(ctx));
    ASSERT_NE(window, nullptr);
    window->build_pages();
    QQuickWindow* q = main_window();
    ASSERT_NE(q, nullptr);
    const auto on_screen = [&] {
        wm.pump();
        return q->isExposed() && !(q->windowStates() & Qt::WindowMinimized);
    };
    ASSERT_TRUE(test::spin_until(on_screen));

    window->show_minimized();
    ASSERT_TRUE(test::spin_until([&] {
        wm.pump();
        return !q->isExposed() && (q->windowStates() & Qt::WindowMinimized);
    })) << "the window manager did not iconify the window";
    wm.restore(static_cast<xcb_window_t>(q->winId()));
    ASSERT_TRUE(test::spin_until(on_screen)) << "the window manager did not restore the window";

    window->hide();
    ASSERT_TRUE(test::spin_until([&] {
        wm.pump();
        return !q->isExposed();
    }));
    window->show_raise();
    EXPECT_TRUE(test::spin_until(on_screen));
    EXPECT_TRUE(window->visible());
    window.reset();
    settings::detail::reset_cache();
}

}  // namespace
