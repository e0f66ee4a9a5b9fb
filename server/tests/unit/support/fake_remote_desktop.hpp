// A fake desktop portal with RemoteDesktop for FakeBusService. Arguments:
// the calls file (one line per call: "CreateSession", "SelectDevices 3
// persist=2 restore=old", "Start", "NotifyKeyboardKeysym 97 1", "Close"),
// the answer to Start ("grant", "deny", or "wait": a dialog left open) and
// the interface's version (a
// version 2 portal hands back the restore token "kept-2"). While
// "<calls file>.close" exists the open session is closed by the desktop
// (the file is then removed); calls on a closed session fail.
#pragma once

namespace torvi::test {

inline constexpr const char* fake_remote_desktop_script = R"(
import os, sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
calls, answer, version = sys.argv[3], sys.argv[4], int(sys.argv[5])
RD = 'org.freedesktop.portal.RemoteDesktop'
def note(*words):
    with open(calls, 'a') as f:
        f.write(' '.join(str(w) for w in words) + '\n')
class Request(dbus.service.Object):
    @dbus.service.signal('org.freedesktop.portal.Request', signature='ua{sv}')
    def Response(self, code, results):
        pass
def respond(sender, options, code, results, then=None):
    path = '/org/freedesktop/portal/desktop/request/%s/%s' % (sender[1:].replace('.', '_'), options['handle_token'])
    r = Request(bus, path)
    if code is None:
        return dbus.ObjectPath(path)
    def later():
        r.Response(dbus.UInt32(code), dbus.Dictionary(results, signature='sv'))
        r.remove_from_connection()
        if then:
            then()
        return False
    GLib.timeout_add(20, later)
    return dbus.ObjectPath(path)
sessions = {}
class Session(dbus.service.Object):
    def __init__(self, path):
        dbus.service.Object.__init__(self, bus, path)
        self.path, self.open = path, True
    @dbus.service.method('org.freedesktop.portal.Session', in_signature='', out_signature='')
    def Close(self):
        note('Close')
        self.open = False
    @dbus.service.signal('org.freedesktop.portal.Session', signature='a{sv}')
    def Closed(self, details):
        pass
def live(path):
    s = sessions.get(str(path))
    if s is None or not s.open:
        raise dbus.exceptions.DBusException('no such session', name='org.freedesktop.DBus.Error.AccessDenied')
    return s
class Portal(dbus.service.Object):
    @dbus.service.method(RD, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
    def CreateSession(self, options, sender=None):
        note('CreateSession')
        path = '/org/freedesktop/portal/desktop/session/%s/%s' % (sender[1:].replace('.', '_'), options['session_handle_token'])
        sessions[path] = Session(path)
        return respond(sender, options, 0, {'session_handle': dbus.String(path)})
    @dbus.service.method(RD, in_signature='oa{sv}', out_signature='o', sender_keyword='sender')
    def SelectDevices(self, session, options, sender=None):
        live(session)
        words = ['SelectDevices', int(options.get('types', 0))]
        if 'persist_mode' in options:
            words.append('persist=%d' % int(options['persist_mode']))
        if 'restore_token' in options:
            words.append('restore=' + str(options['restore_token']))
        note(*words)
        return respond(sender, options, 0, {})
    @dbus.service.method(RD, in_signature='osa{sv}', out_signature='o', sender_keyword='sender')
    def Start(self, session, parent, options, sender=None):
        live(session)
        note('Start')
        if answer == 'wait':
            return respond(sender, options, None, {})
        if answer == 'deny':
            # As the desktop's own portal does: the refused session closes at once.
            def close():
                s = sessions[str(session)]
                s.open = False
                s.Closed(dbus.Dictionary({}, signature='sv'))
            return respond(sender, options, 1, {}, close)
        results = {'devices': dbus.UInt32(3)}
        if version >= 2:
            results['restore_token'] = dbus.String('kept-2')
        return respond(sender, options, 0, results)
    def notify(self, name, session, *args):
        live(session)
        note(name, *[a if isinstance(a, str) else (float(a) if isinstance(a, float) else int(a)) for a in args])
    @dbus.service.method(RD, in_signature='oa{sv}dd', out_signature='')
    def NotifyPointerMotion(self, session, options, dx, dy):
        self.notify('NotifyPointerMotion', session, dx, dy)
    @dbus.service.method(RD, in_signature='oa{sv}iu', out_signature='')
    def NotifyPointerButton(self, session, options, button, state):
        self.notify('NotifyPointerButton', session, button, state)
    @dbus.service.method(RD, in_signature='oa{sv}ui', out_signature='')
    def NotifyPointerAxisDiscrete(self, session, options, axis, steps):
        self.notify('NotifyPointerAxisDiscrete', session, axis, steps)
    @dbus.service.method(RD, in_signature='oa{sv}iu', out_signature='')
    def NotifyKeyboardKeycode(self, session, options, code, state):
        self.notify('NotifyKeyboardKeycode', session, code, state)
    @dbus.service.method(RD, in_signature='oa{sv}iu', out_signature='')
    def NotifyKeyboardKeysym(self, session, options, sym, state):
        self.notify('NotifyKeyboardKeysym', session, sym, state)
    @dbus.service.method('org.freedesktop.DBus.Properties', in_signature='ss', out_signature='v')
    def Get(self, iface, prop):
        if iface == RD and prop == 'version':
            return dbus.UInt32(version)
        raise dbus.exceptions.DBusException('no such property', name='org.freedesktop.DBus.Error.InvalidArgs')
def watch():
    if os.path.exists(calls + '.close'):
        os.remove(calls + '.close')
        for s in sessions.values():
            if s.open:
                s.open = False
                note('Closed')
                s.Closed(dbus.Dictionary({}, signature='sv'))
    return True
GLib.timeout_add(20, watch)
name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus)
Portal(bus, '/org/freedesktop/portal/desktop')
open(sys.argv[2], 'w').write('ready')
GLib.MainLoop().run()
)";

}  // namespace torvi::test
