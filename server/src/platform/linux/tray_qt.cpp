#include "platform/tray.hpp"

#include "platform/linux/sni_item_qt.hpp"

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <utility>

namespace torvi::platform {
namespace {

const QString watcher_service = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcher_path = QStringLiteral("/StatusNotifierWatcher");
const QString properties_iface = QStringLiteral("org.freedesktop.DBus.Properties");

// The XEmbed tray's manager window, whose end is the host's: every owner of
// the screen's tray selection seen, from the first, is watched until its
// destruction, and a successor's announcement on the root window is followed.
class XEmbedWatch final : public QAbstractNativeEventFilter {
public:
    explicit XEmbedWatch(std::function<void()> changed) : changed_(std::move(changed)) {
        auto* x = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        c_ = x ? x->connection() : nullptr;
        if (!c_) return;
        const std::string name = "_NET_SYSTEM_TRAY_S0";
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                                        nullptr);
        if (!r) return;
        selection_ = r->atom;
        std::free(r);
        QCoreApplication::instance()->installNativeEventFilter(this);
        follow_owner();
    }
    ~XEmbedWatch() override {
        if (c_) QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        const auto kind = e->response_type & 0x7F;
        if (kind == XCB_DESTROY_NOTIFY) {
            if (followed_.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window)) changed_later();
        } else if (kind == XCB_CLIENT_MESSAGE) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
            if (m->format != 32 || m->data.data32[1] != selection_) return false;
            follow_owner();
            // The announced window too, gone or not: Qt may have taken it for
            // the tray, and then waits for its DestroyNotify.
            follow(m->data.data32[2]);
            changed_later();
        }
        return false;
    }

    // The selection's owner, checked again once its destruction is selected:
    // one that died in between sends no DestroyNotify, so it is judged here.
    void follow_owner() {
        if (!selection_) return;  // no X display
        for (;;) {
            const xcb_window_t w = owner();
            if (!w || !follow(w)) return;
            if (owner() == w) return;
            changed_later();
        }
    }

private:
    // Filters see the event before Qt's own tray tracker does: asked at once,
    // Qt would still report the tray that just went. Every window Qt takes
    // for the tray is followed here too, so its end comes here as well and
    // the question is asked again once Qt has seen it.
    void changed_later() {
        QMetaObject::invokeMethod(&context_, [fn = changed_] { fn(); }, Qt::QueuedConnection);
    }

    xcb_window_t owner() {
        auto* r = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr);
        const xcb_window_t w = r ? r->owner : 0;
        std::free(r);
        return w;
    }

    // False when the window is already followed. A window already gone only
    // makes the X server answer with an error, which nobody needs to see.
    bool follow(xcb_window_t w) {
        if (!w || !followed_.insert(w).second) return false;
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_discard_reply(c_, xcb_change_window_attributes_checked(c_, w, XCB_CW_EVENT_MASK, &mask).sequence);
        xcb_flush(c_);
        return true;
    }

    std::function<void()> changed_;
    QObject context_;  // a call still queued goes with the watch
    xcb_connection_t* c_ = nullptr;
    xcb_atom_t selection_ = 0;
    std::set<xcb_window_t> followed_;  // until their DestroyNotify
};

// The receiver of the bus's news of the hosts: the watcher's own, and any
// client leaving the bus, as a host that dies is one whose end the watcher
// may keep to itself.
class HostSignal final : public QObject {
    Q_OBJECT
public:
    HostSignal(std::function<void(bool present)> watcher, std::function<void()> hosts,
               std::function<void()> host_registered)
        : watcher_(std::move(watcher)), hosts_(std::move(hosts)), host_registered_(std::move(host_registered)) {}
public Q_SLOTS:
    void watcher_changed(const QString&, const QString&, const QString& owner) { watcher_(!owner.isEmpty()); }
    void hosts_changed() { hosts_(); }
    void host_registered() { host_registered_(); }
    void name_gone(const QString& name, const QString&, const QString& owner) {
        if (owner.isEmpty() && name.startsWith(QLatin1Char(':'))) hosts_();
    }

private:
    std::function<void(bool)> watcher_;
    std::function<void()> hosts_, host_registered_;
};

class QtTray final : public Tray {
public:
    // The XEmbed tray is followed from the first: Qt's tracker may take it
    // for the tray at any has_host, and its end must reach the watch too.
    QtTray() { watch_xembed(); }
    ~QtTray() override { remove(); }

