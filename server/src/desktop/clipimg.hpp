// Images on the PC clipboard.
#pragma once

#include "link/protocol.hpp"
#include "platform/clipboard.hpp"

#include <functional>
#include <optional>

namespace torvi::clipimg {

// The clipboard's image as PNG bytes (at most 40 MiB), or none.
std::optional<protocol::Bytes> read_clipboard_image();
std::optional<protocol::Bytes> read_clipboard_image(platform::Clipboard& clip);
// The same on a short-lived thread "torvi-clip-image"; `done` gets the image
// there, or none at once when no thread could start.
void read_clipboard_image_async(std::function<void(std::optional<protocol::Bytes>)> done);

}  // namespace torvi::clipimg
