#include "ui/language.hpp"
#include "ui/root.hpp"

#include <QFont>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(TorviPlugin)

// Switches the window's language the way the System page's choice does,
// without touching the settings file.
class TestLanguage : public QObject {
    Q_OBJECT

public:
    TestLanguage(torvi::ui::WindowRoot* root, QQmlEngine* engine) : root_(root), engine_(engine) {}

    Q_INVOKABLE void set(const QString& code) {
        if (!root_) return;
        torvi::ui::apply_language(*root_, code.toStdString(), [this] {
            if (engine_) engine_->retranslate();
        });
    }

private:
    torvi::ui::WindowRoot* root_;
    QPointer<QQmlEngine> engine_;
};

// Every test file sees one root object as the MainWindow singleton.
class Setup : public QObject {
    Q_OBJECT

public slots:
    // Geometry and pixel tests measure text: every run draws with the same
    // font (fonts-dejavu-core), whatever the machine's font configuration.
    // The family is the window's own, pinned to that font.
    void applicationAvailable() {
        QFont::insertSubstitution(QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"));
        QGuiApplication::setFont(QFont(QStringLiteral("Segoe UI")));
        QCoreApplication::installTranslator(&translator_);
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        torvi::ui::expose_root(&root_);
        language_ = std::make_unique<TestLanguage>(&root_, engine);
        engine->rootContext()->setContextProperty(QStringLiteral("TestLanguage"), language_.get());
    }

private:
    torvi::ui::WindowRoot root_;
    torvi::ui::CatalogTranslator translator_;
    std::unique_ptr<TestLanguage> language_;
};

QUICK_TEST_MAIN_WITH_SETUP(torvi_qml, Setup)

#include "main.moc"
