#include "about_info.hpp"

#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QtGlobal>

#include <memory>
#include <qrencode.h>

namespace torvi::app {

namespace {

constexpr int picture_size = 186;
constexpr int quiet_zone = 4;
constexpr QRgb dark = 0xFF0A1020;
constexpr QRgb light = 0xFFFFFFFF;
const QString provider_name = QStringLiteral("torvi-qr");

struct QrDeleter {
    void operator()(QRcode* c) const { QRcode_free(c); }
};

// The text travels hex-encoded in the image id, so no character of it is
// read as part of the address.
class QrProvider : public QQuickImageProvider {
public:
    QrProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize&) override {
        QImage image = qr_picture(QString::fromUtf8(QByteArray::fromHex(id.toLatin1())));
        if (size) *size = image.size();
        return image;
    }
};

}  // namespace

QImage qr_picture(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, QrDeleter> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()),
                          0, QR_ECLEVEL_M));
    if (!code) return {};
    const int modules = code->width;
    const int scale = picture_size / (modules + 2 * quiet_zone);
    if (scale < 1) return {};
    QImage image(picture_size, picture_size, QImage::Format_Mono);
    image.setColorTable({light, dark});
    image.fill(0);
    const int offset = (picture_size - scale * modules) / 2;
    for (int row = 0; row < modules; ++row) {
        for (int col = 0; col < modules; ++col) {
            if (!(code->data[row * modules + col] & 1)) continue;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    image.setPixel(offset + col * scale + dx, offset + row * scale + dy, 1);
        }
    }
    return image;
}

void AboutInfo::install_provider() const {
    QQmlEngine* engine = qmlEngine(this);
    if (engine && !engine->imageProvider(provider_name)) engine->addImageProvider(provider_name, new QrProvider);
}

QString AboutInfo::site_address() const { return QStringLiteral(TORVI_SITE_ROOT); }

QString AboutInfo::privacy_address() const { return QStringLiteral(TORVI_SITE_ROOT "privacidade.html"); }

QString AboutInfo::support_address() const { return QStringLiteral(TORVI_SITE_ROOT "apoiar.html"); }

QString AboutInfo::support_mail() const { return QStringLiteral(TORVI_SUPPORT_MAIL); }

QString AboutInfo::payment_service() const { return QStringLiteral(TORVI_PAYMENT_SERVICE); }

QString AboutInfo::support_qr_source() const { return qr_source(support_address()); }

QString AboutInfo::qt_version() const { return QString::fromLatin1(qVersion()); }

// The product's own credits; the same in every language.
QString AboutInfo::author_name() const { return QStringLiteral("Torvi Server"); }

QStringList AboutInfo::inspirations() const {
    return {QStringLiteral("PC sound on the phone"), QStringLiteral("Phone webcam"), QStringLiteral("Phone microphone"),
            QStringLiteral("Remote mouse"), QStringLiteral("Shortcut deck"), QStringLiteral("File and text sharing")};
}

QString AboutInfo::credits() const { return QStringLiteral(TORVI_CREDITS); }

QString AboutInfo::qr_source(const QString& text) const {
    install_provider();
    return QStringLiteral("image://") + provider_name + QLatin1Char('/') + QString::fromLatin1(text.toUtf8().toHex());
}

}  // namespace torvi::app