    bool create(const std::vector<TrayItem>& items, const std::vector<unsigned char>& png,
                const std::string& tooltip) override {
        QImage img;
        if (!img.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) return false;
        menu_ = std::make_unique<QMenu>();
        for (const auto& it : items) {
            if (it.id.empty()) {
                menu_->addSeparator();
                continue;
            }
            QAction* a = menu_->addAction(QString::fromStdString(it.text));
            a->setCheckable(it.checkable);
            a->setChecked(it.checked);
            a->setEnabled(it.enabled);
            const std::string id = it.id;
            QObject::connect(a, &QAction::triggered, [this, id] {
                if (on_menu_click) on_menu_click(id);
            });
            actions_[it.id] = a;
        }
        // The window's icon name: the installed theme's icon where it is found.
        icon_ = std::make_unique<QSystemTrayIcon>(
            QIcon::fromTheme(QStringLiteral("torvi-server"), QIcon(QPixmap::fromImage(img))));
        icon_->setToolTip(QString::fromStdString(tooltip));
        icon_->setContextMenu(menu_.get());
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger && on_click) on_click();
            if (r == QSystemTrayIcon::DoubleClick && on_double_click) on_double_click();
        });
        icon_->show();
        // Qt's icon is a StatusNotifier item only where it found a host at
        // its first look, and stays what it was: any later host is served
        // by an item of the program's own.
        auto bus = QDBusConnection::sessionBus();
        qt_item_ = bus.isConnected() && bus.objectRegisteredAt(QStringLiteral("/StatusNotifierItem"));
        if (bus.isConnected() && !qt_item_) {
            own_ = std::make_unique<SniItem>(bus, *menu_, img, icon_->toolTip(), [this] {
                if (on_click) on_click();
            });
            if (!own_->serving()) own_.reset();
        }
        watch_host();
        return true;
    }

    // Qt's tracker selects its tray's destruction without sending the
    // request: a tray that ends before it is sent would stay Qt's tray for
    // good. The watch's own selection, made first, brings Qt that end too.
    // A host the program was told of is one whose end it is told of too.
    bool has_host() const override {
        if (xembed_) xembed_->follow_owner();
        const bool now = qt_item_ ? QSystemTrayIcon::isSystemTrayAvailable() && sni_host_
                                  : own_serves() || QSystemTrayIcon::isSystemTrayAvailable();
        had_host_ = had_host_ || now;
        return now;
    }

    void set_tooltip(const std::string& text) override {
        if (icon_) icon_->setToolTip(QString::fromStdString(text));
        if (own_) own_->set_tooltip(QString::fromStdString(text));
    }

    void set_item_text(const std::string& id, const std::string& text) override {
        if (auto* a = find(id)) a->setText(QString::fromStdString(text));
    }

    void set_item_state(const std::string& id, bool enabled, bool checked) override {
        if (auto* a = find(id)) {
            a->setEnabled(enabled);
            a->setChecked(checked);
        }
    }

    bool item_checked(const std::string& id) const override {
        auto it = actions_.find(id);
        return it != actions_.end() && it->second->isChecked();
    }

    void remove() override {
        if (icon_) {
            icon_->hide();
            icon_.reset();
        }
        own_.reset();
        xembed_.reset();
        watcher_.reset();
        host_read_.reset();
        host_signal_.reset();
        following_departures_ = false;
    }

