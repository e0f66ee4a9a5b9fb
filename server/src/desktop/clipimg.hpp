// Images on the PC clipboard.
#pragma once

#include "link/protocol.hpp"
#include "platform/clipboard.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace torvi::clipimg {

// The short-lived threads that read and remove the images; a failure shows
// on the clipboard's row until the next one runs.
inline constexpr std::string_view image_thread_name = "torvi-clip-image";

// The clipboard's image as PNG bytes (at most 40 MiB), or none.
std::optional<protocol::Bytes> read_clipboard_image();
std::optional<protocol::Bytes> read_clipboard_image(platform::Clipboard& clip);
// The same on a short-lived thread "torvi-clip-image"; `done` gets the image
// there, or none at once when no thread could start. Reads `clip`, the
// system's clipboard when none.
void read_clipboard_image_async(std::function<void(std::optional<protocol::Bytes>)> done,
                                std::shared_ptr<platform::Clipboard> clip = nullptr);

// An image written for the phone: "copia-N.png" in the temporary folder, N
// counting the run's images. Written by the thread that read it, never the core.
struct SavedImage {
    std::filesystem::path path;
    std::uint64_t size = 0;
};
// None when the folder or the file cannot be written (logged).
std::optional<SavedImage> save_image(const protocol::Bytes& png);
// Removes one that will not be sent, off the calling thread.
void discard_async(std::filesystem::path path);

}  // namespace torvi::clipimg
