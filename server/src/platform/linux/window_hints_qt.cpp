#include "platform/window_hints.hpp"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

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

}  // namespace torvi::platform
