#include "platform/linux/sni_item_qt.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QtEndian>

#include <utility>
#include <vector>

namespace torvi::platform::sni {

// The shapes the two interfaces give their values in.
struct Pixmap {
    int width = 0, height = 0;
    QByteArray argb;  // ARGB32, each pixel in network order
};
using Pixmaps = QList<Pixmap>;

struct ToolTip {
    QString icon;
    Pixmaps pixmaps;
    QString title, text;
};

struct MenuLayout {
    int id = 0;
    QVariantMap properties;
    std::vector<MenuLayout> children;
};

struct MenuItem {
    int id = 0;
    QVariantMap properties;
};
using MenuItems = QList<MenuItem>;

struct MenuEvent {
    int id = 0;
    QString event;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEvents = QList<MenuEvent>;

QDBusArgument& operator<<(QDBusArgument& a, const Pixmap& p) {
    a.beginStructure();
    a << p.width << p.height << p.argb;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Pixmap& p) {
    a.beginStructure();
    a >> p.width >> p.height >> p.argb;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const ToolTip& t) {
    a.beginStructure();
    a << t.icon << t.pixmaps << t.title << t.text;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, ToolTip& t) {
    a.beginStructure();
    a >> t.icon >> t.pixmaps >> t.title >> t.text;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const MenuLayout& l);
QDBusArgument& operator<<(QDBusArgument& a, const MenuLayout& l) {
    a.beginStructure();
    a << l.id << l.properties;
    a.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const auto& c : l.children) a << QDBusVariant(QVariant::fromValue(c));
    a.endArray();
    a.endStructure();
    return a;
}
// Only the program sends layouts: the children of one read back are skipped.
const QDBusArgument& operator>>(const QDBusArgument& a, MenuLayout& l) {
    a.beginStructure();
    a >> l.id >> l.properties;
    a.beginArray();
    while (!a.atEnd()) {
        QDBusVariant skipped;
        a >> skipped;
    }
    a.endArray();
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const MenuItem& m) {
    a.beginStructure();
    a << m.id << m.properties;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, MenuItem& m) {
    a.beginStructure();
    a >> m.id >> m.properties;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const MenuEvent& e) {
    a.beginStructure();
    a << e.id << e.event << e.data << e.timestamp;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, MenuEvent& e) {
    a.beginStructure();
    a >> e.id >> e.event >> e.data >> e.timestamp;
    a.endStructure();
    return a;
}

}  // namespace torvi::platform::sni

Q_DECLARE_METATYPE(torvi::platform::sni::Pixmap)
Q_DECLARE_METATYPE(torvi::platform::sni::ToolTip)
Q_DECLARE_METATYPE(torvi::platform::sni::MenuLayout)
Q_DECLARE_METATYPE(torvi::platform::sni::MenuItem)
Q_DECLARE_METATYPE(torvi::platform::sni::MenuEvent)

namespace torvi::platform {
namespace {

using sni::MenuItems;
using sni::MenuLayout;
using sni::Pixmaps;
using sni::ToolTip;

const QString item_path = QStringLiteral("/StatusNotifierItem");
const QString menu_path = QStringLiteral("/MenuBar");

void register_types() {
    static const bool done = [] {
        qDBusRegisterMetaType<sni::Pixmap>();
        qDBusRegisterMetaType<Pixmaps>();
        qDBusRegisterMetaType<ToolTip>();
        qDBusRegisterMetaType<MenuLayout>();
        qDBusRegisterMetaType<sni::MenuItem>();
        qDBusRegisterMetaType<MenuItems>();
        qDBusRegisterMetaType<sni::MenuEvent>();
        qDBusRegisterMetaType<sni::MenuEvents>();
        return true;
    }();
    (void)done;
}

Pixmaps pixmaps_of(const QImage& image) {
    Pixmaps out;
    for (int size : {16, 22, 32, 48}) {
        const QImage img = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32);
        sni::Pixmap p{img.width(), img.height(), {}};
        p.argb.resize(static_cast<qsizetype>(img.width()) * img.height() * 4);
        auto* px = reinterpret_cast<quint32*>(p.argb.data());
        for (int y = 0; y < img.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) *px++ = qToBigEndian(line[x]);
        }
        out.push_back(std::move(p));
    }
    return out;
}

