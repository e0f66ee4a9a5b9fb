// The clipboard shared with the phone: texts both ways in sealed fragments,
// and the PC's copied images as files over the link.
#pragma once

#include "desktop/clipboard.hpp"
#include "desktop/clipimg.hpp"
#include "features/unit.hpp"

#include <deque>
#include <functional>
#include <variant>

namespace torvi::features {

// Fragments of a long text go out a few at a time: the phone's socket takes
// a burst of a few dozen datagrams, and the protocol has no acknowledgements.
inline constexpr std::size_t fragments_per_step = 4;
inline constexpr std::chrono::milliseconds fragment_step{10};

class ClipboardFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void ring_on(const std::shared_ptr<chan::Bell>& bell) override;
    void periodic(Clock::time_point now) override;
    std::optional<Clock::time_point> next_due(Clock::time_point now) const override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

    // What the clipboard's watcher reports; its images are files it wrote.
    chan::Receiver<std::string> texts;
    chan::Receiver<clipimg::SavedImage> images;

    // The desktop's answers, taken on the core's wake-up.
    struct Written {
        std::size_t chars = 0;
        bool ok = false;
    };
    struct Read {
        std::optional<std::string> text;
    };
    // The image is written on the thread that read it.
    struct ImageRead {
        bool found = false;  // the clipboard held one
        std::optional<clipimg::SavedImage> saved;
    };
    using Answer = std::variant<Written, Read, ImageRead>;

    // Reads the clipboard's image (as PNG) off the calling thread: the GUI
    // thread hands it over and it may take long to convert; `done` gets it
    // on the reading thread. Tests swap it.
    std::function<void(std::function<void(std::optional<protocol::Bytes>)>)> clipboard_image =
        [](auto done) { clipimg::read_clipboard_image_async(std::move(done)); };

private:
    // Both text kinds feed one assembly.
    void clip_from_phone(protocol::ByteView d, bool sensitive);
    void write_next();
    void on_clip_request();
    void take_clipboard();
    void take_answers();
    void send_clipboard();
    void send_clipboard_with(const std::optional<std::string>& current);
    void send_clipboard_image(const ImageRead& image);
    void send_fragments(std::uint32_t id, std::string_view text);
    void send_long_text(std::string_view text);
    void pace_fragments(Clock::time_point now);
    // Queues an image a worker wrote as class 5.
    bool queue_clipboard_image(const clipimg::SavedImage& image);
    bool paired() const;

    CoreAccess* core_ = nullptr;
    bool clip_auto_ = true;
    std::optional<std::string> last_clip_text_;
    protocol::FragmentAssembly clip_assembly_;
    std::uint32_t long_message_id_ = 1;  // incremented before each new text

    chan::Sender<Answer> answers_tx_;
    chan::Receiver<Answer> answers_;
    // One write on its way to the desktop at a time; of the texts that came
    // meanwhile only the newest waits.
    bool writing_ = false;
    std::optional<std::pair<std::string, bool>> next_write_;
    // The window's request, while its read is on its way.
    bool reading_ = false;
    // The fragments of the text going out, and when the next few may.
    std::deque<protocol::Bytes> fragments_;
    Clock::time_point next_fragments_{};
};

}  // namespace torvi::features
