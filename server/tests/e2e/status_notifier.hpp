// status-notifier-watcher and a StatusNotifier host as small as a panel's,
// on a test's session bus: what a tray of that kind is to the program.
#pragma once

#include "harness.hpp"
#include "session_programs.hpp"

#include <memory>
#include <string>
#include <vector>

namespace torvi::e2e {

inline constexpr const char* sni_watcher = "/usr/bin/status-notifier-watcher";

// What the watcher says; `name` is one of its properties.
inline std::string watcher_property(const Bus& bus, const std::string& name) {
    return bus.property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                        name);
}
inline bool sni_host_registered(const Bus& bus) {
    return watcher_property(bus, "IsStatusNotifierHostRegistered").find("boolean true") != std::string::npos;
}
// The bus name of the first item the watcher lists; empty when none.
inline std::string first_sni_item(const Bus& bus) {
    const std::string out = watcher_property(bus, "RegisteredStatusNotifierItems");
    const auto q = out.find("string \"");
    return q == std::string::npos ? std::string() : out.substr(q + 8, out.find('"', q + 8) - q - 8);
}

// The watcher, on the bus of `box`'s environment, once it owns its name.
inline std::unique_ptr<Server> start_sni_watcher(const Sandbox& box, const Bus& bus) {
    auto watcher = std::make_unique<Server>(box, std::vector<std::string>{}, sni_watcher);
    if (!Bus::eventually([&] { return bus.has_owner("org.kde.StatusNotifierWatcher"); })) return nullptr;
    return watcher;
}

// A host: a name on the bus, registered with the watcher. `until_an_item`:
// it ends as soon as the watcher lists an item. Returned once registered.
inline std::unique_ptr<Server> start_sni_host(const Sandbox& box, const Bus& bus, bool until_an_item = false) {
    const std::string script =
        "import dbus, dbus.service, dbus.mainloop.glib, os, sys\n"
        "from gi.repository import GLib\n"
        "dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)\n"
        "bus = dbus.SessionBus()\n"
        "name = 'org.kde.StatusNotifierHost-%d' % os.getpid()\n"
        "held = dbus.service.BusName(name, bus)\n"
        "w = bus.get_object('org.kde.StatusNotifierWatcher', '/StatusNotifierWatcher')\n"
        "w.RegisterStatusNotifierHost(name, dbus_interface='org.kde.StatusNotifierWatcher')\n"
        "loop = GLib.MainLoop()\n"
        "def listed():\n"
        "    if w.Get('org.kde.StatusNotifierWatcher', 'RegisteredStatusNotifierItems',\n"
        "             dbus_interface=dbus.PROPERTIES_IFACE):\n"
        "        loop.quit()\n"
        "    return True\n"
        "if len(sys.argv) > 1: GLib.timeout_add(5, listed)\n"
        "loop.run()\n";
    std::vector<std::string> args{"-c", script};
    if (until_an_item) args.push_back("until-an-item");
    auto host = std::make_unique<Server>(box, args, "/usr/bin/python3");
    if (!Bus::eventually([&] { return sni_host_registered(bus); })) return nullptr;
    return host;
}

// The program's tray menu as the host reads it, and a click on the entry
// whose label is `label`; false when the menu has no such entry.
inline std::string sni_menu(const Bus& bus, const std::string& item) {
    return bus.send("--print-reply --dest=" + item +
                    " /MenuBar com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string:label");
}
inline bool click_sni_menu(const Bus& bus, const std::string& item, const std::string& label) {
    const std::string layout = sni_menu(bus, item);
    const auto at = layout.find("\"" + label + "\"");
    const auto id_at = at == std::string::npos ? at : layout.rfind("int32 ", at);
    if (id_at == std::string::npos) return false;
    bus.send("--type=method_call --dest=" + item + " /MenuBar com.canonical.dbusmenu.Event int32:" +
             std::to_string(std::stoi(layout.substr(id_at + 6))) + " string:clicked variant:int32:0 uint32:0");
    return true;
}
// What a host sends when the icon is clicked.
inline void activate_sni_item(const Bus& bus, const std::string& item) {
    bus.send("--type=method_call --dest=" + item + " /StatusNotifierItem org.kde.StatusNotifierItem.Activate int32:0 int32:0");
}

}  // namespace torvi::e2e