private:
    // Either host may serve the icon: a StatusNotifier watcher on the session
    // bus (its name, and whether it has a host), or an XEmbed tray. Asked
    // again only when one of them changes.
    void watch_host() {
        auto bus = QDBusConnection::sessionBus();
        if (bus.isConnected() && (qt_item_ || own_)) {
            const bool watcher = bus.interface() && bus.interface()->isServiceRegistered(watcher_service);
            sni_host_ = watcher && read_host_registered(bus);
            following_departures_ = false;  // the hooks go with the object they call
            host_signal_ = std::make_unique<HostSignal>(
                [this](bool present) {
                    follow_departures(present);
                    if (own_) {
                        own_->forget_registration();
                        register_own();
                    }
                    host_changed();
                    reread_host();
                },
                [this] { reread_host(); },
                // A watcher may take its name before it answers: an item it
                // refused then is offered again once a host has come to it.
                [this] {
                    if (own_ && !own_->registered()) register_own();
                    reread_host();
                });
            watcher_ = std::make_unique<QDBusServiceWatcher>(watcher_service, bus,
                                                             QDBusServiceWatcher::WatchForOwnerChange);
            QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, host_signal_.get(),
                             &HostSignal::watcher_changed);
            follow_hosts(bus);
            follow_departures(watcher);
            if (own_ && watcher) register_own();
        }
        // The window asked before the icon was made, when Qt could tell
        // only of a watcher: one without a host is a loss.
        host_changed();
        watch_xembed();
    }

    void register_own() {
        own_->register_with_watcher([this] { host_changed(); });
    }

    // The program's own item is in a host's tray.
    bool own_serves() const { return own_ && own_->registered() && sni_host_; }

    // Whatever may change the watcher's answer: its signals and its
    // properties' change where it tells it.
    void follow_hosts(QDBusConnection& bus) {
        auto* hs = host_signal_.get();
        bus.connect(watcher_service, watcher_path, watcher_service, QStringLiteral("StatusNotifierHostRegistered"), hs,
                    SLOT(host_registered()));
        bus.connect(watcher_service, watcher_path, watcher_service, QStringLiteral("StatusNotifierHostUnregistered"), hs,
                    SLOT(hosts_changed()));
        bus.connect(watcher_service, watcher_path, properties_iface, QStringLiteral("PropertiesChanged"), hs,
                    SLOT(hosts_changed()));
    }

    // A host may leave the bus without its watcher telling: any client that
    // leaves is news while there is a watcher. Without one, every client's
    // end would only wake the program for nothing.
    void follow_departures(bool on) {
        if (on == following_departures_ || !host_signal_) return;
        following_departures_ = on;
        auto bus = QDBusConnection::sessionBus();
        const QString dbus = QStringLiteral("org.freedesktop.DBus");
        const QStringList gone{QString(), QString(), QStringLiteral("")};
        if (on)
            bus.connect(dbus, QStringLiteral("/org/freedesktop/DBus"), dbus, QStringLiteral("NameOwnerChanged"), gone,
                        QString(), host_signal_.get(), SLOT(name_gone(QString,QString,QString)));
        else
            bus.disconnect(dbus, QStringLiteral("/org/freedesktop/DBus"), dbus, QStringLiteral("NameOwnerChanged"), gone,
                           QString(), host_signal_.get(), SLOT(name_gone(QString,QString,QString)));
    }

    static QDBusMessage host_question() {
        auto m = QDBusMessage::createMethodCall(watcher_service, watcher_path, properties_iface, QStringLiteral("Get"));
        m << watcher_service << QStringLiteral("IsStatusNotifierHostRegistered");
        return m;
    }

    static bool host_answer(const QDBusMessage& reply) {
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
    }

    // Once, when the icon is made; news of the hosts asks again without waiting.
    static bool read_host_registered(const QDBusConnection& bus) {
        return host_answer(bus.call(host_question(), QDBus::Block, 2000));
    }

    // One question at a time: news that comes while one is on its way asks
    // again once it is back, so the last answer follows the last news. The
    // watcher hears of a client's end before the question that follows it.
    void reread_host() {
        if (!qt_item_ && !own_) return;
        if (host_read_) {
            host_read_again_ = true;
            return;
        }
        auto bus = QDBusConnection::sessionBus();
        host_read_ = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(host_question()));
        QObject::connect(host_read_.get(), &QDBusPendingCallWatcher::finished, host_signal_.get(),
                         [this](QDBusPendingCallWatcher* w) {
                             sni_host_ = host_answer(w->reply());
                             host_read_.release()->deleteLater();
                             host_changed();
                             if (std::exchange(host_read_again_, false)) reread_host();
                         });
    }

    void watch_xembed() {
        if (!xembed_) xembed_ = std::make_unique<XEmbedWatch>([this] { host_changed(); });
    }

    // Where the program's own item is in a host's tray, Qt's XEmbed icon
    // steps aside: a panel that hosts both kinds would show the icon twice.
    void host_changed() {
        if (own_ && icon_ && own_serves() == icon_->isVisible()) icon_->setVisible(!own_serves());
        const bool had = had_host_;
        had_host_ = has_host();
        if (had && !had_host_ && on_host_lost) on_host_lost();
    }

    QAction* find(const std::string& id) {
        auto it = actions_.find(id);
        return it == actions_.end() ? nullptr : it->second;
    }

    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::map<std::string, QAction*> actions_;
    std::unique_ptr<HostSignal> host_signal_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    bool following_departures_ = false;
    std::unique_ptr<QDBusPendingCallWatcher> host_read_;
    std::unique_ptr<XEmbedWatch> xembed_;
    std::unique_ptr<SniItem> own_;  // where Qt's icon is not a StatusNotifier item
    mutable bool had_host_ = false;  // since the last loss
    bool qt_item_ = false;           // Qt's icon is a StatusNotifier item
    bool sni_host_ = false;          // the watcher's last word on its host
    bool host_read_again_ = false;
};

}  // namespace

std::unique_ptr<Tray> make_tray() {
    return std::make_unique<QtTray>();
}

}  // namespace torvi::platform

#include "tray_qt.moc"
