// Images from the phone on the X clipboard and screenshots of the X screen.
#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "features/phonefiles/arrivals.hpp"
#include "features/phonefiles/received.hpp"
#include "support/fake_bus.hpp"
#include "support/qt_spin.hpp"
#include "support/temp_home.hpp"
#include "support/x11.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using torvi::test::read_file;
using torvi::test::write_file;

namespace {

using torvi::test::spin_until;

// The bytes another program reads from the clipboard while this one serves it.
std::string x_read(const std::string& target, const fs::path& into) {
    auto done = std::async(std::launch::async, [target, into] {
        return std::system(("xclip -selection clipboard -o -t '" + target + "' > '" + into.string() + "' 2>/dev/null").c_str());
    });
    spin_until([&] { return done.wait_for(0s) == std::future_status::ready; });
    EXPECT_EQ(done.get(), 0);
    return read_file(into);
}

std::string encoded(const QImage& img, const char* format) {
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&b, format)) << format;
    return bytes.toStdString();
}

std::uint32_t crc32(const std::string& s) {
    std::uint32_t c = 0xFFFFFFFF;
    for (const unsigned char ch : s) {
        c ^= ch;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG whose header claims another size.
std::string png_claiming(std::string png, std::uint32_t w, std::uint32_t h) {
    auto be = [](std::uint32_t v) {
        return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
    };
    png.replace(16, 8, be(w) + be(h));
    png.replace(29, 4, be(crc32(png.substr(12, 17))));
    return png;
}

class PhoneFilesX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!torvi::test::x11_unavailable.empty()) GTEST_SKIP() << torvi::test::x11_unavailable;
        if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "xclip (package xclip) is missing";
        torvi::i18n::init_language("pt");
        torvi::appstate::detail::reset();
    }
    torvi::test::TempHome home;
};

TEST_F(PhoneFilesX11, ImagesLandOnTheClipboardAsPng) {
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(QColor(200, 40, 10));
    std::vector<const char*> formats = {"PNG", "JPEG"};
    if (QImageWriter::supportedImageFormats().contains("webp")) {
        formats.push_back("WEBP");
    } else {
        ADD_FAILURE() << "no WebP support (package qt6-image-formats-plugins)";
    }
    auto clip = torvi::platform::system_clipboard();
    for (const char* format : formats) {
        const std::string bytes = encoded(img, format);
        const fs::path file = home.root() / (std::string("imagem.") + format);
        write_file(file, bytes);
        torvi::received::image_to_clipboard(*clip, file);
        EXPECT_FALSE(fs::exists(file)) << format;
        const std::string got = x_read("image/png", home.root() / "read.png");
        if (std::string(format) == "PNG") {
            EXPECT_EQ(got, bytes) << "a PNG goes unchanged";
        }
        const QImage back = QImage::fromData(reinterpret_cast<const uchar*>(got.data()), static_cast<int>(got.size()), "PNG");
        ASSERT_FALSE(back.isNull()) << format;
        EXPECT_EQ(back.size(), img.size()) << format;
        const QColor c = back.pixelColor(20, 15);
        EXPECT_NEAR(c.red(), 200, 8) << format;
        EXPECT_NEAR(c.green(), 40, 8) << format;
        EXPECT_EQ(torvi::appstate::activity_copy().front().kind, torvi::appstate::kind::file) << format;
    }
}

TEST_F(PhoneFilesX11, HugeOrBrokenImagesAreRefused) {
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::blue);
    const std::string cases[] = {png_claiming(encoded(img, "PNG"), 10'000, 7'000), std::string(5000, '\x5a')};
    for (const auto& bytes : cases) {
        const fs::path file = home.root() / "imagem.png";
        write_file(file, bytes);
        torvi::received::image_to_clipboard(*torvi::platform::system_clipboard(), file);
        EXPECT_FALSE(fs::exists(file));
        const auto line = torvi::appstate::activity_copy().front();
        EXPECT_EQ(line.text, "Imagem do celular não copiada: formato de imagem não reconhecido");
        EXPECT_EQ(line.kind, torvi::appstate::kind::failure);
    }
}

// Four coloured quarters over the whole screen.
class Pattern : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int w = width() / 2, h = height() / 2;
        p.fillRect(0, 0, w, h, QColor(255, 0, 0));
        p.fillRect(w, 0, width() - w, h, QColor(0, 255, 0));
        p.fillRect(0, h, w, height() - h, QColor(0, 0, 255));
        p.fillRect(w, h, width() - w, height() - h, QColor(255, 255, 255));
    }
};

TEST_F(PhoneFilesX11, ScreenshotIsQueuedForTheGallery) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Pattern window;
    window.setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(screen);
    window.show();
    ASSERT_TRUE(spin_until([&] { return window.isExposed(); }));
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    auto link = std::make_shared<torvi::link::LinkState>();
    const torvi::phonefiles::Context ctx{link, home.root() / "tmp"};
    ASSERT_TRUE(torvi::phonefiles::handle(ctx, torvi::link::feature::ScreenshotRequest{}));
    // The picture is taken on a thread of its own, through this GUI thread;
    // grabbing and encoding a whole screen may take long on a loaded machine.
    const auto failed = [] {
        const auto lines = torvi::appstate::activity_copy();
        return !lines.empty() && lines.front().kind == torvi::appstate::kind::failure;
    };
    ASSERT_TRUE(spin_until(
        [&] {
            std::lock_guard lk(link->mu);
            return !link->send_queue.empty() || failed();
        },
        std::chrono::seconds(60)));
    ASSERT_FALSE(failed()) << torvi::appstate::activity_copy().front().text;
    std::lock_guard lk(link->mu);
    ASSERT_EQ(link->send_queue.size(), 1u);
    const auto& entry = link->send_queue.front();
    EXPECT_TRUE(entry.name.starts_with("Print PC ") && entry.name.ends_with("Z.png")) << entry.name;
    EXPECT_EQ(entry.path, home.root() / "tmp" / entry.name);
    EXPECT_TRUE(entry.delete_after);
    EXPECT_EQ(entry.file_class, 2);
    const QImage shot(QString::fromStdString(entry.path.string()));
    ASSERT_EQ(shot.size(), screen.size());
    const int w = shot.width(), h = shot.height();
    EXPECT_EQ(shot.pixelColor(w / 4, h / 4), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(3 * w / 4, h / 4), QColor(0, 255, 0));
    EXPECT_EQ(shot.pixelColor(w / 4, 3 * h / 4), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(3 * w / 4, 3 * h / 4), QColor(255, 255, 255));
}

}  // namespace
