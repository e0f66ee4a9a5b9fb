#include "ui/root.hpp"

#include <QFont>
#include <QGuiApplication>
#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(TorviPlugin)

class Setup : public QObject {
    Q_OBJECT

public slots:
    // Geometry and pixel tests measure text: every run draws with the same
    // font (fonts-dejavu-core), whatever the machine's font configuration.
    void applicationAvailable() { QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans"))); }
    // Every test file sees one root object as the MainWindow singleton.
    void qmlEngineAvailable(QQmlEngine*) { torvi::ui::expose_root(&root_); }

private:
    torvi::ui::WindowRoot root_;
};

QUICK_TEST_MAIN_WITH_SETUP(torvi_qml, Setup)

#include "main.moc"
