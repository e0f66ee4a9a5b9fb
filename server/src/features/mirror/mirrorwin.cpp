#include "features/mirror/mirrorwin.hpp"

#include "desktop/guipost.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace torvi::mirrorwin {
namespace {

using mirror::Action;

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

class MirrorWindow : public QRasterWindow {
public:
    MirrorWindow() {
        flush_.setSingleShot(true);
        flush_.setInterval(static_cast<int>(typed_flush.count()));
        QObject::connect(&flush_, &QTimer::timeout, [this] { flush_typed(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width(), height()), Qt::black);
        std::lock_guard lock(mirror::frame.mu);
        if (mirror::frame.pixels.empty()) return;
        const auto r = mirror::letterbox(width(), height(), mirror::frame.width, mirror::frame.height);
        if (!r) return;
        // The worker's B, G, R, 255 bytes are this format as they are.
        const QImage img(mirror::frame.pixels.data(), mirror::frame.width, mirror::frame.height,
                         mirror::frame.width * 4, QImage::Format_RGB32);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(r->x0, r->y0, r->dw, r->dh), img);
    }

    bool event(QEvent* e) override {
        if (e->type() == QEvent::Close) {
            // Kept for the next share; the worker reports the close to the phone.
            e->ignore();
            hide();
            mirror::close_requested.store(true);
            return true;
        }
        return QRasterWindow::event(e);
    }

    void keyPressEvent(QKeyEvent* e) override {
        if (!mirror::input_allowed()) return QRasterWindow::keyPressEvent(e);
        switch (e->key()) {
        case Qt::Key_Escape: return send(Action::Back);
        case Qt::Key_Home: return send(Action::Home);
        case Qt::Key_F2: return send(Action::Recents);
        case Qt::Key_F3: return send(Action::F3);
        case Qt::Key_Return:
        case Qt::Key_Enter: return key(mirror::key_enter);
        case Qt::Key_Backspace: return key(mirror::key_backspace);
        default: break;
        }
        const QString text = e->text();
        if (text.isEmpty()) return QRasterWindow::keyPressEvent(e);
        for (const QChar ch : text) type(ch.unicode());
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || !mirror::input_allowed()) return QRasterWindow::mousePressEvent(e);
        const QPoint at = point(e);
        if (mirror::client_to_phone(width(), height(), at.x(), at.y())) press_ = Press{at, e->timestamp()};
    }

    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton && mirror::input_allowed()) return send(Action::Back);
        if (e->button() == Qt::MiddleButton && mirror::input_allowed()) return send(Action::Home);
        if (e->button() != Qt::LeftButton) return QRasterWindow::mouseReleaseEvent(e);
        const auto press = std::exchange(press_, std::nullopt);
        if (!press || !mirror::input_allowed()) return;
        // Event times, so a busy event queue does not lengthen the press.
        const auto held = e->timestamp() >= press->when ? e->timestamp() - press->when : 0;
        const auto d = static_cast<std::uint16_t>(std::min<std::uint64_t>(held, mirror::max_press_ms));
        const QPoint at = point(e);
        const int distance = std::max(std::abs(at.x() - press->at.x()), std::abs(at.y() - press->at.y()));
        const auto start = mirror::client_to_phone(width(), height(), press->at.x(), press->at.y());
        if (!start) return;
        if (distance < mirror::drag_pixels) {
            const std::uint16_t args[] = {start->x, start->y};
            return send(d < mirror::long_press.count() ? Action::Tap : Action::LongPress, args);
        }
        const int ex = std::clamp(at.x(), 0, std::max(width() - 1, 0));
        const int ey = std::clamp(at.y(), 0, std::max(height() - 1, 0));
        const auto end = mirror::client_to_phone(width(), height(), ex, ey).value_or(*start);
        const std::uint16_t args[] = {start->x, start->y, end.x, end.y, std::max(d, mirror::min_swipe_ms)};
        send(Action::Swipe, args);
    }

    void wheelEvent(QWheelEvent* e) override {
        const int delta = e->angleDelta().y();
        if (!mirror::input_allowed() || delta == 0) return QRasterWindow::wheelEvent(e);
        const QPoint at = e->position().toPoint();
        const auto p = mirror::client_to_phone(width(), height(), at.x(), at.y());
        if (!p) return;
        const int y2 = std::clamp(p->y + (delta > 0 ? mirror::wheel_step : -mirror::wheel_step), 0, 65535);
        const std::uint16_t args[] = {p->x, p->y, p->x, static_cast<std::uint16_t>(y2), mirror::wheel_ms};
        send(Action::Swipe, args);
    }

