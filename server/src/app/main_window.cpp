#include "main_window.hpp"

#include <QQmlEngine>

namespace torvi::app {

ui::WindowRoot* MainWindowSingleton::create(QQmlEngine*, QJSEngine*) {
    ui::WindowRoot* root = ui::exposed_root();
    // An engine would otherwise delete it with itself.
    if (root) QQmlEngine::setObjectOwnership(root, QQmlEngine::CppOwnership);
    return root;
}

}  // namespace torvi::app