// The menu's entries are its actions, numbered from 1 in their order; 0 is
// the root. A click arrives after the call that carried it has returned, as
// the program may end the item in its answer.
class Menu final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ text_direction)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ icon_theme_path)
public:
    explicit Menu(QMenu& menu) : menu_(&menu) {
        for (QAction* a : menu.actions()) QObject::connect(a, &QAction::changed, this, &Menu::changed);
    }
    uint version() const { return 3; }
    QString text_direction() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList icon_theme_path() const { return {}; }

    // QtDBus finds the types of a slot's reference arguments by their names
    // as written, so those are written in full.
public Q_SLOTS:
    uint GetLayout(int parent, int depth, const QStringList&, torvi::platform::sni::MenuLayout& layout) {
        layout = parent == 0 ? root(depth) : entry(parent);
        return revision_;
    }
    MenuItems GetGroupProperties(const QList<int>& ids, const QStringList&) {
        MenuItems out;
        for (int id : ids)
            if (id == 0 || action(id)) out.push_back({id, id == 0 ? root(0).properties : properties(id)});
        return out;
    }
    QDBusVariant GetProperty(int id, const QString& name) {
        return QDBusVariant(id == 0 ? root(0).properties.value(name) : properties(id).value(name));
    }
    void Event(int id, const QString& event, const QDBusVariant&, uint) { click(id, event); }
    QList<int> EventGroup(const QList<torvi::platform::sni::MenuEvent>& events) {
        QList<int> unknown;
        for (const auto& e : events) {
            if (id_known(e.id)) click(e.id, e.event);
            else unknown.push_back(e.id);
        }
        return unknown;
    }
    bool AboutToShow(int) { return false; }
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& unknown) {
        for (int id : ids)
            if (!id_known(id)) unknown.push_back(id);
        return {};
    }

Q_SIGNALS:
    void LayoutUpdated(uint revision, int parent);

private:
    void changed() { Q_EMIT LayoutUpdated(++revision_, 0); }

    bool id_known(int id) const { return id == 0 || action(id); }

    QAction* action(int id) const {
        if (!menu_) return nullptr;
        const auto list = menu_->actions();
        return id >= 1 && id <= list.size() ? list[id - 1] : nullptr;
    }

    QVariantMap properties(int id) const {
        QAction* a = action(id);
        if (!a) return {};
        if (a->isSeparator()) return {{QStringLiteral("type"), QStringLiteral("separator")}};
        QVariantMap p{{QStringLiteral("label"), a->text().replace(QLatin1Char('_'), QStringLiteral("__"))},
                      {QStringLiteral("enabled"), a->isEnabled()},
                      {QStringLiteral("visible"), a->isVisible()}};
        if (a->isCheckable()) {
            p.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
            p.insert(QStringLiteral("toggle-state"), a->isChecked() ? 1 : 0);
        }
        return p;
    }

    MenuLayout entry(int id) const { return {id, properties(id), {}}; }

    MenuLayout root(int depth) const {
        MenuLayout l{0, {{QStringLiteral("children-display"), QStringLiteral("submenu")}}, {}};
        if (depth == 0 || !menu_) return l;
        for (int id = 1; id <= menu_->actions().size(); ++id) l.children.push_back(entry(id));
        return l;
    }

    void click(int id, const QString& event) {
        if (event != QLatin1String("clicked")) return;
        if (QAction* a = action(id)) QMetaObject::invokeMethod(a, &QAction::trigger, Qt::QueuedConnection);
    }

    QPointer<QMenu> menu_;
    uint revision_ = 1;
};

