#include "platform/clipboard.hpp"
#include "platform/image.hpp"
#include "platform/linux/library.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMetaObject>
#include <QMimeData>
#include <QThread>
#include <qpa/qplatformnativeinterface.h>

#include <future>
#include <functional>
#include <utility>
#include <vector>

namespace torvi::platform {

namespace {

const char* const secret_format = "x-kde-passwordManagerHint";
const char* const utf8_text_format = "text/plain;charset=utf-8";
const char* const png_format = "image/png";

bool has_clipboard() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return false;
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

// Runs `f` on the GUI thread; at once when already there.
template <class T, class F>
std::optional<T> on_gui(F f) {
    if (!has_clipboard()) return std::nullopt;
    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread()) return f();
    auto promise = std::make_shared<std::promise<std::optional<T>>>();
    auto answer = promise->get_future();
    QMetaObject::invokeMethod(
        app, [promise, f = std::move(f)]() mutable { promise->set_value(f()); }, Qt::QueuedConnection);
    promise.reset();
    if (answer.wait_for(clipboard_wait) != std::future_status::ready) return std::nullopt;
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

// Posts `f` to the GUI thread; `done` gets its answer there, or none at
// once without a clipboard.
template <class T, class F>
void on_gui_async(F f, std::function<void(std::optional<T>)> done) {
    if (!has_clipboard()) {
        done(std::nullopt);
        return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [f = std::move(f), done = std::move(done)]() mutable { done(f()); },
        Qt::QueuedConnection);
}

std::optional<std::string> read_text() {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    if (!m || !m->hasText()) return std::nullopt;
    return m->text().toStdString();
}

// GUI thread. While the program places its own contents, the changes the
// clipboard tells are its own, or the compositor's refusal of them, which
// puts back what was there: the watchers hear of them only once the contents
// are in place.
struct Changes {
    std::vector<std::function<void()>> watchers;
    bool placing = false;
    bool held = false;

    void tell() {
        if (placing) {
            held = true;
            return;
        }
        for (const auto& w : watchers) w();
    }
};
Changes g_changes;

struct wl_display;
Library g_wayland("libwayland-client.so.0");

// Waits until the compositor has handled what Qt sent it and Qt has taken
// its answers in. Only Qt's Wayland platform needs it: a compositor may
// refuse a client's clipboard (GNOME's takes it only from the window with the
// keyboard's focus), and says so later.
void sync_with_compositor() {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!display || !g_wayland.open()) return;
    if (auto roundtrip = g_wayland.symbol<int (*)(wl_display*)>("wl_display_roundtrip")) (void)roundtrip(display);
}

// Runs on the GUI thread. True only once the contents read back are the
// ones placed.
bool place(QMimeData* m, const std::function<bool(const QMimeData&)>& placed) {
    QClipboard* c = QGuiApplication::clipboard();
    g_changes.placing = true;
    g_changes.held = false;
    c->setMimeData(m);
    sync_with_compositor();
    g_changes.placing = false;
    const QMimeData* now = c->mimeData();
    const bool ok = c->ownsClipboard() && now && placed(*now);
    if (ok && std::exchange(g_changes.held, false)) g_changes.tell();
    return ok;
}

bool write_text(const QByteArray& utf8, bool secret) {
    auto* m = new QMimeData;
    const QString text = QString::fromUtf8(utf8);
    m->setText(text);
    m->setData(utf8_text_format, utf8);
    if (secret) m->setData(secret_format, "secret");
    return place(m, [&](const QMimeData& now) { return now.hasText() && now.text() == text; });
}

struct RawImage {
    QByteArray bytes;
    bool png = false;
};

std::vector<unsigned char> to_vector(const QByteArray& b) {
    return std::vector<unsigned char>(b.begin(), b.end());
}

// Decodes after the header's size passed, then encodes as PNG.
std::optional<std::vector<unsigned char>> convert_to_png(const QByteArray& bytes, const ClipboardLimits& limits) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    if (static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) > limits.pixels)
        return std::nullopt;
    const auto mib = static_cast<int>(limits.pixels * 4 / (1024 * 1024) + 1);
    reader.setAllocationLimit(mib);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Screenshots often carry an alpha channel of zeros: shown as they look.
    if (image.hasAlphaChannel()) {
        image = image.convertToFormat(QImage::Format_ARGB32);
        bool any = false;
        for (int y = 0; y < image.height() && !any; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(row[x]) != 0) {
                    any = true;
                    break;
                }
        }
        if (!any) image = image.convertToFormat(QImage::Format_RGB32);
    }
    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    if (!image.save(&sink, "PNG") || static_cast<std::size_t>(out.size()) > limits.png_bytes) return std::nullopt;
    return to_vector(out);
}

