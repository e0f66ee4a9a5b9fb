// Main for the unit tests that need a QApplication (offscreen).
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt keeps its own settings (the file dialog's among them) where the
    // first test's home put them; writing there later would bring a folder
    // that test removed back for the next. One folder for the process instead.
    QTemporaryDir qt_settings;
    if (qt_settings.isValid())
        for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, qt_settings.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
