// Plain toasts on the PC.
#pragma once

#include <string>

namespace torvi::notify {

// Shows a toast without actions; the attribution, when given, is its last
// line. Never blocks and never fails visibly.
void build_toast(const std::string& title, const std::string& text, const std::string& attribution = {},
                 bool silent = false);

}  // namespace torvi::notify
