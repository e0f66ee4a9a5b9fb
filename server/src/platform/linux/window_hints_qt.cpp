#include "platform/window_hints.hpp"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace torvi::platform {

void start_normal(std::uintptr_t native_window) {
    auto* x = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x ? x->connection() : nullptr;
    if (!c || !native_window) return;
    const auto w = static_cast<xcb_window_t>(native_window);
    // WM_HINTS: flags, input, initial_state and six more, in 32-bit fields.
    constexpr std::uint32_t state_hint = 1U << 1, normal_state = 1;
    std::array<std::uint32_t, 9> hints{};
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, hints.size()), nullptr);
    if (r && r->format == 32)
        std::memcpy(hints.data(), xcb_get_property_value(r),
                    std::min<std::size_t>(hints.size(), r->value_len) * sizeof(std::uint32_t));
    std::free(r);
    if ((hints[0] & state_hint) && hints[2] == normal_state) return;
    hints[0] |= state_hint;
    hints[2] = normal_state;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, hints.size(),
                        hints.data());
    xcb_flush(c);
}

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                    nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
}

}  // namespace

void hand_over_activation(std::uintptr_t native_window, const std::string& token) {
    if (token.empty()) return;
    auto* x = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x ? x->connection() : nullptr;
    if (!c) {
        // Qt's Wayland platform sends it with the window's next activation request.
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
        return;
    }
    if (!native_window) return;
    // A startup id the window manager knows lets the window take the focus
    // once it is set on it.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(native_window),
                        atom(c, "_NET_STARTUP_ID"), atom(c, "UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(token.size()), token.data());
    xcb_flush(c);
}

namespace {

// The server's time of now: the time of a property change of our own, seen
// on a connection of our own (Qt's reads its events on its own thread).
std::optional<xcb_timestamp_t> server_time_now() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::optional<xcb_timestamp_t> now;
    if (xcb_connection_has_error(c) == 0) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t w = xcb_generate_id(c);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_change_property(c, XCB_PROP_MODE_APPEND, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(c);
        while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
            const bool property = (e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY;
            if (property) now = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
            std::free(e);
            if (property) break;
        }
        xcb_destroy_window(c, w);
    }
    xcb_disconnect(c);
    return now;
}

}  // namespace

bool activate_now(std::uintptr_t native_window) {
    auto* x = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x ? x->connection() : nullptr;
    if (!c || !native_window) return false;
    const auto now = server_time_now();
    if (!now) return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = static_cast<xcb_window_t>(native_window);
    m.type = atom(c, "_NET_ACTIVE_WINDOW");
    m.data.data32[0] = 1;  // from the program itself
    m.data.data32[1] = *now;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
    xcb_flush(c);
    return true;
}

}  // namespace torvi::platform
