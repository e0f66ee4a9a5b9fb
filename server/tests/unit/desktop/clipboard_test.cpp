#include "desktop/clipboard.hpp"

#include "base/log.hpp"
#include "features/notifications/phonenotif.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clip = torvi::clipboard;

namespace {

// A clipboard in memory that counts how often its image was read.
struct MemoryClipboard : torvi::platform::Clipboard {
    std::optional<std::string> text_;
    std::optional<std::vector<unsigned char>> png;
    bool secret = false;
    int image_reads = 0;
    std::vector<std::pair<std::string, bool>> writes;
    int clears = 0;
    bool refuse = false;  // as a compositor that keeps its older contents

    std::optional<std::string> text() override { return text_; }
    bool set_text(std::string_view t, bool s) override {
        writes.emplace_back(std::string(t), s);
        if (refuse) return false;
        text_ = std::string(t);
        secret = s;
        return true;
    }
    bool clear() override {
        ++clears;
        text_.reset();
        return true;
    }
    bool is_secret() override { return secret; }
    std::optional<std::vector<unsigned char>> image_png(const torvi::platform::ClipboardLimits&) override {
        ++image_reads;
        return png;
    }
    bool watch(std::function<void()>) override { return false; }
};

struct Watcher {
    MemoryClipboard mem;
    std::pair<torvi::chan::Sender<std::string>, torvi::chan::Receiver<std::string>> texts =
        torvi::chan::bounded<std::string>(clip::text_capacity);
    std::pair<torvi::chan::Sender<torvi::protocol::Bytes>, torvi::chan::Receiver<torvi::protocol::Bytes>> images =
        torvi::chan::bounded<torvi::protocol::Bytes>(clip::image_capacity);

    Watcher() {
        clip::send_images.store(true);
        clip::last_written_text_hash.store(0);
        clip::last_written_image_hash.store(0);
        clip::last_seen_image_hash.store(0);
    }
    ~Watcher() { clip::send_images.store(false); }
    void change() { clip::on_change(mem, clip::Senders{texts.first, images.first}); }
    std::vector<std::string> sent_texts() {
        std::vector<std::string> out;
        while (auto t = texts.second.try_recv()) out.push_back(*t);
        return out;
    }
    std::size_t sent_images() {
        std::size_t n = 0;
        while (images.second.try_recv()) ++n;
        return n;
    }
};

}  // namespace

TEST(ClipboardHash, IsFnv1a64) {
    EXPECT_EQ(clip::fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(clip::fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(clip::fnv1a64("foobar"), 0x85944171f73967e8ull);
}

TEST(ClipboardWatcher, SendsCopiedTextsButNotItsOwnOrSecrets) {
    Watcher w;
    auto desk = clip::make_clipboard(std::shared_ptr<torvi::platform::Clipboard>(&w.mem, [](auto*) {}));

    w.mem.text_ = "hello";
    w.change();
    w.change();  // copied again: sent again
    EXPECT_EQ(w.sent_texts(), (std::vector<std::string>{"hello", "hello"}));

    ASSERT_TRUE(desk->set_text("do celular", false));
    w.change();
    EXPECT_TRUE(w.sent_texts().empty()) << "the program's own write is not echoed";

    ASSERT_TRUE(desk->set_text("123456", true));
    EXPECT_EQ(w.mem.writes.back(), (std::pair<std::string, bool>{"123456", true}));
    clip::last_written_text_hash.store(0);
    w.change();
    EXPECT_TRUE(w.sent_texts().empty()) << "a secret is never sent";

    w.mem.secret = false;
    w.mem.text_ = std::string(clip::max_text, 'x');
    w.change();
    EXPECT_EQ(w.sent_texts().size(), 1u);
    w.mem.text_ = std::string(clip::max_text + 1, 'x');
    w.mem.png = std::vector<unsigned char>{1, 2};
    w.change();
    EXPECT_TRUE(w.sent_texts().empty());
    EXPECT_EQ(w.mem.image_reads, 0) << "an oversized text is not followed by an image";

    // Said once per oversized text, however often it is announced.
    const auto said = [] {
        std::size_t n = 0;
        for (const auto& l : torvi::log::recent_lines()) n += l.find("[CLIP] texto do PC não enviado") != std::string::npos;
        return n;
    };
    const auto before = said();
    w.change();
    w.change();
    EXPECT_EQ(said(), before);
    w.mem.text_ = std::string(clip::max_text + 1, 'y');
    w.change();
    w.change();
    EXPECT_EQ(said(), before + 1);
}

// The phone's text refused by the desktop leaves the PC's older one in
// place: announced again (as Qt on Wayland does), that one is not sent over
// the phone's; the next copy on the PC is.
TEST(ClipboardWatcher, AWriteTheDesktopRefusedSendsNoOlderTextOverThePhones) {
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "async" : "waiting");
        Watcher w;
        auto desk = clip::make_clipboard(std::shared_ptr<torvi::platform::Clipboard>(&w.mem, [](auto*) {}));
        w.mem.text_ = "older on the PC";
        w.mem.refuse = true;
        std::optional<bool> ok;
        if (async) desk->set_text_async("from the phone", false, [&](bool r) { ok = r; });
        else ok = desk->set_text("from the phone", false);
        EXPECT_EQ(ok, false);
        w.change();
        EXPECT_TRUE(w.sent_texts().empty());
        w.mem.text_ = "copied after";
        w.change();
        EXPECT_EQ(w.sent_texts(), (std::vector<std::string>{"copied after"}));
    }
}

