// The window's root object as the module's MainWindow singleton, so that
// QML tools know its members. Every engine gets the one root the window
// code made and keeps (ui::expose_root).
#pragma once

#include "ui/root.hpp"

#include <QtQml/qqml.h>

namespace torvi::app {

struct MainWindowSingleton {
    Q_GADGET
    QML_FOREIGN(torvi::ui::WindowRoot)
    QML_NAMED_ELEMENT(MainWindow)
    QML_SINGLETON

public:
    static ui::WindowRoot* create(QQmlEngine*, QJSEngine*);
};

}  // namespace torvi::app
