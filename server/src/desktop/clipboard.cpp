#include "desktop/clipboard.hpp"

#include "base/worker.hpp"
#include "base/log.hpp"
#include "desktop/clipimg.hpp"
#include "platform/process.hpp"

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace torvi::clipboard {

namespace {

// A write the desktop refused left the PC's older text in place: that text
// is not a new copy, and sent on it would overwrite the phone's newer one.
// It counts as written, so the watcher lets it by until the PC copies
// another. On the thread of the write's answer, which may wait for the GUI.
void keep_refused(platform::Clipboard& backend) {
    if (auto current = backend.text()) last_written_text_hash.store(fnv1a64(*current));
}

class DesktopClipboard final : public Clipboard {
public:
    explicit DesktopClipboard(std::shared_ptr<platform::Clipboard> backend) : backend_(std::move(backend)) {}
    bool set_text(std::string_view text, bool sensitive) override {
        // Before the data is placed: the watcher may see the change at once.
        last_written_text_hash.store(fnv1a64(text));
        const bool ok = backend_->set_text(text, sensitive);
        if (!ok) keep_refused(*backend_);
        return ok;
    }
    std::optional<std::string> get_text() override { return backend_->text(); }
    void set_text_async(std::string text, bool sensitive, std::function<void(bool)> done) override {
        last_written_text_hash.store(fnv1a64(text));
        backend_->set_text_async(std::move(text), sensitive, [backend = backend_, done = std::move(done)](bool ok) {
            if (!ok) keep_refused(*backend);
            done(ok);
        });
    }
    void get_text_async(std::function<void(std::optional<std::string>)> done) override {
        backend_->text_async(std::move(done));
    }
    bool clear() override { return backend_->clear(); }

private:
    std::shared_ptr<platform::Clipboard> backend_;
};

}  // namespace

std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

std::shared_ptr<Clipboard> make_clipboard(std::shared_ptr<platform::Clipboard> backend) {
    return std::make_shared<DesktopClipboard>(std::move(backend));
}

std::shared_ptr<Clipboard> default_clipboard() {
    static const auto clip = make_clipboard(platform::system_clipboard());
    return clip;
}

std::optional<std::string> clipboard_text_if_any(Clipboard& clip) {
    auto t = clip.get_text();
    if (!t || t->empty() || t->size() > max_text) return std::nullopt;
    return t;
}

void on_change(platform::Clipboard& clip, const Senders& to) {
    // What a password manager or the program itself marked as a secret.
    if (clip.is_secret()) return;
    if (auto text = clip.text(); text && !text->empty()) {
        last_seen_image_hash.store(0);
        if (text->size() > max_text) {
            // Said once per text: a clipboard manager may announce it again and again.
            static std::atomic<std::uint64_t> last_too_long{0};
            if (last_too_long.exchange(fnv1a64(*text)) != fnv1a64(*text))
                log::append("[CLIP] texto do PC não enviado: " + std::to_string(text->size()) + " bytes, acima de " +
                            std::to_string(max_text));
            return;
        }
        if (fnv1a64(*text) == last_written_text_hash.load()) return;
        (void)to.texts.try_send(std::move(*text));
        return;
    }
    if (!send_images.load()) return;
    auto png = clipimg::read_clipboard_image(clip);
    if (!png) return;
    const std::uint64_t h =
        fnv1a64(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
    if (h == last_written_image_hash.load()) return;
    if (last_seen_image_hash.exchange(h) == h) return;
    (void)to.images.try_send(std::move(*png));
}

namespace {

// The images on_change found, written here, so that the core gets a file.
void save_found(chan::Receiver<protocol::Bytes>& found, const chan::Sender<clipimg::SavedImage>& to) {
    while (auto png = found.try_recv()) {
        auto saved = clipimg::save_image(*png);
        if (saved && !to.try_send(*saved)) clipimg::discard_async(saved->path);
    }
}

}  // namespace

bool spawn_clipboard_thread(std::shared_ptr<platform::Clipboard> backend, Outputs to) {
    static std::once_flag once;
    bool first = false;
    std::call_once(once, [&] { first = true; });
    if (!first) return false;
    try {
        std::thread([backend = std::move(backend), to = std::move(to)]() mutable {
            const std::string name(clipboard_thread_name);
            platform::set_thread_name(name);
            auto [tick_tx, tick_rx] = chan::unbounded<char>();
            auto [found_tx, found_rx] = chan::bounded<protocol::Bytes>(image_capacity);
            const Senders senders{to.texts, std::move(found_tx)};
            bool watching = false;
            worker::guarded(name, [&] {
                // A watch that threw is asked again; one that said no ends the worker.
                if (!watching && !backend->watch([tick_tx] { (void)tick_tx.try_send(0); })) return;
                watching = true;
                while (tick_rx.recv()) {
                    on_change(*backend, senders);
                    save_found(found_rx, to.images);
                }
            });
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool spawn_clipboard_thread(Outputs to) { return spawn_clipboard_thread(platform::system_clipboard(), std::move(to)); }

}  // namespace torvi::clipboard