class QtClipboard final : public Clipboard {
public:
    std::optional<std::string> text() override {
        return on_gui<std::string>(read_text);
    }

    void text_async(std::function<void(std::optional<std::string>)> done) override {
        on_gui_async<std::string>(read_text, std::move(done));
    }

    void set_text_async(std::string text, bool secret, std::function<void(bool)> done) override {
        const QByteArray utf8(text.data(), static_cast<qsizetype>(text.size()));
        on_gui_async<bool>([utf8, secret]() -> std::optional<bool> { return write_text(utf8, secret); },
                           [done = std::move(done)](std::optional<bool> ok) { done(ok.value_or(false)); });
    }

    bool set_text(std::string_view text, bool secret) override {
        const QByteArray utf8(text.data(), static_cast<qsizetype>(text.size()));
        return on_gui<bool>([utf8, secret]() -> std::optional<bool> { return write_text(utf8, secret); })
            .value_or(false);
    }

    bool set_image_png(std::span<const unsigned char> png) override {
        const QByteArray bytes(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
        return on_gui<bool>([bytes]() -> std::optional<bool> {
                   auto* m = new QMimeData;
                   m->setData(png_format, bytes);
                   return place(m, [&](const QMimeData& now) { return now.data(png_format) == bytes; });
               })
            .value_or(false);
    }

    bool clear() override {
        return on_gui<bool>([]() -> std::optional<bool> {
                   QGuiApplication::clipboard()->clear();
                   return true;
               })
            .value_or(false);
    }

    bool is_secret() override {
        return on_gui<bool>([]() -> std::optional<bool> {
                   const QMimeData* m = QGuiApplication::clipboard()->mimeData();
                   return m && m->hasFormat(secret_format) && m->data(secret_format).trimmed() == "secret";
               })
            .value_or(false);
    }

    std::optional<std::vector<unsigned char>> image_png(const ClipboardLimits& limits) override {
        // Only the transfer runs on the GUI thread; decoding runs here.
        const auto raw = on_gui<RawImage>([]() -> std::optional<RawImage> {
            const QMimeData* m = QGuiApplication::clipboard()->mimeData();
            if (!m) return std::nullopt;
            if (m->hasFormat(png_format)) return RawImage{m->data(png_format), true};
            for (const QString& f : m->formats())
                if (f.startsWith(QLatin1String("image/"))) return RawImage{m->data(f), false};
            return std::nullopt;
        });
        if (!raw || raw->bytes.isEmpty()) return std::nullopt;
        const auto size = static_cast<std::size_t>(raw->bytes.size());
        // Some owners (xclip among them) answer any format with their one
        // content, so "image/png" can hold a text: only a real PNG passes as is.
        if (raw->png && is_png({reinterpret_cast<const std::uint8_t*>(raw->bytes.constData()), size})) {
            if (size > limits.png_bytes) return std::nullopt;
            return to_vector(raw->bytes);
        }
        if (size > limits.other_image_bytes) return std::nullopt;
        return convert_to_png(raw->bytes, limits);
    }

    bool watch(std::function<void()> changed) override {
        return on_gui<bool>([changed = std::move(changed)]() -> std::optional<bool> {
                   if (g_changes.watchers.empty())
                       QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged,
                                        QCoreApplication::instance(), [] { g_changes.tell(); });
                   g_changes.watchers.push_back(std::move(changed));
                   return true;
               })
            .value_or(false);
    }
};

}  // namespace

std::shared_ptr<Clipboard> system_clipboard() {
    static const auto clip = std::make_shared<QtClipboard>();
    return clip;
}

}  // namespace torvi::platform
