#include <QFont>
#include <QGuiApplication>
#include <QObject>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(TorviPlugin)

class Setup : public QObject {
    Q_OBJECT
public slots:
    // Geometry and pixel tests measure text: every run draws with the same
    // font (fonts-dejavu-core), whatever the machine's font configuration.
    void applicationAvailable() { QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans"))); }
};

QUICK_TEST_MAIN_WITH_SETUP(torvi_qml, Setup)

#include "main.moc"
