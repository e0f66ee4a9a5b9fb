// Images on the PC clipboard.
#pragma once

#include "link/protocol.hpp"
#include "platform/clipboard.hpp"

#include <optional>

namespace torvi::clipimg {

// The clipboard's image as PNG bytes (at most 40 MiB), or none.
std::optional<protocol::Bytes> read_clipboard_image();
std::optional<protocol::Bytes> read_clipboard_image(platform::Clipboard& clip);

}  // namespace torvi::clipimg
