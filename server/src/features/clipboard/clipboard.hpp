// The clipboard shared with the phone: texts both ways in sealed fragments,
// and the PC's copied images as files over the link.
#pragma once

#include "desktop/clipboard.hpp"
#include "features/unit.hpp"

namespace torvi::features {

class ClipboardFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void ring_on(const std::shared_ptr<chan::Bell>& bell) override;
    void periodic(Clock::time_point now) override;

    // What the clipboard's watcher reports.
    chan::Receiver<std::string> texts;
    chan::Receiver<protocol::Bytes> images;

private:
    // Both text kinds feed one assembly.
    void clip_from_phone(protocol::ByteView d, bool sensitive);
    void on_clip_request();
    void take_clipboard();
    void send_clipboard();
    void send_fragments(std::uint32_t id, std::string_view text);
    void send_long_text(std::string_view text);
    std::optional<std::string> clipboard_text_if_any();
    // Writes "copia-N.png" to the temporary folder and queues it as class 5.
    bool queue_clipboard_image(const protocol::Bytes& png);
    bool paired() const;

    CoreAccess* core_ = nullptr;
    bool clip_auto_ = true;
    std::optional<std::string> last_clip_text_;
    std::uint32_t clip_image_counter_ = 0;
    protocol::FragmentAssembly clip_assembly_;
    std::uint32_t long_message_id_ = 1;  // incremented before each new text
};

}  // namespace torvi::features
