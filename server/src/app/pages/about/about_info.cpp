#include "about_info.hpp"

#include "base/i18n.hpp"
#include "base/owner.hpp"
#include "update/appupdate.hpp"
#include "update/check.hpp"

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

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

QString AboutInfo::site_address() const { return text(owner::texts().site); }

QString AboutInfo::privacy_address() const { return text(owner::texts().privacy); }

bool AboutInfo::licence_available() const {
    return !appupdate::program_file_target(i18n::licence_file_name(), owner::texts().terms).empty();
}

QString AboutInfo::support_address() const { return text(owner::texts().donation); }

QString AboutInfo::support_mail() const { return text(owner::texts().support_mail); }

QString AboutInfo::payment_service() const { return text(owner::texts().payment_service); }

QString AboutInfo::support_qr_source() const {
    const QString address = support_address();
    return address.isEmpty() ? QString() : qr_source(address);
}

QString AboutInfo::qt_version() const { return QString::fromLatin1(qVersion()); }

QString AboutInfo::author_name() const { return text(owner::texts().author); }

QString AboutInfo::role() const { return text(owner::texts().role); }

QString AboutInfo::inspirations() const { return text(owner::texts().inspirations); }

QString AboutInfo::credits() const { return text(owner::texts().credits); }

bool AboutInfo::updates_configured() const { return !appupdate::update_sources().empty(); }

QString AboutInfo::qr_source(const QString& text) const {
    install_provider();
    return QStringLiteral("image://") + provider_name + QLatin1Char('/') + QString::fromLatin1(text.toUtf8().toHex());
}

}  // namespace torvi::app
