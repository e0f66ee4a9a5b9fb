// The tray icon as a StatusNotifier item of the program's own, with its menu
// over com.canonical.dbusmenu: what serves a StatusNotifier host that Qt's
// icon cannot, Qt having chosen its icon's kind once, at its first look.
#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class QMenu;

namespace torvi::platform {

class SniItem {
public:
    // Serves the item on `bus` under a name of its own; the menu's actions
    // are its menu's entries, followed as they change.
    SniItem(QDBusConnection bus, QMenu& menu, const QImage& icon, const QString& tooltip,
            std::function<void()> activated);
    ~SniItem();
    SniItem(const SniItem&) = delete;
    SniItem& operator=(const SniItem&) = delete;

    // Whether the bus took the item's name and objects.
    bool serving() const;
    // Tells the watcher of the item; `done` follows its answer, registered
    // or not. A new watcher must be told again.
    void register_with_watcher(std::function<void()> done);
    // The watcher took the last registration.
    bool registered() const;
    void forget_registration();
    void set_tooltip(const QString& text);

private:
    struct Objects;
    std::unique_ptr<Objects> o_;
};

}  // namespace torvi::platform
