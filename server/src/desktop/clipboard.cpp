#include "desktop/clipboard.hpp"

#include "core/worker.hpp"

#include <utility>

namespace torvi::clipboard {

bool spawn_clipboard_thread(chan::Sender<std::string> texts, chan::Sender<protocol::Bytes> images) {
    return worker::spawn_idle("torvi-clipboard", std::pair{std::move(texts), std::move(images)});
}

}  // namespace torvi::clipboard
