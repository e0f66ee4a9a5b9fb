// Work handed to the GUI thread from a worker without waiting for it.
#pragma once

#include <QCoreApplication>

#include <memory>

namespace torvi::guipost {

// Runs f(*state) on the GUI thread later; nothing without an application.
template <class State, class F>
void post(const std::shared_ptr<State>& state, F f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, [state, f = std::move(f)] { f(*state); }, Qt::QueuedConnection);
}

}  // namespace torvi::guipost
