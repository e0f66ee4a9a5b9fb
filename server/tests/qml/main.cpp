#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QtQml/qqml.h>
#include <QVariant>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(TorviPlugin)

// Reads pixels of an item grab (`grabToImage` result's `image`). The test
// window's own grab comes back blank under the offscreen software renderer.
class Pixels : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QColor at(const QVariant& image, int x, int y) const {
        const auto img = image.value<QImage>();
        if (!img.valid(x, y)) return {};
        return img.pixelColor(x, y);
    }
    Q_INVOKABLE QString env(const QString& name) const { return qEnvironmentVariable(name.toUtf8().constData()); }
    Q_INVOKABLE bool save(const QVariant& image, const QString& path) const {
        return image.value<QImage>().save(path);
    }
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    // Geometry and pixel tests measure text: every run draws with the same
    // font (fonts-dejavu-core), whatever the machine's font configuration.
    void applicationAvailable() {
        QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        static Pixels pixels;
        qmlRegisterSingletonInstance("TorviTest", 1, 0, "Pixels", &pixels);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(torvi_qml, Setup)

#include "main.moc"
