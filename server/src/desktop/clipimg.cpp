#include "desktop/clipimg.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"

#include <atomic>
#include <system_error>
#include <thread>

namespace torvi::clipimg {

std::optional<protocol::Bytes> read_clipboard_image(platform::Clipboard& clip) {
    return clip.image_png(platform::ClipboardLimits{});
}

std::optional<protocol::Bytes> read_clipboard_image() { return read_clipboard_image(*platform::system_clipboard()); }

void read_clipboard_image_async(std::function<void(std::optional<protocol::Bytes>)> done,
                                std::shared_ptr<platform::Clipboard> clip) {
    try {
        std::thread(worker::guarded_once(std::string(image_thread_name), [done, clip]() {
            platform::set_thread_name(std::string(image_thread_name));
            done(clip ? read_clipboard_image(*clip) : read_clipboard_image());
        })).detach();
    } catch (const std::system_error&) {
        done(std::nullopt);
    }
}

std::optional<SavedImage> save_image(const protocol::Bytes& png) {
    static std::atomic<std::uint32_t> counter{0};
    const auto dir = platform::temp_folder();
    if (!dir) {
        log::append("[CLIP] imagem não gravada: sem pasta temporária");
        return std::nullopt;
    }
    SavedImage saved{*dir / i18n::fill("copia-{}.png", ++counter), png.size()};
    auto file = platform::File::create_private(saved.path);
    auto written = file ? file->write_all(png) : std::unexpected(file.error());
    if (!written) {
        log::append("[CLIP] imagem não gravada em " + saved.path.string() + ": " + written.error());
        std::error_code ec;
        if (file) std::filesystem::remove(saved.path, ec);
        return std::nullopt;
    }
    file->close();
    return saved;
}

void discard_async(std::filesystem::path path) {
    auto remove = [path = std::move(path)] {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    };
    try {
        std::thread(worker::guarded_once(std::string(image_thread_name), [remove]() {
            platform::set_thread_name(std::string(image_thread_name));
            remove();
        })).detach();
    } catch (const std::system_error&) {
    }
}

}  // namespace torvi::clipimg
