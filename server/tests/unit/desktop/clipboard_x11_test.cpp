// The clipboard against a real X server, with xclip as the other program.
#include "desktop/clipboard.hpp"
#include "desktop/clipimg.hpp"
#include "features/clipboard/clipboard.hpp"
#include "platform/folders.hpp"
#include "support/core_phone.hpp"
#include "support/fake_bus.hpp"
#include "support/qt_spin.hpp"
#include "support/x11.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

namespace clip = torvi::clipboard;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The watcher keeps the first senders for the run, so its channels are made once.
struct Watched {
    torvi::chan::Receiver<std::string> texts;
    torvi::chan::Receiver<torvi::clipimg::SavedImage> images;
};
Watched& watched() {
    static Watched w = [] {
        auto [tt, tr] = torvi::chan::bounded<std::string>(clip::text_capacity);
        auto [it, ir] = torvi::chan::bounded<torvi::clipimg::SavedImage>(clip::image_capacity);
        EXPECT_TRUE(clip::spawn_clipboard_thread({std::move(tt), std::move(it)}));
        return Watched{std::move(tr), std::move(ir)};
    }();
    return w;
}

using torvi::test::spin_until;

std::string skip_reason() {
    if (!torvi::test::x11_unavailable.empty()) return torvi::test::x11_unavailable;
    if (std::system("command -v xclip >/dev/null 2>&1") != 0) return "xclip (package xclip) is not installed";
    return {};
}

// Another program takes the clipboard with this content.
void x_copy(const fs::path& file, const std::string& target = "UTF8_STRING") {
    const std::string cmd =
        "xclip -selection clipboard -t '" + target + "' -i '" + file.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}


class ClipboardX11 : public torvi::test::CorePhoneFixture {
protected:
    void SetUp() override {
        if (const auto why = skip_reason(); !why.empty()) GTEST_SKIP() << why;
        CorePhoneFixture::SetUp();
        (void)watched();
        changes_ = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [this] { ++changed_; });
    }
    void TearDown() override {
        QObject::disconnect(changes_);
        CorePhoneFixture::TearDown();
    }

    // Reads right after a copy see the new owner only once Qt has heard of it.
    void copy_and_wait(const fs::path& file, const std::string& target) {
        const int before = changed_;
        x_copy(file, target);
        ASSERT_TRUE(spin_until([&] { return changed_ > before; }));
    }

    void copy_text(const std::string& text) {
        const auto f = home.root() / "copy.txt";
        torvi::test::write_file(f, text);
        x_copy(f);
    }

    // Copies a marker and takes every text the watcher sent up to it: what
    // was not sent by then never will be.
    std::vector<std::string> texts_until_marker() {
        const std::string marker = "marca " + std::to_string(++markers_);
        copy_text(marker);
        std::vector<std::string> got;
        spin_until([&] {
            while (auto t = watched().texts.try_recv()) got.push_back(*t);
            return !got.empty() && got.back() == marker;
        });
        EXPECT_FALSE(got.empty() || got.back() != marker) << "the marker never came";
        // A change is read when the watcher gets to it, so a quick next copy
        // can be read twice: older markers are no news.
        std::erase_if(got, [](const std::string& t) { return t.starts_with("marca "); });
        return got;
    }

    int markers_ = 0;
    int changed_ = 0;
    QMetaObject::Connection changes_;
};

// A small 24-bit BMP; `claimed` overrides the size its header states.
std::string bmp(int w, int h, std::optional<std::pair<int, int>> claimed = {}) {
    const int stride = (w * 3 + 3) / 4 * 4;
    const int data = stride * h;
    std::string b;
    auto u16 = [&](unsigned v) { b += char(v & 0xFF); b += char((v >> 8) & 0xFF); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF); u16(v >> 16); };
    b += "BM";
    u32(54 + data);
    u32(0);
    u32(54);
    u32(40);
    u32(claimed ? claimed->first : w);
    u32(claimed ? claimed->second : h);
    u16(1);
    u16(24);
    u32(0);
    u32(data);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) b += std::string("\x10\x20\x30", 3);  // blue, green, red
        b += std::string(stride - w * 3, '\0');
    }
    return b;
}

}  // namespace

