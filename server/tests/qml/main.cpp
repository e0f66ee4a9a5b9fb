#include "ui/root.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(TorviPlugin)

// Every test file sees one root object as the MainWindow singleton.
class Setup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine*) { torvi::ui::expose_root(&root_); }

private:
    torvi::ui::WindowRoot root_;
};

QUICK_TEST_MAIN_WITH_SETUP(torvi_qml, Setup)

#include "main.moc"
