// Building the phone browser's listing: one row per entry, as the "No celular"
// tab does when the bridge hands it a folder of 2,000 entries.
#include "ui/listmodels.hpp"
#include "ui/root.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(TorviPlugin)

namespace ui = torvi::ui;

namespace {

QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "torvi_bench";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setSceneGraphBackend("software");
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
    return *a;
}

std::vector<ui::RowModel::Row> entries(int n) {
    std::vector<ui::RowModel::Row> rows;
    for (int i = 0; i < n; ++i) {
        const bool dir = i % 5 == 0;
        rows.push_back({QStringLiteral("14/03/2024"), QStringLiteral("IMG_%1.jpg").arg(i),
                        dir ? QString() : QStringLiteral("2,4 MB"), dir});
    }
    return rows;
}

// The browser as the Files page holds it, in a window of the tab's size.
struct Browser {
    QGuiApplication& application = app();  // before the engine
    ui::WindowRoot root;
    QQmlEngine engine;
    QQmlComponent component{&engine};
    QQuickWindow window;

    Browser() {
        ui::expose_root(&root);
        component.setData("import QtQuick\nimport Torvi\nPhoneBrowser { width: 704; height: 532 }", QUrl());
        window.resize(704, 532);
    }
    ~Browser() { root.write_phone_folder_rows(nullptr); }

    // Null (and the benchmark skipped) when the component does not build.
    std::unique_ptr<QObject> create(benchmark::State& state) {
        std::unique_ptr<QObject> obj(component.create());
        auto* item = qobject_cast<QQuickItem*>(obj.get());
        if (!item) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            return nullptr;
        }
        item->setParentItem(window.contentItem());
        return obj;
    }
};

// From an empty listing to `n` rows, laid out and drawn once.
void BM_PhoneBrowserRows(benchmark::State& state) {
    Browser b;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ui::RowModel model({"date_text", "name", "size_text", "is_dir"});
        b.root.write_phone_folder_rows(&model);
        std::unique_ptr<QObject> obj = b.create(state);
        if (!obj)
            return;
        model.replace(entries(n));
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(b.window.grabWindow());
        state.PauseTiming();
        obj.reset();
        b.root.write_phone_folder_rows(nullptr);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PhoneBrowserRows)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(5);

// One step of the wheel (three rows) down a listing of 2,000 entries, drawn:
// what a frame costs while the user scrolls.
void BM_PhoneBrowserScrollStep(benchmark::State& state) {
    Browser b;
    ui::RowModel model({"date_text", "name", "size_text", "is_dir"});
    b.root.write_phone_folder_rows(&model);
    std::unique_ptr<QObject> obj = b.create(state);
    if (!obj)
        return;
    model.replace(entries(2000));
    auto* listing = obj->findChild<QQuickItem*>(QStringLiteral("phoneListing"));
    const qreal end = 38.0 * 2000 - listing->height();
    qreal y = 0;
    for (auto _ : state) {
        y = y + 3 * 38 > end ? 0 : y + 3 * 38;
        listing->setProperty("contentY", y);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(b.window.grabWindow());
    }
}
BENCHMARK(BM_PhoneBrowserScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace
