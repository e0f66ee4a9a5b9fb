// The front window through the window manager's EWMH properties, and its
// process through the X-Resource extension where the window does not say,
// over xcb, whose errors come back per request instead of ending the process.
#include "platform/screen_activity.hpp"

#include "platform/display_session.hpp"
#include "platform/linux/fullscreen_kwin.hpp"
#include "platform/process.hpp"

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace torvi::platform {

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> own(T* p) {
    return Reply<T>(p, &std::free);
}

struct Rect {
    long left = 0, top = 0, right = 0, bottom = 0;
    long area_with(const Rect& o) const {
        const long w = std::min(right, o.right) - std::max(left, o.left);
        const long h = std::min(bottom, o.bottom) - std::max(top, o.top);
        return w > 0 && h > 0 ? w * h : 0;
    }
};

class XConnection {
public:
    ~XConnection() { drop(); }

    std::optional<std::uint32_t> query() {
        if (!open()) return std::nullopt;
        auto r = fullscreen();
        if (xcb_connection_has_error(c_)) drop();
        return r;
    }

private:
    bool open() {
        if (c_) return true;
        int screen_number = 0;
        c_ = xcb_connect(nullptr, &screen_number);
        if (xcb_connection_has_error(c_)) {
            drop();
            return false;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) {
            drop();
            return false;
        }
        root_ = it.data->root;
        screen_ = Rect{0, 0, it.data->width_in_pixels, it.data->height_in_pixels};
        active_ = atom("_NET_ACTIVE_WINDOW");
        type_ = atom("_NET_WM_WINDOW_TYPE");
        desktop_ = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
        dock_ = atom("_NET_WM_WINDOW_TYPE_DOCK");
        pid_ = atom("_NET_WM_PID");
        const auto* res = xcb_get_extension_data(c_, &xcb_res_id);
        if (res && res->present) {
            auto v = own(xcb_res_query_version_reply(c_, xcb_res_query_version(c_, 1, 2), nullptr));
            has_client_ids_ = v && (v->server_major > 1 || (v->server_major == 1 && v->server_minor >= 2));
        }
        return !xcb_connection_has_error(c_);
    }

    void drop() {
        if (c_) xcb_disconnect(c_);
        c_ = nullptr;
    }

    xcb_atom_t atom(const char* name) {
        auto r = own(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    std::vector<std::uint32_t> property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
        auto r = own(xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name, type, 0, 64), nullptr));
        if (!r || r->format != 32 || r->type != type) return {};
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
        const int n = xcb_get_property_value_length(r.get()) / 4;
        return std::vector<std::uint32_t>(v, v + std::max(n, 0));
    }

    std::vector<Rect> monitors() {
        std::vector<Rect> out;
        auto r = own(xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr));
        if (!r) return out;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem; xcb_randr_monitor_info_next(&it))
            out.push_back(Rect{it.data->x, it.data->y, it.data->x + it.data->width, it.data->y + it.data->height});
        return out;
    }

    std::optional<std::uint32_t> fullscreen() {
        const auto active = property(root_, active_, XCB_ATOM_WINDOW);
        if (active.empty() || active[0] == XCB_WINDOW_NONE) return std::nullopt;
        const xcb_window_t w = active[0];
        for (const auto t : property(w, type_, XCB_ATOM_ATOM))
            if (t == desktop_ || t == dock_) return std::nullopt;
        auto geo = own(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
        if (!geo) return std::nullopt;
        auto at = own(xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr));
        if (!at) return std::nullopt;
        const Rect win{at->dst_x, at->dst_y, at->dst_x + geo->width, at->dst_y + geo->height};
        auto mons = monitors();
        if (mons.empty()) mons.push_back(screen_);
        // The monitor the window lies on most.
        const Rect mon = *std::max_element(mons.begin(), mons.end(), [&](const Rect& a, const Rect& b) {
            return win.area_with(a) < win.area_with(b);
        });
        if (win.left > mon.left || win.top > mon.top || win.right < mon.right || win.bottom < mon.bottom)
            return std::nullopt;
        const auto pid = property(w, pid_, XCB_ATOM_CARDINAL);
        return pid.empty() ? owner_pid(w) : pid[0];
    }

    // The process of the client that made the window, as the X server knows
    // it; 0 for a client on another machine or a server that cannot tell.
    std::uint32_t owner_pid(xcb_window_t w) {
        if (!has_client_ids_) return 0;
        xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        auto r = own(xcb_res_query_client_ids_reply(c_, xcb_res_query_client_ids(c_, 1, &spec), nullptr));
        if (!r) return 0;
        for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem; xcb_res_client_id_value_next(&it))
            if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                xcb_res_client_id_value_value_length(it.data) >= 1)
                return *xcb_res_client_id_value_value(it.data);
        return 0;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    Rect screen_;
    xcb_atom_t active_ = 0, type_ = 0, desktop_ = 0, dock_ = 0, pid_ = 0;
    bool has_client_ids_ = false;  // X-Resource 1.2
};

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    auto r = own(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The root's and the front window's events on a connection of its own: the
// window manager names the front window on the root, and the front window
// tells its own state and size.
class XFullscreenWatch final : public FullscreenWatch {
public:
    static std::unique_ptr<FullscreenWatch> start(std::function<void()> changed) {
        auto w = std::unique_ptr<XFullscreenWatch>(new XFullscreenWatch(std::move(changed)));
        if (!w->open()) return w;
        try {
            w->thread_ = std::thread([p = w.get()] {
                set_thread_name("torvi-screen-x");
                p->run();
            });
        } catch (const std::system_error&) {
        }
        return w;
    }
    ~XFullscreenWatch() override {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            (void)::write(stop_, &one, sizeof one);
            thread_.join();
        }
        if (stop_ >= 0) ::close(stop_);
        if (c_) xcb_disconnect(c_);
    }

private:
    explicit XFullscreenWatch(std::function<void()> changed) : changed_(std::move(changed)) {}

    bool open() {
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        if (stop_ < 0) return false;
        int screen_number = 0;
        c_ = xcb_connect(nullptr, &screen_number);
        if (xcb_connection_has_error(c_)) return false;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) return false;
        root_ = it.data->root;
        active_atom_ = intern(c_, "_NET_ACTIVE_WINDOW");
        state_ = intern(c_, "_NET_WM_STATE");
        type_ = intern(c_, "_NET_WM_WINDOW_TYPE");
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        follow_front();
        return !xcb_connection_has_error(c_);
    }

    void follow_front() {
        auto r = own(xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, active_atom_, XCB_ATOM_WINDOW, 0, 1),
                                            nullptr));
        xcb_window_t w = XCB_WINDOW_NONE;
        if (r && r->format == 32 && r->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(r.get()) >= 4)
            w = *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
        if (w == front_) return;
        const std::uint32_t none = 0, mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        if (front_ != XCB_WINDOW_NONE && front_ != root_)
            xcb_change_window_attributes(c_, front_, XCB_CW_EVENT_MASK, &none);
        front_ = w;
        if (front_ != XCB_WINDOW_NONE && front_ != root_)
            xcb_change_window_attributes(c_, front_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
    }

    // Whether the event may change the answer; the front window is followed.
    bool matters(const xcb_generic_event_t& e) {
        switch (e.response_type & 0x7F) {
            case XCB_PROPERTY_NOTIFY: {
                const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
                if (p.window == root_ && p.atom == active_atom_) {
                    follow_front();
                    return true;
                }
                return p.window == front_ && (p.atom == state_ || p.atom == type_);
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto& c = reinterpret_cast<const xcb_configure_notify_event_t&>(e);
                return c.window == front_ || c.window == root_;
            }
            case XCB_DESTROY_NOTIFY:
                return reinterpret_cast<const xcb_destroy_notify_event_t&>(e).window == front_;
            default: return false;
        }
    }

    void run() {
        pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {stop_, POLLIN, 0}};
        for (;;) {
            bool tell = false;
            while (auto* e = xcb_poll_for_event(c_)) {
                tell = matters(*e) || tell;
                std::free(e);
            }
            if (tell) changed_();
            if (xcb_connection_has_error(c_)) return;
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
        }
    }

    std::function<void()> changed_;
    xcb_connection_t* c_ = nullptr;
    int stop_ = -1;
    xcb_window_t root_ = 0, front_ = XCB_WINDOW_NONE;
    xcb_atom_t active_atom_ = 0, state_ = 0, type_ = 0;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<FullscreenWatch> watch_fullscreen(std::function<void()> changed) {
    if (!kwin::kde_wayland_session()) return XFullscreenWatch::start(std::move(changed));
    // KWin sees every window, Xwayland's too.
    return kwin::watch(changed, [changed] { return XFullscreenWatch::start(changed); });
}

std::optional<std::uint32_t> fullscreen_window_process() {
    if (std::optional<std::uint32_t> front; kwin::told(front)) return front;
    static std::mutex mu;
    static XConnection x;
    std::lock_guard lk(mu);
    return x.query();
}

bool fullscreen_sees_only_x_windows() { return wayland_session() && !kwin::may_tell(); }

}  // namespace torvi::platform
