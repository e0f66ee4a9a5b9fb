// A file manager for a FakeBusService: appends each URI that ShowItems was
// asked to show, one a line, to the file given as its argument.
#pragma once

namespace torvi::test {

inline constexpr const char* fake_file_manager = R"(
import sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
name = dbus.service.BusName('org.freedesktop.FileManager1', bus)
class Fm(dbus.service.Object):
    @dbus.service.method('org.freedesktop.FileManager1', in_signature='ass', out_signature='')
    def ShowItems(self, uris, startup):
        with open(sys.argv[3], 'a') as f:
            f.write(''.join(u + '\n' for u in uris))
Fm(bus, '/org/freedesktop/FileManager1')
open(sys.argv[2], 'w').write('ready')
GLib.MainLoop().run()
)";

}  // namespace torvi::test
