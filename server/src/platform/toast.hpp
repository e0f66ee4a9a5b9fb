// Desktop notifications (toasts) through the session's notification service.
#pragma once

#include <string>

namespace torvi::platform {

struct Toast {
    std::string app_name = "Torvi";
    std::string title;
    std::string body;  // plain text: markup characters are escaped
    bool silent = false;
};

// Shows the toast; false when no notification service answered.
bool show_toast(const Toast& toast);

}  // namespace torvi::platform