TEST_F(ClipboardX11, CopiedTextReachesThePhoneOnceAndOwnWritesAreNotEchoed) {
    auto cipher = paired_session();
    core->desktop.clipboard = clip::default_clipboard();
    core->feature<torvi::features::ClipboardFeature>().texts = std::move(watched().texts);
    core->handle_command(torvi::ui::cmd::SetClipAuto{true}, now);

    copy_text("hello");
    ASSERT_TRUE(spin_until([&] {
        core->periodic(now);
        return torvi::test::log_count("[CLIP] PC -> celular (5 caracteres)") >= 1;
    }));
    peer::Reassembly r;
    std::optional<std::string> whole;
    for (const auto& f : sealed_of_kind(cipher, 2))
        if (auto w = r.feed(f)) whole = w;
    EXPECT_EQ(whole, "hello");
    watched().texts = std::move(core->feature<torvi::features::ClipboardFeature>().texts);
    EXPECT_TRUE(texts_until_marker().empty()) << "one copy, one text";

    // Texts from the phone, plain (kind 2) and sensitive (kind 7), land on the
    // X clipboard and are not sent back.
    for (const std::uint8_t kind : {2, 7}) {
        const std::string text = kind == 2 ? "do celular ç" : "654321";
        for (const auto& f : peer::fragments(90 + kind, text)) from_phone(cipher.seal(kind, f));
        // Placed by the GUI thread, which answers the core on its next turn.
        const std::string placed = "[CLIP] celular -> PC (" + std::to_string(kind == 2 ? 12 : 6) + " caracteres, ok)";
        ASSERT_TRUE(spin_until([&] {
            core->periodic(now);
            return torvi::test::log_count(placed) >= 1;
        }));
        EXPECT_EQ(torvi::test::x_clipboard("UTF8_STRING"), text);
        EXPECT_EQ(torvi::test::x_clipboard("x-kde-passwordManagerHint") == "secret", kind == 7);
        EXPECT_TRUE(texts_until_marker().empty()) << "kind " << int(kind);
    }
}

TEST_F(ClipboardX11, TextsMarkedSecretAreNotSent) {
    // Written past the echo guard: only the secret mark keeps it back.
    ASSERT_TRUE(torvi::platform::system_clipboard()->set_text("s3nh4", true));
    EXPECT_TRUE(texts_until_marker().empty());
    ASSERT_TRUE(torvi::platform::system_clipboard()->set_text("aberto", false));
    std::optional<std::string> next;
    ASSERT_TRUE(spin_until([&] {
        if (auto t = watched().texts.try_recv(); t && !t->starts_with("marca ")) next = *t;
        return next.has_value();
    }));
    EXPECT_EQ(next, "aberto") << "the same write without the mark is sent";
}

TEST_F(ClipboardX11, CopiedImagesReachTheImageChannelOnce) {
    QImage img(4, 3, QImage::Format_RGB32);
    img.fill(QColor(10, 200, 30));
    const auto png_file = home.root() / "a.png";
    ASSERT_TRUE(img.save(QString::fromStdString(png_file.string()), "PNG"));
    const std::string png = torvi::test::read_file(png_file);

    clip::send_images.store(true);
    x_copy(png_file, "image/png");
    std::vector<torvi::clipimg::SavedImage> got;
    ASSERT_TRUE(spin_until([&] {
        while (auto i = watched().images.try_recv()) got.push_back(*i);
        return !got.empty();
    }));
    // Written by the watcher: the core gets a file.
    EXPECT_EQ(torvi::test::read_file(got[0].path), png);
    EXPECT_EQ(got[0].size, png.size());
    EXPECT_EQ(got[0].path.parent_path(), *torvi::platform::temp_folder());
    x_copy(png_file, "image/png");  // the same image again
    (void)texts_until_marker();
    x_copy(png_file, "image/png");  // after a text it counts as new
    ASSERT_TRUE(spin_until([&] {
        while (auto i = watched().images.try_recv()) got.push_back(*i);
        return got.size() >= 2;
    }));
    (void)texts_until_marker();
    EXPECT_EQ(got.size(), 2u);
    EXPECT_FALSE(watched().images.try_recv());
    clip::send_images.store(false);
}

TEST_F(ClipboardX11, OtherImageFormatsBecomePngWithinTheSizeLimit) {
    const auto small = home.root() / "s.bmp";
    torvi::test::write_file(small, bmp(3, 2));
    copy_and_wait(small, "image/bmp");
    const auto png = torvi::clipimg::read_clipboard_image();
    ASSERT_TRUE(png);
    QImage back;
    ASSERT_TRUE(back.loadFromData(png->data(), static_cast<int>(png->size()), "PNG"));
    EXPECT_EQ(back.size(), QSize(3, 2));
    EXPECT_EQ(back.pixelColor(2, 1), QColor(0x30, 0x20, 0x10));

    // A header that claims 10,000 × 10,000 pixels is refused before decoding.
    const auto huge = home.root() / "h.bmp";
    torvi::test::write_file(huge, bmp(3, 2, std::pair{10'000, 10'000}));
    copy_and_wait(huge, "image/bmp");
    EXPECT_FALSE(torvi::clipimg::read_clipboard_image());

    // An owner that answers "image/png" with a text sends no image.
    const auto text = home.root() / "t.txt";
    torvi::test::write_file(text, "marca 2");
    copy_and_wait(text, "image/png");
    EXPECT_FALSE(torvi::clipimg::read_clipboard_image());
}
