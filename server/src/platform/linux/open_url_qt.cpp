#include "platform/shell.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace torvi::platform {

void open_url(const std::string& address) {
    (void)QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

}  // namespace torvi::platform
