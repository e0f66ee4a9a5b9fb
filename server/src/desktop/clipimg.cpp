#include "desktop/clipimg.hpp"

namespace torvi::clipimg {

// No clipboard backend reads images yet: the clipboard never holds one.
std::optional<protocol::Bytes> read_clipboard_image() { return std::nullopt; }

}  // namespace torvi::clipimg