class Item final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ window_id)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(QString IconName READ icon_name)
    Q_PROPERTY(torvi::platform::sni::Pixmaps IconPixmap READ icon_pixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(torvi::platform::sni::Pixmaps OverlayIconPixmap READ no_pixmap)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(torvi::platform::sni::Pixmaps AttentionIconPixmap READ no_pixmap)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(torvi::platform::sni::ToolTip ToolTip READ tool_tip)
    Q_PROPERTY(bool ItemIsMenu READ item_is_menu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    Item(QMenu& menu, const QImage& icon, QString tooltip, std::function<void()> activated)
        : menu_(&menu), pixmaps_(pixmaps_of(icon)), tooltip_(std::move(tooltip)), activated_(std::move(activated)) {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QCoreApplication::applicationName(); }
    QString title() const { return QGuiApplication::applicationDisplayName(); }
    QString status() const { return QStringLiteral("Active"); }
    int window_id() const { return 0; }
    QString empty() const { return {}; }
    // The installed theme's icon where it is found, as the window's.
    QString icon_name() const {
        return QIcon::hasThemeIcon(QStringLiteral("torvi-server")) ? QStringLiteral("torvi-server") : QString();
    }
    Pixmaps icon_pixmap() const { return pixmaps_; }
    Pixmaps no_pixmap() const { return {}; }
    ToolTip tool_tip() const { return {QString(), {}, tooltip_, QString()}; }
    bool item_is_menu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(menu_path); }

    void set_tooltip(const QString& text) {
        if (text == tooltip_) return;
        tooltip_ = text;
        Q_EMIT NewToolTip();
    }

public Q_SLOTS:
    void Activate(int, int) { QMetaObject::invokeMethod(this, [this] { activated_(); }, Qt::QueuedConnection); }
    // A middle click, which Qt's own item does not pass on either.
    void SecondaryActivate(int, int) {}
    void ContextMenu(int x, int y) {
        QMetaObject::invokeMethod(
            this, [this, x, y] { if (menu_) menu_->popup(QPoint(x, y)); }, Qt::QueuedConnection);
    }
    void Scroll(int, const QString&) {}

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    QPointer<QMenu> menu_;
    Pixmaps pixmaps_;
    QString tooltip_;
    std::function<void()> activated_;
};

}  // namespace

struct SniItem::Objects {
    QDBusConnection bus;
    QString service;
    Item item;
    Menu menu;
    bool serving = false;
    bool registered = false;
    std::unique_ptr<QDBusPendingCallWatcher> call;
};

SniItem::SniItem(QDBusConnection bus, QMenu& menu, const QImage& icon, const QString& tooltip,
                 std::function<void()> activated) {
    register_types();
    static int made = 0;  // on the GUI thread only
    const QString service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                                .arg(QCoreApplication::applicationPid())
                                .arg(++made);
    o_.reset(new Objects{bus, service, Item(menu, icon, tooltip, std::move(activated)), Menu(menu),
                         false, false, nullptr});
    constexpr auto exported = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                              QDBusConnection::ExportAllProperties;
    o_->serving = bus.registerObject(item_path, &o_->item, exported) &&
                  bus.registerObject(menu_path, &o_->menu, exported) && bus.registerService(service);
}

// Only what is its own: a path or name the bus refused it is another's.
SniItem::~SniItem() {
    o_->call.reset();
    if (o_->serving) o_->bus.unregisterService(o_->service);
    if (o_->bus.objectRegisteredAt(item_path) == &o_->item) o_->bus.unregisterObject(item_path);
    if (o_->bus.objectRegisteredAt(menu_path) == &o_->menu) o_->bus.unregisterObject(menu_path);
}

bool SniItem::serving() const { return o_->serving; }
bool SniItem::registered() const { return o_->registered; }
void SniItem::forget_registration() { o_->registered = false; }

void SniItem::register_with_watcher(std::function<void()> done) {
    if (!o_->serving) return;
    auto m = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                            QStringLiteral("/StatusNotifierWatcher"),
                                            QStringLiteral("org.kde.StatusNotifierWatcher"),
                                            QStringLiteral("RegisterStatusNotifierItem"));
    m << o_->service;
    // A call still on its way is dropped: the newest watcher answers.
    o_->call = std::make_unique<QDBusPendingCallWatcher>(o_->bus.asyncCall(m));
    QObject::connect(o_->call.get(), &QDBusPendingCallWatcher::finished, &o_->item,
                     [o = o_.get(), done = std::move(done)](QDBusPendingCallWatcher* w) {
                         o->registered = !w->isError();
                         o->call.release()->deleteLater();
                         if (done) done();
                     });
}

void SniItem::set_tooltip(const QString& text) { o_->item.set_tooltip(text); }

}  // namespace torvi::platform

#include "sni_item_qt.moc"
