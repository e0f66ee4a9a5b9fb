// Images on the PC clipboard.
#pragma once

#include "link/protocol.hpp"

#include <optional>

namespace torvi::clipimg {

// The clipboard's image as PNG bytes, or none.
std::optional<protocol::Bytes> read_clipboard_image();

}  // namespace torvi::clipimg
