#include "support/fake_notifications.hpp"

#include "support/temp_home.hpp"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace torvi::test {

namespace {

constexpr const char* script = R"(
import sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
record, caps, server = sys.argv[3], [c for c in sys.argv[4].split(',') if c], sys.argv[5]
IFACE = 'org.freedesktop.Notifications'
def esc(s):
    return str(s).replace('\n', '\\n')
def value(v):
    if isinstance(v, dbus.Byte):
        return 'byte:%d' % int(v)
    if isinstance(v, dbus.Boolean):
        return 'true' if v else 'false'
    return esc(v)
def write(line):
    with open(record, 'a') as f:
        f.write(line + '\n')
class N(dbus.service.Object):
    next_id = 0
    @dbus.service.method(IFACE, in_signature='', out_signature='as')
    def GetCapabilities(self):
        return caps
    @dbus.service.method(IFACE, in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        N.next_id += 1
        h = ''.join('%s=%s;' % (k, value(hints[k])) for k in sorted(hints))
        write('|'.join(['Notify', esc(app), str(replaces), esc(icon), esc(summary), esc(body),
                        ','.join(esc(a) for a in actions), h, str(timeout)]))
        return N.next_id
    @dbus.service.method(IFACE, in_signature='u', out_signature='')
    def CloseNotification(self, id):
        write('Close|%d' % id)
    @dbus.service.method(IFACE, in_signature='', out_signature='ssss')
    def GetServerInformation(self):
        return (server, 'torvi', '1', '1.2')
    @dbus.service.signal(IFACE, signature='us')
    def ActionInvoked(self, id, key):
        pass
    @dbus.service.signal(IFACE, signature='us')
    def NotificationReplied(self, id, text):
        pass
    @dbus.service.signal(IFACE, signature='us')
    def ActivationToken(self, id, token):
        pass
    @dbus.service.method('org.torvi.Test', in_signature='sus', out_signature='')
    def Emit(self, signal, id, arg):
        getattr(self, signal)(dbus.UInt32(id), arg)
N(bus, '/org/freedesktop/Notifications')
name = dbus.service.BusName('org.freedesktop.Notifications', bus)
open(sys.argv[2], 'w').write('ready')
GLib.MainLoop().run()
)";

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

FakeNotifications::FakeNotifications(const std::filesystem::path& dir, const std::string& capabilities, bool start,
                                     const std::string& server)
    : record_(dir / "notifications.log"),
      server_(server),
      bus_(dir, script, {(dir / "notifications.log").string(), capabilities, server}, start) {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        old_address_ = a;
        had_address_ = true;
    }
    if (bus_.up()) setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
}

FakeNotifications::~FakeNotifications() {
    if (had_address_)
        setenv("DBUS_SESSION_BUS_ADDRESS", old_address_.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

std::vector<std::string> FakeNotifications::calls(std::size_t n) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::vector<std::string> lines;
        std::istringstream in(read_file(record_));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        if (lines.size() >= n || std::chrono::steady_clock::now() > until) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void FakeNotifications::send_signal(const std::string& signal, std::uint32_t id, const std::string& arg) const {
    (void)run_out("dbus-send --bus=" + quoted(bus_.address()) +
                  " --print-reply --type=method_call --dest=org.freedesktop.Notifications "
                  "/org/freedesktop/Notifications org.torvi.Test.Emit string:" +
                  quoted(signal) + " uint32:" + std::to_string(id) + " string:" + quoted(arg) + " 2>/dev/null");
}

}  // namespace torvi::test
