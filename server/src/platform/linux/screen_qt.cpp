#include "platform/screen.hpp"
#include "platform/linux/qt_pixels.hpp"
#include "platform/display_session.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>

namespace torvi::platform {

namespace {

constexpr int max_screen_side = 32'000;
// A loaded desktop may take many seconds to paint and hand over a whole
// screen; only one request waits at a time, so waiting long piles up nothing.
constexpr auto gui_wait = std::chrono::seconds(60);

RgbaPixels to_rgba(const QImage& source) {
    RgbaPixels out = detail::rgba_pixels(source);
    // The screen has no transparency.
    for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
    return out;
}

// On the GUI thread: each screen's picture painted at its place.
std::expected<RgbaPixels, ScreenFailure> compose_screens() {
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty()) return std::unexpected(ScreenFailure::NoScreen);
    struct Part {
        QScreen* screen;
        QRect native;
    };
    std::vector<Part> parts;
    QRect all;
    for (QScreen* s : screens) {
        const QRect g = s->geometry();
        const qreal r = s->devicePixelRatio();
        const QRect native(QPoint(qRound(g.x() * r), qRound(g.y() * r)),
                           QSize(qRound(g.width() * r), qRound(g.height() * r)));
        parts.push_back({s, native});
        all |= native;
    }
    if (all.width() < 1 || all.height() < 1 || all.width() > max_screen_side || all.height() > max_screen_side)
        return std::unexpected(ScreenFailure::NoScreen);
    QImage canvas(all.size(), QImage::Format_RGBA8888);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        for (const auto& p : parts) {
            QImage shot = p.screen->grabWindow(0).toImage();
            if (shot.isNull()) return std::unexpected(ScreenFailure::NoPicture);
            shot.setDevicePixelRatio(1);
            painter.drawImage(p.native.topLeft() - all.topLeft(), shot);
        }
    }
    return to_rgba(canvas);
}

// The portal's file is the user's to keep only if they asked for one: it is
// removed once read. What does not read as a picture is left alone.
QImage take_portal_file(const std::filesystem::path& file) {
    QImage img(QString::fromStdString(file.string()));
    if (img.isNull()) return img;
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return img;
}

std::expected<RgbaPixels, ScreenFailure> grab_through_portal() {
    // One that comes after the wait gave up is not sent, nor kept.
    const auto file = portal_screenshot(portal_answer_wait, [](const std::filesystem::path& late) { (void)take_portal_file(late); });
    if (!file) return std::unexpected(file.error());
    const QImage img = take_portal_file(*file);
    if (img.isNull()) return std::unexpected(ScreenFailure::NoPicture);
    return to_rgba(img);
}

}  // namespace

std::expected<RgbaPixels, ScreenFailure> grab_desktop() {
    // On Wayland an X11 grab reads Xwayland's own root, which is black, and
    // Qt's Wayland platform has no grab at all.
    if (wayland_session()) return grab_through_portal();
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return std::unexpected(ScreenFailure::NoAccess);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return std::unexpected(ScreenFailure::NoAccess);
    if (QThread::currentThread() == app->thread()) return compose_screens();
    using Result = std::expected<RgbaPixels, ScreenFailure>;
    auto promise = std::make_shared<std::promise<Result>>();
    auto answer = promise->get_future();
    QMetaObject::invokeMethod(
        app, [promise] { promise->set_value(compose_screens()); }, Qt::QueuedConnection);
    promise.reset();
    if (answer.wait_for(gui_wait) != std::future_status::ready) return std::unexpected(ScreenFailure::NoPicture);
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::unexpected(ScreenFailure::NoPicture);
    }
}

}  // namespace torvi::platform
