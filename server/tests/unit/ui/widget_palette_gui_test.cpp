// The tray's menu and Qt's file chooser in the window's dark colours, whether
// the desktop's own scheme is light or dark.
#include "base/settings.hpp"
#include "support/temp_home.hpp"
#include "ui/ui.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace torvi;

namespace {

std::unique_ptr<ui::MainWindow> open_window() {
    auto [tx, rx] = chan::unbounded<ui::UiCommand>();
    auto [stx, srx] = chan::unbounded<ui::UiSnapshot>();
    static std::optional<chan::Receiver<ui::UiCommand>> commands;  // kept open while the window lives
    static chan::Sender<ui::UiSnapshot> snapshots;
    commands.emplace(std::move(rx));
    snapshots = std::move(stx);
    ui::UiThreadContext ctx{std::move(tx), std::move(srx), std::make_shared<std::atomic<bool>>(true), false, [] {}};
    ctx.tray_available = [] { return true; };
    return ui::run_ui_thread(std::move(ctx));
}

QPalette desktop_scheme(bool dark) {
    QPalette p;
    const QColor ground = dark ? QColor("#303030") : QColor("#F4F4F4");
    const QColor ink = dark ? QColor("#F0F0F0") : QColor("#101010");
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase})
        p.setColor(role, ground);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(role, ink);
    return p;
}

// The share of the picture's pixels of each brightness: dark ground, light ink.
struct Look {
    double dark = 0;
    double bright = 0;
};

Look look_of(const QImage& picture) {
    Look l;
    const int n = picture.width() * picture.height();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int g = qGray(picture.pixel(x, y));
            if (g < 60) l.dark += 1.0 / n;
            if (g > 170) l.bright += 1.0 / n;
        }
    return l;
}

class WidgetPalette : public ::testing::TestWithParam<bool> {};

TEST_P(WidgetPalette, MenuAndChooserTakeTheWindowsColours) {
    test::TempHome home;
    settings::detail::reset_cache();
    const QPalette before = QApplication::palette();
    QApplication::setPalette(desktop_scheme(GetParam()));
    auto window = open_window();
    ASSERT_NE(window, nullptr);

    const QPalette p = QApplication::palette();
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Window), QColor("#0B111E"));
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Base), QColor("#162033"));
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Text), QColor("#E8EEF8"));
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight), QColor("#22D3EE"));
    // A greyed entry ("Som do PC no celular" with no phone) reads as greyed.
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Text), QColor("#6F7C96"));
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::WindowText), QColor("#6F7C96"));

    // Drawn: mostly the dark ground, its labels light.
    QMenu menu;
    menu.addAction(QStringLiteral("Mostrar/Ocultar"));
    menu.addAction(QStringLiteral("Enviar arquivos ao celular…"));
    menu.addAction(QStringLiteral("Som do PC no celular"))->setEnabled(false);
    menu.adjustSize();
    const Look menu_look = look_of(menu.grab().toImage());
    EXPECT_GT(menu_look.dark, 0.6);
    EXPECT_GT(menu_look.bright, 0.01);

    QFileDialog chooser(nullptr, QStringLiteral("Enviar ao celular"));
    chooser.setOption(QFileDialog::DontUseNativeDialog, true);
    chooser.setDirectory(QString::fromStdString(home.root().string()));
    chooser.resize(640, 420);
    const Look chooser_look = look_of(chooser.grab().toImage());
    EXPECT_GT(chooser_look.dark, 0.6);
    EXPECT_GT(chooser_look.bright, 0.005);

    window.reset();
    QApplication::setPalette(before);
}

INSTANTIATE_TEST_SUITE_P(DesktopScheme, WidgetPalette, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
