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

// From an empty listing to `n` rows, laid out and drawn once.
void BM_PhoneBrowserRows(benchmark::State& state) {
    app();
    ui::WindowRoot root;
    ui::expose_root(&root);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Torvi\nPhoneBrowser { width: 704; height: 532 }", QUrl());
    const int n = static_cast<int>(state.range(0));
    QQuickWindow window;
    window.resize(704, 532);
    for (auto _ : state) {
        ui::RowModel model({"date_text", "name", "size_text", "is_dir"});
        root.write_phone_folder_rows(&model);
        std::unique_ptr<QObject> obj(component.create());
        auto* item = qobject_cast<QQuickItem*>(obj.get());
        if (!item) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        item->setParentItem(window.contentItem());
        model.replace(entries(n));
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window.grabWindow());
        state.PauseTiming();
        obj.reset();
        root.write_phone_folder_rows(nullptr);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PhoneBrowserRows)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
