#include "clip_watch.hpp"

namespace torvi::app {

void ClipWatch::set_item(QQuickItem* item) {
    if (item_ == item) return;
    item_ = item;
    watch();
    emit item_changed();
}

void ClipWatch::watch() {
    for (const auto& c : connections_) disconnect(c);
    connections_.clear();
    for (QQuickItem* i = item_; i; i = i->parentItem()) {
        for (auto sig : {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
                         &QQuickItem::heightChanged})
            connections_.push_back(connect(i, sig, this, &ClipWatch::check));
        connections_.push_back(connect(i, &QQuickItem::clipChanged, this, &ClipWatch::check));
        connections_.push_back(connect(i, &QQuickItem::parentChanged, this, &ClipWatch::watch));
    }
    check();
}

void ClipWatch::check() {
    bool hidden = false;
    if (item_) {
        QRectF seen = item_->mapRectToScene(QRectF(0, 0, item_->width(), item_->height()));
        for (QQuickItem* i = item_->parentItem(); i && !seen.isEmpty(); i = i->parentItem())
            if (i->clip()) seen = seen.intersected(i->mapRectToScene(QRectF(0, 0, i->width(), i->height())));
        hidden = seen.isEmpty();
    }
    if (hidden == hidden_) return;
    hidden_ = hidden;
    emit hidden_changed();
}

}  // namespace torvi::app
