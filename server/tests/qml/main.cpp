#include "longest_state.hpp"
#include "support/ui_snapshot.hpp"
#include "ui/language.hpp"
#include "ui/refresh.hpp"
#include "ui/root.hpp"

#include <QFont>
#include <QGuiApplication>
#include <QObject>
#include <QImage>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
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

// Puts the root in a whole state the way the bridge's refresh does, in the
// language in force: "paired" (a streaming phone with its figures and a
// transfer), "pairing" (the same with a pairing request), "answered" (the
// paired state with every page's longest answer to a click), "longest" (the
// paired state with every field at its longest real value), "real" (the
// same on a good day, for the pictures) or "unpaired".
class TestState : public QObject {
    Q_OBJECT

public:
    explicit TestState(torvi::ui::WindowRoot* root) : root_(root) {}

    Q_INVOKABLE void apply(const QString& which) {
        torvi::ui::UiSnapshot s = torvi::test::busy_snapshot();
        // "real pairing": the real state with a pairing request.
        const bool real = which.startsWith(QStringLiteral("real"));
        if (which == QStringLiteral("longest") || real) torvi::test::make_longest(s);
        if (real) {
            // What a Debian desktop shows on a good day: no firewall, the
            // devices ready, no mode on.
            s.firewall_reader = 1;
            s.pc_mode = 0;
            s.mic_status = "pronto · nos apps escolha “Torvi Microphone” como microfone";
            s.webcam_status = "pronta (\"Torvi Camera\", 1920x1080) · liga sozinha quando um app abrir a câmera";
            s.phone_audio_status = "tocando em Áudio interno Estéreo analógico · buffer 40 ms · perdas 0";
        }
        if (!which.endsWith(QStringLiteral("pairing"))) s.pairing_code.reset();
        if (which == QStringLiteral("answered")) {
            s.files_answer = "Nenhum gerenciador de arquivos instalado para mostrar /home/u/Downloads/Torvi";
            s.about_answer = "Nenhum programa abre arquivos .txt";
            s.system_answer = "Nenhum gerenciador de arquivos instalado para mostrar /home/u/.local/state/Torvi/registros";
            s.webcam_answer = "Falta a “Torvi Camera”: clique em “Instalar câmera…”";
            s.monitor_answer = "A tela recusou desligar: este desktop não oferece DPMS";
            s.messages_answer = "Dispensada só no PC: o celular não foi avisado";
            s.forget_unwritten = true;
        }
        if (which == QStringLiteral("unpaired")) {
            s = {};
            s.server_on = true;
            s.recv_dir_path = "/home/u/Downloads/Torvi";
            // What the workers report on a desktop that has neither device yet.
            s.webcam_status = "não instalada — instale o v4l2loopback-dkms, depois “Instalar câmera…”";
            s.mic_status = "falta o microfone virtual (Torvi Microphone)";
            s.phone_audio_status = "desligado neste PC";
            s.webcam_registration_known = true;
            s.mic_cable_missing = true;
        }
        torvi::ui::refresh_window(*root_, s);
    }

    // Where the window tests save pictures of what they open
    // (TORVI_SCREENSHOTS); empty saves none.
    Q_INVOKABLE QString screenshot_dir() const { return qEnvironmentVariable("TORVI_SCREENSHOTS"); }

private:
    torvi::ui::WindowRoot* root_;
};

// Reads QR codes off pictures the tests saved, with zbarimg.
class TestQrReader : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE bool available() const { return !QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty(); }

    Q_INVOKABLE QString picture_path(const QString& name) const { return dir_.filePath(name); }

    // The text of the one code in that part of the picture; "" when none is
    // read. The part is enlarged without smoothing first, so each module
    // keeps its exact pixels but is large enough for the reader.
    Q_INVOKABLE QString decode(const QString& path, int x, int y, int width, int height) const {
        const QImage image = QImage(path).copy(x, y, width, height);
        if (image.isNull()) return {};
        const QString big = path + QStringLiteral(".x4.png");
        if (!image.scaled(image.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(big)) return {};
        QProcess reader;
        reader.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), big});
        if (!reader.waitForFinished(30000) || reader.exitCode() != 0) return {};
        return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
    }

private:
    QTemporaryDir dir_;
};

// The names the window's root declares, beside those of every QObject: the
// fake root's test finds each on the fake.
class TestRootNames : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE QStringList properties() const {
        const QMetaObject& m = torvi::ui::WindowRoot::staticMetaObject;
        QStringList out;
        for (int i = m.propertyOffset(); i < m.propertyCount(); ++i) out << QString::fromLatin1(m.property(i).name());
        return out;
    }

    Q_INVOKABLE QStringList signal_names() const {
        const QMetaObject& m = torvi::ui::WindowRoot::staticMetaObject;
        QStringList out;
        for (int i = m.methodOffset(); i < m.methodCount(); ++i)
            if (m.method(i).methodType() == QMetaMethod::Signal) out << QString::fromLatin1(m.method(i).name());
        return out;
    }
};

// Every test file sees one root object as the MainWindow singleton.
class Setup : public QObject {
    Q_OBJECT

public slots:
    // Geometry and pixel tests measure text: every run draws with the same
    // font (fonts-dejavu-core), whatever the machine's font configuration.
    // The family is the window's own, pinned to that font; TORVI_TEST_FONT
    // pins it to another.
    void applicationAvailable() {
        const QString pinned = qEnvironmentVariable("TORVI_TEST_FONT", QStringLiteral("DejaVu Sans"));
        QFont::insertSubstitution(QStringLiteral("Segoe UI"), pinned);
        QGuiApplication::setFont(QFont(QStringLiteral("Segoe UI")));
        QCoreApplication::installTranslator(&translator_);
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        torvi::ui::expose_root(&root_);
        language_ = std::make_unique<TestLanguage>(&root_, engine);
        engine->rootContext()->setContextProperty(QStringLiteral("TestLanguage"), language_.get());
        engine->rootContext()->setContextProperty(QStringLiteral("TestQrReader"), &qr_reader_);
        engine->rootContext()->setContextProperty(QStringLiteral("TestRootNames"), &root_names_);
        state_ = std::make_unique<TestState>(&root_);
        engine->rootContext()->setContextProperty(QStringLiteral("TestState"), state_.get());
    }

private:
    torvi::ui::WindowRoot root_;
    torvi::ui::CatalogTranslator translator_;
    std::unique_ptr<TestLanguage> language_;
    std::unique_ptr<TestState> state_;
    TestQrReader qr_reader_;
    TestRootNames root_names_;
};

QUICK_TEST_MAIN_WITH_SETUP(torvi_qml, Setup)

#include "main.moc"
