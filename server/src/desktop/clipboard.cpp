#include "desktop/clipboard.hpp"

#include "base/worker.hpp"

#include <utility>

namespace torvi::clipboard {

namespace {
class NoClipboard final : public Clipboard {
public:
    bool set_text(std::string_view, bool) override { return false; }
    std::optional<std::string> get_text() override { return std::nullopt; }
};
}  // namespace

std::shared_ptr<Clipboard> default_clipboard() { return std::make_shared<NoClipboard>(); }

bool spawn_clipboard_thread(chan::Sender<std::string> texts, chan::Sender<protocol::Bytes> images) {
    return worker::spawn_idle("torvi-clipboard", std::pair{std::move(texts), std::move(images)});
}

}  // namespace torvi::clipboard
