// The front window through the window manager's EWMH properties, and its
// process through the X-Resource extension where the window does not say,
// over xcb, whose errors come back per request instead of ending the process.
#include "platform/screen_activity.hpp"

#include "platform/display_session.hpp"

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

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

}  // namespace

std::optional<std::uint32_t> fullscreen_window_process() {
    static std::mutex mu;
    static XConnection x;
    std::lock_guard lk(mu);
    return x.query();
}

bool fullscreen_sees_only_x_windows() { return wayland_session(); }

}  // namespace torvi::platform