TEST(ClipboardWatcher, SendsEachImageOnceUntilSomethingElseIsCopied) {
    Watcher w;
    w.mem.png = std::vector<unsigned char>{0x89, 'P', 'N', 'G', 1};

    clip::send_images.store(false);
    w.change();
    EXPECT_EQ(w.mem.image_reads, 0) << "nothing is read while the phone cannot take images";
    clip::send_images.store(true);

    w.change();
    w.change();
    EXPECT_EQ(w.sent_images(), 1u) << "the same image twice in a row";

    w.mem.text_ = "texto";
    w.change();
    (void)w.sent_texts();
    w.mem.text_.reset();
    w.change();
    EXPECT_EQ(w.sent_images(), 1u) << "a text in between makes it new again";

    w.mem.text_ = "";  // empty text counts as none
    w.mem.png = std::vector<unsigned char>{7, 7, 7};
    clip::last_written_image_hash.store(clip::fnv1a64("\x07\x07\x07"));
    w.change();
    EXPECT_EQ(w.sent_images(), 0u) << "the image the program put there itself";
    w.mem.png.reset();
    w.change();
    EXPECT_EQ(w.sent_images(), 0u);
}

TEST(CodeRestore, PutsThePreviousTextBackOnlyOverTheCode) {
    struct Case {
        const char* name;
        std::optional<std::string> previous;
        std::optional<std::string> on_clipboard;  // when the two minutes are up
        std::optional<std::string> after;
        int clears;
    } cases[] = {
        {"code still there", "antes", "123456", "antes", 0},
        {"no previous text", std::nullopt, "123456", std::nullopt, 1},
        {"user copied something else", "antes", "outra coisa", "outra coisa", 0},
        {"clipboard emptied", "antes", std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto mem = std::make_shared<MemoryClipboard>();
        auto desk = clip::make_clipboard(mem);
        bool waited = false;
        torvi::phonenotif::restore_clipboard_after_code(*desk, "123456", c.previous, [&] {
            waited = true;
            mem->text_ = c.on_clipboard;
        });
        EXPECT_TRUE(waited) << c.name;
        EXPECT_EQ(mem->text_, c.after) << c.name;
        EXPECT_EQ(mem->clears, c.clears) << c.name;
        if (c.after == c.previous && c.previous) {
            ASSERT_FALSE(mem->writes.empty()) << c.name;
            EXPECT_FALSE(mem->writes.back().second) << c.name << ": the restored text is not secret";
        }
    }
}
