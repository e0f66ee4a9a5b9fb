#include "features/mirror/laserwin.hpp"

#include "desktop/guipost.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QRasterWindow>
#include <QScreen>
#include <QSurfaceFormat>

namespace torvi::laserwin {
namespace {

class DotWindow : public QRasterWindow {
public:
    DotWindow() {
        setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                 Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
        QSurfaceFormat f = format();
        f.setAlphaBufferSize(8);
        setFormat(f);
        resize(laser::dot_size, laser::dot_size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Premultiplied B, G, R, A bytes are this format on little-endian machines.
        static const QImage dot(laser::dot_pixels().data(), laser::dot_size, laser::dot_size, laser::dot_size * 4,
                                QImage::Format_ARGB32_Premultiplied);
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, dot);
    }
};

struct Holder {
    QPointer<DotWindow> window;
    laser::Position position;
    ~Holder() {
        if (window) window->deleteLater();
    }
};

class Overlay final : public laser::Overlay, guipost::Owner<Holder> {
public:
    void move_by(std::int16_t dx, std::int16_t dy, bool restart) override {
        post([dx, dy, restart](Holder& h) {
            h.position = laser::step(h.position, restart, dx, dy, current_screens());
            if (!dot_can_show()) return;
            if (!h.window) h.window = new DotWindow;
            const auto [x, y] = laser::window_corner(h.position);
            h.window->setPosition(x, y);
            if (!h.window->isVisible()) h.window->show();
            h.window->raise();
        });
    }
    void hide() override {
        post([](Holder& h) {
            if (h.window) h.window->hide();
        });
    }

    QWindow* window() const { return state_->window; }
};

}  // namespace

bool dot_can_show() { return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

laser::Screens current_screens() {
    laser::Screens s;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return s;
    const QRect g = primary->geometry(), v = primary->virtualGeometry();
    s.primary_left = g.x();
    s.primary_top = g.y();
    s.primary_width = g.width();
    s.primary_height = g.height();
    s.left = v.x();
    s.top = v.y();
    s.width = v.width();
    s.height = v.height();
    return s;
}

std::shared_ptr<laser::Overlay> make_overlay() { return std::make_shared<Overlay>(); }

QWindow* window_of(laser::Overlay& overlay) {
    auto* o = dynamic_cast<Overlay*>(&overlay);
    return o ? o->window() : nullptr;
}

}  // namespace torvi::laserwin
