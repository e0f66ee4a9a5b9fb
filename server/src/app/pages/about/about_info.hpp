// What the About page needs from outside QML: the owner's texts and
// addresses, the toolkit's version, and the support QR code drawn from the
// same address the support button opens, so the two can never disagree.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace torvi::app {

// The QR code of `text` as a 186 × 186 picture in two colours (dark modules
// 0xFF0A1020, light 0xFFFFFFFF) with the standard four-module quiet zone;
// a null image when the text does not fit a QR code.
QImage qr_picture(const QString& text);

// The owner's texts and addresses (the owner file, read once) as the window
// reads them. An empty one means the owner named none: what shows it hides.
class AboutInfo : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AboutInfo)
    QML_SINGLETON
    Q_PROPERTY(QString site_address READ site_address CONSTANT)
    Q_PROPERTY(QString privacy_address READ privacy_address CONSTANT)
    Q_PROPERTY(bool licence_available READ licence_available CONSTANT)
    Q_PROPERTY(QString support_address READ support_address CONSTANT)
    Q_PROPERTY(QString support_mail READ support_mail CONSTANT)
    Q_PROPERTY(QString payment_service READ payment_service CONSTANT)
    Q_PROPERTY(QString support_qr_source READ support_qr_source CONSTANT)
    Q_PROPERTY(QString qt_version READ qt_version CONSTANT)
    Q_PROPERTY(QString author_name READ author_name CONSTANT)
    Q_PROPERTY(QString role READ role CONSTANT)
    Q_PROPERTY(QString inspirations READ inspirations CONSTANT)
    Q_PROPERTY(QString credits READ credits CONSTANT)
    Q_PROPERTY(bool updates_configured READ updates_configured CONSTANT)

public:
    using QObject::QObject;

    QString site_address() const;
    QString privacy_address() const;
    // A licence file ships beside the program, or the owner names its page.
    bool licence_available() const;
    // The donation page.
    QString support_address() const;
    QString support_mail() const;
    QString payment_service() const;
    // Empty without a donation page.
    QString support_qr_source() const;
    QString qt_version() const;
    QString author_name() const;
    QString role() const;
    QString inspirations() const;
    QString credits() const;
    // The update check has somewhere to ask.
    bool updates_configured() const;

    // The image source of the QR code of any text; the first call installs
    // the picture provider on this singleton's engine.
    Q_INVOKABLE QString qr_source(const QString& text) const;

private:
    void install_provider() const;
};

}  // namespace torvi::app
