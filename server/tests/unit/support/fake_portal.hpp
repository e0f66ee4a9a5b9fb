// What every fake desktop portal script starts with: the private bus from
// its first argument, the portal's name on it, and the request object whose
// Response signal answers a call, at the path a call names (request_path).
#pragma once

#include <string>
#include <string_view>

namespace torvi::test {

inline std::string fake_portal_script(std::string_view service) {
    return std::string(R"(
import sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus)
class Request(dbus.service.Object):
    @dbus.service.signal('org.freedesktop.portal.Request', signature='ua{sv}')
    def Response(self, response, results):
        pass
def request_path(sender, options):
    return '/org/freedesktop/portal/desktop/request/' + sender[1:].replace('.', '_') + '/' + str(options['handle_token'])
)") + std::string(service) + R"(
open(sys.argv[2], 'w').write('ready')
GLib.MainLoop().run()
)";
}

}  // namespace torvi::test
