// The module's MainWindow singleton: each engine is handed the root the
// window code exposed, and none takes it away with itself.
#include "ui/root.hpp"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>

#include <memory>

using torvi::ui::WindowRoot;

namespace {

QObject* singleton_seen_by_new_engine() {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport Torvi\nQtObject { property QtObject root: MainWindow }", QUrl());
    std::unique_ptr<QObject> obj(component.create());
    if (!obj) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    return obj->property("root").value<QObject*>();
}

TEST(MainWindowSingleton, EveryEngineGetsTheExposedRootAndLeavesIt) {
    QPointer<WindowRoot> root(new WindowRoot);
    torvi::ui::expose_root(root);

    EXPECT_EQ(singleton_seen_by_new_engine(), root.data());
    ASSERT_FALSE(root.isNull());
    EXPECT_EQ(singleton_seen_by_new_engine(), root.data());
    ASSERT_FALSE(root.isNull());
    EXPECT_EQ(QQmlEngine::objectOwnership(root), QQmlEngine::CppOwnership);

    torvi::ui::expose_root(nullptr);
    delete root.data();
}

}  // namespace
