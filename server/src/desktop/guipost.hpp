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

// A worker-facing object whose state lives on the GUI thread.
template <class State>
class Owner {
protected:
    template <class F>
    void post(F f) {
        guipost::post(state_, std::move(f));
    }
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace torvi::guipost
