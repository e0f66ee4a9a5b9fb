// The v4l2 camera's pieces that need no device: the picture conversion, the
// format it asks for, the device match, the /proc scan, the module state and
// the install command; and the real device where one exists.
#include "platform/camera.hpp"
#include "platform/linux/camera_v4l2.hpp"

#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace platform = torvi::platform;
namespace v4l2 = torvi::platform::v4l2;
namespace test = torvi::test;

namespace {

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::vector<std::uint8_t> p(std::size_t{w} * h * 3);
    for (std::size_t i = 0; i < p.size(); i += 3) {
        p[i] = b;
        p[i + 1] = g;
        p[i + 2] = r;
    }
    return p;
}

}  // namespace

// BT.601 limited range: the studio values of the primaries.
TEST(CameraConversion, ColoursGiveTheirLimitedRangeSamples) {
    struct Case {
        const char* name;
        std::uint8_t b, g, r;
        int y, u, v;
    } cases[] = {
        {"black", 0, 0, 0, 16, 128, 128},    {"white", 255, 255, 255, 235, 128, 128},
        {"red", 0, 0, 255, 82, 90, 240},     {"green", 0, 255, 0, 145, 54, 34},
        {"blue", 255, 0, 0, 41, 240, 110},   {"grey", 128, 128, 128, 126, 128, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bgr = solid(4, 2, c.b, c.g, c.r);
        std::vector<std::uint8_t> out(platform::i420_size(4, 2), 0xAB);
        ASSERT_EQ(out.size(), 12u);
        platform::bgr_to_i420(bgr, 4, 2, out);
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(out[i], c.y, 1);
        for (int i = 8; i < 12; i += 1) EXPECT_NEAR(out[i], i < 10 ? c.u : c.v, 1);
    }
}

// Chroma is the mean of its 2 × 2 block; odd sizes repeat the last row and column.
TEST(CameraConversion, ChromaAveragesItsBlockAndOddSizesStayInside) {
    // Left block red and blue in one column each, right block all white.
    auto bgr = solid(4, 2, 255, 255, 255);
    for (int y = 0; y < 2; ++y) {
        std::uint8_t* row = bgr.data() + y * 12;
        row[0] = 0, row[1] = 0, row[2] = 255;  // red
        row[3] = 255, row[4] = 0, row[5] = 0;  // blue
    }
    std::vector<std::uint8_t> out(12);
    platform::bgr_to_i420(bgr, 4, 2, out);
    EXPECT_NEAR(out[8], (90 + 240) / 2, 1);
    EXPECT_NEAR(out[10], (240 + 110) / 2, 1);
    EXPECT_EQ(out[9], 128);
    EXPECT_EQ(out[11], 128);

    const auto odd = solid(3, 3, 0, 0, 255);
    EXPECT_EQ(platform::i420_size(3, 3), 9u + 2 * 4);
    std::vector<std::uint8_t> o(platform::i420_size(3, 3) + 1, 0xEE);
    platform::bgr_to_i420(odd, 3, 3, o);
    for (std::size_t i = 9; i < 13; ++i) EXPECT_NEAR(o[i], 90, 1);
    EXPECT_EQ(o.back(), 0xEE) << "nothing written past the picture";

    std::vector<std::uint8_t> small(5, 0xEE);
    platform::bgr_to_i420(odd, 3, 3, small);  // too small: left alone
    EXPECT_EQ(small, std::vector<std::uint8_t>(5, 0xEE));
}

// Random pictures of many sizes against the formulas written out here: the
// rows' tails, odd sizes and the repeated last row and column are where a
// vector path and the formulas can part.
TEST(CameraConversion, RandomPicturesMatchTheFormulas) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{15, 2}, {16, 2}, {17, 3}, {31, 1}, {32, 4},
                                                             {33, 5}, {48, 2}, {50, 3}, {1921, 3}};
    std::uint32_t seed = 1;
    for (const auto& [w, h] : sizes) {
        std::vector<std::uint8_t> bgr(static_cast<std::size_t>(w) * h * 3);
        for (auto& b : bgr) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        std::vector<std::uint8_t> out(platform::i420_size(w, h) + 1, 0xEE);
        platform::bgr_to_i420(bgr, w, h, out);
        const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
        auto at = [&](std::size_t x, std::size_t y, int c) { return int{bgr[(y * w + x) * 3 + static_cast<std::size_t>(c)]}; };
        int bad_y = 0, bad_u = 0, bad_v = 0;
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                bad_y += out[y * w + x] != ((66 * at(x, y, 2) + 129 * at(x, y, 1) + 25 * at(x, y, 0) + 128) >> 8) + 16;
        for (std::size_t cy = 0; cy < ch; ++cy)
            for (std::size_t cx = 0; cx < cw; ++cx) {
                const std::size_t x0 = 2 * cx, x1 = std::min<std::size_t>(2 * cx + 1, w - 1);
                const std::size_t y0 = 2 * cy, y1 = std::min<std::size_t>(2 * cy + 1, h - 1);
                auto sum = [&](int c) { return at(x0, y0, c) + at(x1, y0, c) + at(x0, y1, c) + at(x1, y1, c); };
                const int b = sum(0), g = sum(1), r = sum(2);
                bad_u += out[w * h + cy * cw + cx] != ((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128;
                bad_v += out[w * h + cw * ch + cy * cw + cx] != ((112 * r - 94 * g - 18 * b + 512) >> 10) + 128;
            }
        EXPECT_EQ(bad_y, 0) << w << " x " << h;
        EXPECT_EQ(bad_u, 0) << w << " x " << h;
        EXPECT_EQ(bad_v, 0) << w << " x " << h;
        EXPECT_EQ(out.back(), 0xEE) << w << " x " << h;
    }
}

TEST(CameraFormat, AsksForI420AtTheSizeAndChecksTheAnswer) {
    const v4l2_format asked = v4l2::output_format(1280, 720);
    EXPECT_EQ(asked.type, V4L2_BUF_TYPE_VIDEO_OUTPUT);
    EXPECT_EQ(asked.fmt.pix.pixelformat, V4L2_PIX_FMT_YUV420);
    EXPECT_EQ(asked.fmt.pix.bytesperline, 1280u);
    EXPECT_EQ(asked.fmt.pix.sizeimage, 1280u * 720 * 3 / 2);
    EXPECT_EQ(asked.fmt.pix.colorspace, V4L2_COLORSPACE_SMPTE170M);
    EXPECT_EQ(asked.fmt.pix.quantization, V4L2_QUANTIZATION_LIM_RANGE);

    struct Case {
        const char* name;
        void (*change)(v4l2_format&);
        bool ok;
    } cases[] = {
        {"as asked", [](v4l2_format&) {}, true},
        {"colour space changed", [](v4l2_format& f) { f.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB; }, true},
        {"no line length", [](v4l2_format& f) { f.fmt.pix.bytesperline = 0; }, true},
        {"larger buffer", [](v4l2_format& f) { f.fmt.pix.sizeimage += 4096; }, true},
        {"other width", [](v4l2_format& f) { f.fmt.pix.width = 1920; }, false},
        {"other height", [](v4l2_format& f) { f.fmt.pix.height = 1080; }, false},
        {"other layout", [](v4l2_format& f) { f.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV; }, false},
        {"padded rows", [](v4l2_format& f) { f.fmt.pix.bytesperline = 1344; }, false},
        {"short buffer", [](v4l2_format& f) { f.fmt.pix.sizeimage -= 1; }, false},
        {"capture type", [](v4l2_format& f) { f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE; }, false},
    };
    for (const auto& c : cases) {
        v4l2_format got = asked;
        c.change(got);
        EXPECT_EQ(v4l2::format_accepted(asked, got), c.ok) << c.name;
    }
}

TEST(CameraDevice, MatchesTheLabelledLoopbackDevice) {
    auto cap = [](const char* card, std::uint32_t caps, bool device_caps) {
        v4l2_capability c{};
        std::strncpy(reinterpret_cast<char*>(c.card), card, sizeof c.card);
        c.capabilities = device_caps ? (V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_CAPTURE) : caps;
        c.device_caps = device_caps ? caps : 0;
        return c;
    };
    EXPECT_TRUE(v4l2::is_camera_card(cap("Torvi Camera", V4L2_CAP_VIDEO_OUTPUT, true)));
    EXPECT_TRUE(v4l2::is_camera_card(cap("Torvi Camera", V4L2_CAP_VIDEO_CAPTURE, true)));  // a writer is running
    EXPECT_TRUE(v4l2::is_camera_card(cap("Torvi Camera", V4L2_CAP_VIDEO_OUTPUT, false)));
    EXPECT_FALSE(v4l2::is_camera_card(cap("Torvi Camera 2", V4L2_CAP_VIDEO_OUTPUT, true)));
    EXPECT_FALSE(v4l2::is_camera_card(cap("Dummy video device", V4L2_CAP_VIDEO_OUTPUT, true)));
    EXPECT_FALSE(v4l2::is_camera_card(cap("Torvi Camera", V4L2_CAP_META_CAPTURE, true)));
    // A label that fills the field without its terminator is still read within it.
    v4l2_capability full = cap("", V4L2_CAP_VIDEO_OUTPUT, true);
    std::memset(full.card, 'x', sizeof full.card);
    EXPECT_FALSE(v4l2::is_camera_card(full));

    test::TempHome home;
    fs::create_directories(home.root() / "dev");
    std::ofstream(home.root() / "dev" / "video0") << "not a device";
    EXPECT_FALSE(platform::find_camera_device(home.root() / "dev"));
    EXPECT_FALSE(platform::find_camera_device(home.root() / "no such folder"));
}

// Who holds the device open, read from a /proc-like tree.
TEST(CameraInUse, OtherProcessesHoldingTheDevice) {
    test::TempHome home;
    const fs::path proc = home.root() / "proc";
    auto fd = [&](const std::string& pid, const std::string& n, const std::string& target) {
        fs::create_directories(proc / pid / "fd");
        fs::create_symlink(target, proc / pid / "fd" / n);
    };
    fd("100", "0", "/dev/null");
    fd("100", "7", "/dev/video3");  // ourselves, the writer
    fd("200", "0", "/dev/null");
    fd("200", "1", "socket:[1234]");
    fs::create_directories(proc / "300");  // fd folder not readable or gone
    fd("self", "4", "/dev/video5");
    fd("net", "4", "/dev/video5");  // not a process folder

    struct Case {
        const char* device;
        int own;
        bool held;
    } cases[] = {
        {"/dev/video3", 100, false},  // only we have it
        {"/dev/video3", 999, true},
        {"/dev/video5", 100, false},  // only in non-process folders
        {"/dev/video30", 999, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::device_held_by_others(proc, c.device, c.own), c.held) << c.device << " own " << c.own;

    fd("4242", "12", "/dev/video3");
    EXPECT_TRUE(platform::device_held_by_others(proc, "/dev/video3", 100));
    EXPECT_FALSE(platform::device_held_by_others(home.root() / "none", "/dev/video3", 100));
}

TEST(CameraModule, StateFromSysAndModulesDep) {
    test::TempHome home;
    const fs::path root = home.root();
    const std::string rel = "6.1.0-test";
    fs::create_directories(root / "lib/modules" / rel);
    auto dep = [&](const std::string& text) { test::write_file(root / "lib/modules" / rel / "modules.dep", text); };

    EXPECT_FALSE(platform::loopback_module_state(root, rel).installed);
    dep("kernel/drivers/media/v4l2-core/videodev.ko.xz: kernel/drivers/media/mc/mc.ko.xz\n"
        "updates/dkms/v4l2loopback_extra.ko: \n");
    EXPECT_FALSE(platform::loopback_module_state(root, rel).installed);
    dep("kernel/drivers/media/mc/mc.ko.xz:\nupdates/dkms/v4l2loopback.ko.xz: kernel/drivers/media/v4l2-core/videodev.ko.xz\n");
    auto m = platform::loopback_module_state(root, rel);
    EXPECT_TRUE(m.installed);
    EXPECT_FALSE(m.loaded);
    EXPECT_FALSE(platform::loopback_module_state(root, "6.1.0-other").installed);

    fs::create_directories(root / "sys/module/v4l2loopback");
    m = platform::loopback_module_state(root, "6.1.0-other");
    EXPECT_TRUE(m.loaded);
    EXPECT_TRUE(m.installed);
}

namespace {

// A fake pkexec first on PATH that writes its arguments, one a line.
struct FakePkexec {
    test::TempHome home;
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    fs::path log = home.root() / "argv";
    explicit FakePkexec(int exit_code) {
        fs::create_directories(home.root() / "bin");
        const fs::path prog = home.root() / "bin" / "pkexec";
        test::write_file(prog, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log.string() +
                                   "'\nexit " + std::to_string(exit_code) + "\n");
        fs::permissions(prog, fs::perms::owner_all);
        setenv("PATH", ((home.root() / "bin").string() + ":" + old_path).c_str(), 1);
    }
    ~FakePkexec() { setenv("PATH", old_path.c_str(), 1); }
    fs::path root() const { return home.root() / "root"; }
    void module_installed() {
        const fs::path d = root() / "lib/modules" / platform::kernel_release();
        fs::create_directories(d);
        test::write_file(d / "modules.dep", "updates/dkms/v4l2loopback.ko: \n");
    }
};

}  // namespace

TEST(CameraInstall, LoadsTheModuleThroughPkexecWithAnArgumentList) {
    ASSERT_FALSE(platform::kernel_release().empty());
    FakePkexec fake(0);
    fake.module_installed();
    const auto r = platform::install_camera(fake.root(), fake.home.root() / "dev");
    EXPECT_EQ(r.outcome, platform::InstallOutcome::Loaded) << r.detail;
    // The label with its space is one argument, never split by a shell.
    EXPECT_EQ(test::read_file(fake.log),
              "/usr/sbin/modprobe\nv4l2loopback\nexclusive_caps=1\ncard_label=Torvi Camera\n");
}

TEST(CameraInstall, OutcomesWithoutARun) {
    {
        FakePkexec refused(126);
        refused.module_installed();
        const auto r = platform::install_camera(refused.root(), refused.home.root() / "dev");
        EXPECT_EQ(r.outcome, platform::InstallOutcome::Failed);
        EXPECT_EQ(r.detail, "pkexec: 126");
    }
    {
        FakePkexec missing(0);
        EXPECT_EQ(platform::install_camera(missing.root(), missing.home.root() / "dev").outcome,
                  platform::InstallOutcome::PackageMissing);
        EXPECT_FALSE(fs::exists(missing.log)) << "nothing is run without the package";
    }
    {
        FakePkexec loaded(0);
        fs::create_directories(loaded.root() / "sys/module/v4l2loopback");
        EXPECT_EQ(platform::install_camera(loaded.root(), loaded.home.root() / "dev").outcome,
                  platform::InstallOutcome::LoadedWithoutCamera);
        EXPECT_FALSE(fs::exists(loaded.log));
    }
}

// Needs the loopback device: install v4l2loopback-dkms, then the install action.
TEST(CameraDeviceReal, PicturesReachAReader) {
    const auto dev = platform::find_camera_device();
    if (!dev) GTEST_SKIP() << "no v4l2loopback device labelled \"Torvi Camera\" on this machine (kernel modules cannot be loaded here)";
    auto cam = platform::open_camera();
    ASSERT_EQ(cam->registered(), 1);
    ASSERT_TRUE(cam->create(640, 480));
    EXPECT_FALSE(cam->in_use());
    std::vector<std::uint8_t> red(platform::i420_size(640, 480));
    platform::bgr_to_i420(solid(640, 480, 0, 0, 255), 640, 480, red);
    cam->send_i420(red);
    // A reader in another process sees the picture and makes the camera "in use".
    const std::string cmd = "ffmpeg -v error -f v4l2 -i " + dev->string() +
                            " -frames:v 1 -f rawvideo -pix_fmt yuv420p - 2>/dev/null | head -c 1 | od -An -tu1";
    std::FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    bool seen_in_use = false;
    for (int i = 0; i < 100 && !seen_in_use; ++i) {
        cam->send_i420(red);
        seen_in_use = cam->in_use();
        usleep(20000);
    }
    for (int i = 0; i < 20; ++i) cam->send_i420(red), usleep(20000);
    char buf[64] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    EXPECT_TRUE(seen_in_use);
    ASSERT_GT(n, 0u);
    EXPECT_NEAR(std::atoi(buf), 82, 2);
    cam->remove();
}
