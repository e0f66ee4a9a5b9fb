#include "desktop/clipimg.hpp"

namespace torvi::clipimg {

std::optional<protocol::Bytes> read_clipboard_image(platform::Clipboard& clip) {
    return clip.image_png(platform::ClipboardLimits{});
}

std::optional<protocol::Bytes> read_clipboard_image() { return read_clipboard_image(*platform::system_clipboard()); }

}  // namespace torvi::clipimg
