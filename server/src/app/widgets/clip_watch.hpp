// Whether the clips above an item hide all of it. The software renderer
// draws a path that its clip hides completely as if there were no clip, so
// a path item asks this and draws nothing then.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVector>
#include <QtQml/qqmlregistration.h>

namespace torvi::app {

class ClipWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* item READ item WRITE set_item NOTIFY item_changed)
    Q_PROPERTY(bool hidden READ hidden NOTIFY hidden_changed)

public:
    explicit ClipWatch(QObject* parent = nullptr) : QObject(parent) {}

    QQuickItem* item() const { return item_; }
    void set_item(QQuickItem* item);
    bool hidden() const { return hidden_; }

signals:
    void item_changed();
    void hidden_changed();

private:
    // Every item above moves the watched one when it moves (a list's
    // content when it scrolls); a clipping one also when it changes size.
    void watch();
    void check();

    QPointer<QQuickItem> item_;
    QVector<QMetaObject::Connection> connections_;
    bool hidden_ = false;
};

}  // namespace torvi::app
