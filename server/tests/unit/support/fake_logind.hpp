// A fake logind for FakeBusService: it writes one line per call to the file
// given as its first extra argument ("Lock", "Suspend True",
// "SetBrightness backlight intel 500") and reports the session locked while
// the file given as its second one exists. Given a third, it writes "Get"
// there for each LockedHint read. While "<first file>.refuse" exists, the
// manager's calls fail with "Access denied".
#pragma once

namespace torvi::test {

inline constexpr const char* fake_logind_script = R"(
import os, sys, time, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
calls, locked = sys.argv[3], sys.argv[4]
gets = sys.argv[5] if len(sys.argv) > 5 else None
def refuse():
    if os.path.exists(calls + '.refuse'):
        raise dbus.exceptions.DBusException('Access denied', name='org.freedesktop.DBus.Error.AccessDenied')
def note(*words):
    with open(calls, 'a') as f:
        f.write(' '.join(str(w) for w in words) + '\n')
name = dbus.service.BusName('org.freedesktop.login1', bus)
class Session(dbus.service.Object):
    @dbus.service.method('org.freedesktop.login1.Session', in_signature='', out_signature='')
    def Lock(self):
        note('Lock')
    @dbus.service.method('org.freedesktop.login1.Session', in_signature='ssu', out_signature='')
    def SetBrightness(self, subsystem, device, value):
        note('SetBrightness', subsystem, device, int(value))
    @dbus.service.method('org.freedesktop.DBus.Properties', in_signature='ss', out_signature='v')
    def Get(self, iface, prop):
        if iface == 'org.freedesktop.login1.Session' and prop == 'LockedHint':
            if gets:
                with open(gets, 'a') as f:
                    f.write('Get\n')
            return dbus.Boolean(os.path.exists(locked))
        raise dbus.exceptions.DBusException('no such property')
class Manager(dbus.service.Object):
    @dbus.service.method('org.freedesktop.login1.Manager', in_signature='b', out_signature='')
    def Suspend(self, interactive):
        refuse()
        note('Suspend', bool(interactive))
    @dbus.service.method('org.freedesktop.login1.Manager', in_signature='st', out_signature='')
    def ScheduleShutdown(self, kind, usec):
        refuse()
        ahead = int(usec) / 1e6 - time.time()
        note('ScheduleShutdown', kind, 'in a minute' if 50 <= ahead <= 61 else ahead)
    @dbus.service.method('org.freedesktop.login1.Manager', in_signature='', out_signature='b')
    def CancelScheduledShutdown(self):
        refuse()
        note('CancelScheduledShutdown')
        return True
Session(bus, '/org/freedesktop/login1/session/auto')
Manager(bus, '/org/freedesktop/login1')
open(sys.argv[2], 'w').write('ready')
GLib.MainLoop().run()
)";

}  // namespace torvi::test