private:
    struct Press {
        QPoint at;
        std::uint64_t when = 0;  // the event's time in ms
    };

    static QPoint point(QMouseEvent* e) {
        const QPointF p = e->position();
        return {static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))};
    }

    void flush_typed() {
        flush_.stop();
        if (typed_.empty()) return;
        (void)mirror::send_action(mirror::text_action(typed_));
        typed_.clear();
    }

    // Typed text always reaches the phone before the action that follows it.
    void send(Action code, std::span<const std::uint16_t> args = {}) {
        flush_typed();
        (void)mirror::send_action(mirror::action(code, args));
    }

    void key(std::uint8_t which) {
        flush_typed();
        (void)mirror::send_action(protocol::Bytes{static_cast<std::uint8_t>(Action::Key), which});
    }

    void type(char16_t c) {
        if (c < 32) return;
        if (c >= 0xD800 && c <= 0xDBFF) {
            high_ = c;
            return;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) {
            if (!high_) return;
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(*high_) - 0xD800) << 10) + (c - 0xDC00);
            high_.reset();
            append_utf8(typed_, cp);
        } else {
            append_utf8(typed_, c);
        }
        if (!flush_.isActive()) flush_.start();
    }

    std::optional<Press> press_;
    std::string typed_;
    std::optional<char16_t> high_;
    QTimer flush_;
};

// Lives on the GUI thread; the worker reaches it only through queued calls.
struct Holder {
    QPointer<MirrorWindow> window;
    QString title = QStringLiteral("Torvi · Tela do celular");
    std::atomic<bool> repaint_queued{false};
    ~Holder() {
        if (window) window->deleteLater();
    }
};

class View final : public mirror::View, guipost::Owner<Holder> {
public:
    void show(mirror::Size phone, bool on_top) override {
        post([phone, on_top](Holder& h) {
            if (!h.window) {
                h.window = new MirrorWindow;
                h.window->setTitle(h.title);
                h.window->resize(480, 900);
            }
            const QScreen* screen = QGuiApplication::primaryScreen();
            const int screen_h = screen ? screen->geometry().height() : 0;
            const mirror::Size client = mirror::client_size(screen_h, phone);
            h.window->resize(client.width, client.height);
            h.window->setFlag(Qt::WindowStaysOnTopHint, on_top);
            h.window->showNormal();
            h.window->raise();
            h.window->requestActivate();
            h.window->update();
        });
    }
    void hide() override {
        post([](Holder& h) {
            if (h.window) h.window->hide();
        });
    }
    void set_topmost(bool on) override {
        post([on](Holder& h) {
            if (h.window) h.window->setFlag(Qt::WindowStaysOnTopHint, on);
        });
    }
    void set_title(std::string text) override {
        post([text = QString::fromStdString(text)](Holder& h) {
            h.title = text;
            if (h.window) h.window->setTitle(text);
        });
    }
    void repaint() override {
        // One queued paint at a time: a burst of pictures shows the newest.
        if (state_->repaint_queued.exchange(true)) return;
        post([](Holder& h) {
            h.repaint_queued.store(false);
            if (h.window) h.window->update();
        });
    }

    QWindow* window() const { return state_->window; }
};

}  // namespace

std::shared_ptr<mirror::View> make_view() { return std::make_shared<View>(); }

QWindow* window_of(mirror::View& view) {
    auto* v = dynamic_cast<View*>(&view);
    return v ? v->window() : nullptr;
}

}  // namespace torvi::mirrorwin
