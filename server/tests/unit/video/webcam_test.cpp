// The webcam worker against a fake camera, on a made-up clock: pictures,
// feedback, statistics, the idle picture, resizing and recording.
#include "video/webcam.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "support/h264_stream.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>

namespace fs = std::filesystem;
namespace webcam = torvi::webcam;
namespace video = torvi::video;
namespace protocol = torvi::protocol;
namespace platform = torvi::platform;
namespace test = torvi::test;
namespace i18n = torvi::i18n;
using namespace std::chrono_literals;
using webcam::Clock;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct FakeCamera : platform::VirtualCamera {
    std::uint8_t reg = 1;
    bool used = false;
    bool exists = false;
    std::uint32_t w = 0, h = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> creates;
    std::vector<Bytes> sent;

    std::uint8_t registered() override { return reg; }
    bool create(std::uint32_t width, std::uint32_t height) override {
        creates.emplace_back(width, height);
        exists = true;
        w = width;
        h = height;
        return true;
    }
    void remove() override { exists = false; }
    void send_i420(std::span<const std::uint8_t> i420) override {
        EXPECT_TRUE(exists);
        EXPECT_EQ(i420.size(), platform::i420_size(w, h));
        sent.emplace_back(i420.begin(), i420.end());
    }
    bool in_use() override {
        ++scans;
        return used;
    }
    // With `events`, it reports opens and closes as the device's watch does.
    bool events = false;
    std::function<void()> changed;
    int scans = 0;
    void on_use_change(std::function<void()> c) override { changed = std::move(c); }
    bool use_change_events() const override { return events; }
};

const platform::SockAddr phone = platform::SockAddr::loopback(40000);

struct Rig {
    std::shared_ptr<FakeCamera> cam = std::make_shared<FakeCamera>();
    std::shared_ptr<webcam::WebcamStatus> status = std::make_shared<webcam::WebcamStatus>();
    std::vector<std::pair<Clock::duration, Bytes>> out;  // time since start, datagram
    Clock::time_point t0 = Clock::now(), now = t0;
    std::shared_ptr<std::promise<void>> installed = std::make_shared<std::promise<void>>();
    std::unique_ptr<webcam::WebcamWorker> w;

    int wakes = 0;

    explicit Rig(std::uint8_t registered = 1, bool events = false) {
        cam->reg = registered;
        cam->events = events;
        webcam::WebcamWorker::Options o;
        o.dll = {registered, cam};
        o.status = status;
        o.send = [this](protocol::ByteView d, const platform::SockAddr& to) {
            EXPECT_EQ(to, phone);
            out.emplace_back(now - t0, Bytes(d.begin(), d.end()));
        };
        o.install = [p = installed](const torvi::answer::Reply&) { p->set_value(); };
        o.wake = [this] { ++wakes; };
        w = std::make_unique<webcam::WebcamWorker>(std::move(o), t0);
    }
    void cmd(webcam::WebcamCommand c) {
        w->handle(c, now);
        w->tick(now);
    }
    void streaming_phone(protocol::CamCfg cfg = {true, 1280, 720, 30, false, 0}) {
        cmd(webcam::msg::PeerAddress{phone});
        cmd(webcam::msg::Config{cfg});
    }
    // Ticks every 10 ms up to `until` after the start.
    void run_to(Clock::duration until) {
        while (now - t0 < until) {
            now += 10ms;
            w->tick(now);
        }
    }
    // Ticks only when the worker asks to be woken, as its thread does.
    void sleep_to(Clock::duration until) {
        while (now - t0 < until) {
            const auto wake = w->next_wake(now);
            if (!wake || *wake - t0 > until) break;
            now = std::max(*wake, now + 1ms);
            w->tick(now);
        }
        now = t0 + until;
    }
    // A program opens or closes the device.
    void program(bool open) {
        cam->used = open;
        cam->changed();
    }
    bool in_use() {
        std::lock_guard lock(status->mu);
        return status->in_use;
    }
    void frame(const std::vector<Bytes>& datagrams) {
        for (const auto& d : datagrams) cmd(webcam::msg::Datagram{d});
    }
    std::vector<std::pair<Clock::duration, Bytes>> of_kind(std::uint8_t kind) const {
        std::vector<std::pair<Clock::duration, Bytes>> r;
        for (const auto& o : out)
            if (o.second.size() > 3 && o.second[3] == kind) r.push_back(o);
        return r;
    }
    std::string text() {
        std::lock_guard lock(status->mu);
        return status->text;
    }
};

struct Encoded {
    std::vector<test::EncodedFrame> frames;
    std::vector<std::vector<Bytes>> datagrams;
    Encoded(int w, int h, int count, std::vector<int> keys) {
        frames = test::encode_stream(w, h, count, keys);
        for (std::size_t t = 0; t < frames.size(); ++t)
            datagrams.push_back(test::fragment(static_cast<std::uint32_t>(t), frames[t].au, frames[t].key));
    }
};

// The device's picture a source picture should give: composed in B, G, R,
// then in the device's I420.
Bytes reference_i420(const video::Picture& pic, std::uint32_t cw, std::uint32_t ch, int rotation, bool mirror) {
    video::CameraPicture c{cw, ch, Bytes(std::size_t{cw} * ch * 3)};
    video::compose_camera_picture(pic, rotation, mirror, c);
    Bytes i420(platform::i420_size(cw, ch));
    platform::bgr_to_i420(c.bgr, cw, ch, i420);
    return i420;
}

Bytes expected_picture(const std::vector<std::uint8_t>& i420, int w, int h, int rotation, bool mirror) {
    const std::uint8_t* y = i420.data();
    const std::uint8_t* u = y + w * h;
    const std::uint8_t* v = u + (w / 2) * (h / 2);
    return reference_i420({w, h, y, u, v, w, w / 2}, 1280, 720, rotation, mirror);
}

// The three planes of a 1280 × 720 picture as one plane 1280 wide.
double picture_psnr(const Bytes& a, const Bytes& b) { return test::psnr(a.data(), 1280, b.data(), 1280, 1280, 1080); }

Bytes idle_i420(std::uint32_t w, std::uint32_t h) {
    const auto idle = video::build_idle_picture(w, h, video::logo());
    Bytes i420(platform::i420_size(w, h));
    platform::bgr_to_i420(idle.bgr, w, h, i420);
    return i420;
}

}  // namespace

TEST(WebcamWorker, DebugFormOfTheConfig) {
    EXPECT_EQ(webcam::fmt_cam_cfg({}),
              "CamCfg { enabled: false, width: 1280, height: 720, fps: 30, mirror: false, rotation: 0 }");
}

// The phone's stream reaches the camera composed at its size, turned and mirrored as asked.
TEST(WebcamWorker, PicturesFollowTheStreamWithOrientation) {
    const Encoded s(320, 240, 4, {});
    ASSERT_EQ(s.frames.size(), 4u);
    struct Case {
        int rotation;
        bool mirror;
    } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " mirror " << c.mirror);
        Rig rig;
        rig.cam->used = true;
        rig.streaming_phone({true, 1280, 720, 30, c.mirror, static_cast<std::uint8_t>(c.rotation)});
        for (const auto& f : s.datagrams) rig.frame(f);
        // The first picture sent is the idle one, which makes the device visible.
        ASSERT_EQ(rig.cam->sent.size(), 1u + s.frames.size());
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            const Bytes& got = rig.cam->sent[1 + i];
            const auto want = expected_picture(s.frames[i].i420, 320, 240, c.rotation, c.mirror);
            EXPECT_GT(picture_psnr(got, want), 30.0) << "frame " << i;
            // Another orientation must not pass for this one.
            const auto other = expected_picture(s.frames[i].i420, 320, 240, (c.rotation + 1) % 4, !c.mirror);
            EXPECT_LT(picture_psnr(got, other), 25.0) << "frame " << i;
        }
    }
}

// What the device gets is the phone's decoded picture composed in one pass:
// within 1 of each sample of the picture composed in B, G, R and converted,
// for every orientation, scaled or at the camera's own size (the test
// picture's colours are all inside what B, G, R can hold).
TEST(WebcamWorker, TheDeviceGetsTheDecodedPictureComposed) {
    constexpr int w = 96, h = 64;
    std::vector<std::uint8_t> src(platform::i420_size(w, h));
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) src[static_cast<std::size_t>(r) * w + x] = static_cast<std::uint8_t>(70 + (3 * x + 2 * r) % 100);
    for (int r = 0; r < h / 2; ++r)
        for (int x = 0; x < w / 2; ++x) {
            src[w * h + static_cast<std::size_t>(r) * (w / 2) + x] = static_cast<std::uint8_t>(108 + x);
            src[w * h + (w / 2) * (h / 2) + static_cast<std::size_t>(r) * (w / 2) + x] = static_cast<std::uint8_t>(146 - r);
        }
    test::H264Encoder enc(w, h);
    ASSERT_TRUE(enc);
    const auto frame = enc.encode_i420(src, 0, true);
    auto dec = video::create_decoder();
    ASSERT_TRUE(dec);
    const auto decoded = dec->decode(frame.au);
    ASSERT_TRUE(decoded && decoded->has_value());
    const video::Picture pic = **decoded;
    const auto datagrams = test::fragment(0, frame.au, true);
    struct Case {
        std::uint16_t cw, ch;
    } sizes[] = {{1280, 720}, {96, 64}, {64, 96}, {95, 63}};
    for (const auto& size : sizes)
        for (int rotation = 0; rotation < 4; ++rotation)
            for (const bool mirror : {false, true}) {
                SCOPED_TRACE(testing::Message() << size.cw << "x" << size.ch << " rotation " << rotation << " mirror " << mirror);
                Rig rig;
                rig.streaming_phone({true, size.cw, size.ch, 30, mirror, static_cast<std::uint8_t>(rotation)});
                rig.run_to(300ms);  // the camera, unused, takes the configured size
                ASSERT_EQ(rig.cam->w, size.cw);
                const std::size_t before = rig.cam->sent.size();
                rig.frame(datagrams);
                ASSERT_EQ(rig.cam->sent.size(), before + 1);
                const Bytes want = reference_i420(pic, size.cw, size.ch, rotation, mirror);
                const Bytes& got = rig.cam->sent.back();
                ASSERT_EQ(got.size(), want.size());
                int worst = 0;
                for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
                EXPECT_LE(worst, 1);
            }
}

// Feedback every 500 ms; the key-frame counter moves after a loss, at most
// every 500 ms, and only while the webcam is active.
TEST(WebcamWorker, FeedbackAndKeyFrameRequests) {
    const Encoded s(160, 120, 12, {6});
    ASSERT_EQ(s.frames.size(), 12u);
    Rig rig;
    rig.cam->used = true;
    rig.streaming_phone();
    rig.run_to(300ms);  // the first check sees the program
    for (int i = 0; i < 4; ++i) rig.frame(s.datagrams[i]);
    rig.run_to(1200ms);
    const auto before = rig.of_kind(0x12);
    ASSERT_FALSE(before.empty());
    const std::uint8_t settled = before.back().second[10];
    // Frame 4 is lost: 5 cannot be decoded and a key frame is asked for until 6 arrives.
    rig.frame(s.datagrams[5]);
    rig.run_to(2600ms);
    rig.frame(s.datagrams[6]);
    for (int i = 7; i < 12; ++i) rig.frame(s.datagrams[i]);
    rig.run_to(4000ms);

    const auto fb = rig.of_kind(0x12);
    ASSERT_GE(fb.size(), 7u);
    Clock::duration last_change = -1s;
    std::uint8_t counter = fb.front().second[10];
    int changes_after_loss = 0;
    for (std::size_t i = 0; i < fb.size(); ++i) {
        const auto& [t, b] = fb[i];
        ASSERT_EQ(b.size(), 12u);
        EXPECT_EQ(b[4], 1);                                // active
        EXPECT_EQ(b[5] | b[6] << 8, 1280);
        EXPECT_EQ(b[7] | b[8] << 8, 720);
        EXPECT_EQ(b[9], 30);
        EXPECT_EQ(b[11], 1);
        if (i > 0 && b[10] == counter) {
            EXPECT_GE(t - fb[i - 1].first, 500ms) << "unprompted feedback at " << t.count();
        }
        if (b[10] != counter) {
            EXPECT_GE(t - last_change, 500ms);
            last_change = t;
            counter = b[10];
            if (t > 1200ms) ++changes_after_loss;
        }
    }
    EXPECT_GE(changes_after_loss, 2) << "requests repeat every 500 ms until the key frame";
    EXPECT_NE(counter, settled);
    // Once the key frame came, the counter rests.
    for (const auto& [t, b] : fb) {
        if (t > 3200ms) {
            EXPECT_EQ(b[10], counter);
        }
    }
}

// Statistics each second while a program uses the camera; none once it has
// been closed for 3 s, nor without a phone.
TEST(WebcamWorker, StatisticsOnlyWhileActive) {
    Rig rig;
    rig.cam->used = true;
    rig.streaming_phone();
    rig.run_to(4050ms);
    const auto while_used = rig.of_kind(0x14);
    ASSERT_EQ(while_used.size(), 4u);
    for (std::size_t i = 1; i < while_used.size(); ++i) EXPECT_EQ(while_used[i].first - while_used[i - 1].first, 1s);
    EXPECT_EQ(while_used[0].second.size(), protocol::video_stats_size);

    rig.cam->used = false;
    rig.run_to(12s);
    const auto after = rig.of_kind(0x14);
    for (const auto& [t, b] : after) {
        EXPECT_LT(t, 4250ms + 3s);
    }
    const auto fb = rig.of_kind(0x12);
    EXPECT_EQ(fb.back().second[4], 0) << "the feedback says inactive";

    Rig no_phone;
    no_phone.cam->used = true;
    no_phone.cmd(webcam::msg::Config{{true, 1280, 720, 30, false, 0}});
    no_phone.run_to(5s);
    EXPECT_TRUE(no_phone.out.empty());
}

// The idle picture from 500 ms after the last picture, then every 200 ms.
TEST(WebcamWorker, IdlePictureWhileNoVideoArrives) {
    const Encoded s(160, 120, 2, {});
    Rig rig;
    rig.cam->used = true;
    rig.streaming_phone();
    rig.run_to(300ms);
    for (const auto& f : s.datagrams) rig.frame(f);
    const std::size_t after_stream = rig.cam->sent.size();
    const auto last_picture = rig.now - rig.t0;
    const auto idle = idle_i420(1280, 720);

    std::vector<Clock::duration> idle_times;
    while (rig.now - rig.t0 < last_picture + 1500ms) {
        rig.now += 10ms;
        const std::size_t n = rig.cam->sent.size();
        rig.w->tick(rig.now);
        if (rig.cam->sent.size() > n) {
            EXPECT_EQ(rig.cam->sent.back(), idle);
            idle_times.push_back(rig.now - rig.t0);
        }
    }
    ASSERT_EQ(rig.cam->sent.size(), after_stream + idle_times.size());
    ASSERT_GE(idle_times.size(), 4u);
    EXPECT_GT(idle_times[0] - last_picture, 500ms);
    EXPECT_LE(idle_times[0] - last_picture, 520ms);
    for (std::size_t i = 1; i < idle_times.size(); ++i) {
        EXPECT_GT(idle_times[i] - idle_times[i - 1], 200ms);
        EXPECT_LE(idle_times[i] - idle_times[i - 1], 220ms);
    }
}

// With the device's open and close events, the costly scan of every process
// runs only after such an event, however long a phone is known.
TEST(WebcamWorker, InUseComesFromTheDevicesEventsWithAScanOnlyAfterOne) {
    Rig rig(1, true);
    ASSERT_TRUE(rig.cam->changed);
    rig.run_to(300ms);
    EXPECT_EQ(rig.cam->scans, 1) << "the first check looks once";
    rig.streaming_phone();
    rig.run_to(5s);
    EXPECT_EQ(rig.cam->scans, 1) << "nobody opened the device";
    EXPECT_FALSE(rig.in_use());

    rig.program(true);
    EXPECT_EQ(rig.wakes, 1);
    rig.run_to(5300ms);
    EXPECT_EQ(rig.cam->scans, 2);
    EXPECT_TRUE(rig.in_use());
    rig.run_to(8s);
    EXPECT_EQ(rig.cam->scans, 2);
    EXPECT_TRUE(rig.in_use()) << "still open: no event, the answer stands";

    rig.program(false);
    rig.run_to(8300ms);
    EXPECT_EQ(rig.cam->scans, 3);
    EXPECT_FALSE(rig.in_use());
}

// Without events (no watch on the device) every check scans, as before.
TEST(WebcamWorker, WithoutEventsEveryCheckScans) {
    Rig rig;
    rig.streaming_phone();
    rig.run_to(1010ms);
    EXPECT_EQ(rig.cam->scans, 4);
}

// A program that opens the camera with no phone connected gets the idle
// picture at its rate until it lets go; then the worker sleeps again.
TEST(WebcamWorker, IdlePictureWithoutAPhone) {
    Rig rig(1, true);
    rig.sleep_to(300ms);
    ASSERT_FALSE(rig.w->next_wake(rig.now));
    const std::size_t before = rig.cam->sent.size();
    const auto idle = idle_i420(1280, 720);

    rig.program(true);
    ASSERT_TRUE(rig.w->next_wake(rig.now)) << "an event wakes the worker";
    std::vector<Clock::duration> times;
    while (rig.now - rig.t0 < 1500ms) {
        const auto wake = rig.w->next_wake(rig.now);
        ASSERT_TRUE(wake);
        rig.now = std::max(*wake, rig.now + 1ms);
        const std::size_t n = rig.cam->sent.size();
        rig.w->tick(rig.now);
        if (rig.cam->sent.size() > n) {
            EXPECT_EQ(rig.cam->sent.back(), idle);
            times.push_back(rig.now - rig.t0);
        }
    }
    ASSERT_GE(times.size(), 4u);
    EXPECT_EQ(rig.cam->sent.size(), before + times.size());
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_GT(times[i] - times[i - 1], 200ms);
        EXPECT_LE(times[i] - times[i - 1], 220ms);
    }

    rig.program(false);
    rig.sleep_to(3s);
    const std::size_t after = rig.cam->sent.size();
    rig.sleep_to(5s);
    EXPECT_EQ(rig.cam->sent.size(), after);
    EXPECT_FALSE(rig.w->next_wake(rig.now));
}

// A new size waits until no program uses the camera.
TEST(WebcamWorker, NewSizeOnlyAfterTheProgramLetsGo) {
    Rig rig;
    rig.cam->used = true;
    rig.streaming_phone();
    rig.run_to(300ms);
    rig.cmd(webcam::msg::Config{{true, 640, 480, 30, false, 0}});
    rig.run_to(2s);
    ASSERT_EQ(rig.cam->creates.size(), 1u);
    EXPECT_EQ(rig.cam->creates[0], std::make_pair(1280u, 720u));
    EXPECT_EQ(rig.text(), "em uso · 1280x720 · 0 fps · decodificação 0.0 ms · perdas 0");

    rig.cam->used = false;
    rig.run_to(2260ms);
    ASSERT_EQ(rig.cam->creates.size(), 2u);
    EXPECT_EQ(rig.cam->creates[1], std::make_pair(640u, 480u));
    EXPECT_EQ(rig.text(), "pronta (“Torvi Camera”, 640x480) · liga sozinha quando um app abrir a câmera");
    rig.run_to(2800ms);
    EXPECT_EQ(rig.of_kind(0x12).back().second[5] | rig.of_kind(0x12).back().second[6] << 8, 640);
}

TEST(WebcamWorker, SwitchingOffAndOn) {
    Rig rig;
    rig.streaming_phone();
    rig.run_to(600ms);
    EXPECT_EQ(rig.of_kind(0x12).back().second[11], 1);
    rig.cmd(webcam::msg::Enable{false, {}});
    EXPECT_FALSE(rig.cam->exists);
    rig.run_to(1200ms);
    EXPECT_EQ(rig.text(), "desligada");
    const auto fb = rig.of_kind(0x12).back().second;
    EXPECT_EQ(fb[11], 0);
    EXPECT_EQ(fb[5] | fb[6] << 8, 0);
    {
        std::lock_guard lock(rig.status->mu);
        EXPECT_FALSE(rig.status->on);
        EXPECT_FALSE(rig.status->in_use);
        EXPECT_FALSE(rig.status->registration_known) << "the device is there: nothing to install";
    }
    rig.cmd(webcam::msg::Enable{true, {}});
    EXPECT_TRUE(rig.cam->exists);
    rig.run_to(1500ms);
    EXPECT_EQ(rig.text(), "pronta (“Torvi Camera”, 1280x720) · liga sozinha quando um app abrir a câmera");

    auto done = rig.installed->get_future();
    rig.cmd(webcam::msg::Register32{});
    EXPECT_EQ(done.wait_for(10s), std::future_status::ready) << "the install action runs on its own thread";
}

TEST(WebcamWorker, WithoutTheDeviceTheStatusAsksForTheInstall) {
    Rig rig(0);
    rig.run_to(300ms);
    EXPECT_EQ(rig.text(), "desligada");
    rig.cmd(webcam::msg::Enable{true, {}});
    rig.run_to(600ms);
    EXPECT_EQ(rig.text(), "não registrada — use “Instalar câmera…”");
    std::lock_guard lock(rig.status->mu);
    EXPECT_TRUE(rig.status->registration_known) << "the window offers the install";
}

// Nothing to time without a phone, a program or a recording: the thread sleeps on its channel.
TEST(WebcamWorker, SleepsWhenThereIsNothingTimed) {
    Rig rig;
    EXPECT_TRUE(rig.w->next_wake(rig.now));  // the first status
    rig.run_to(300ms);
    EXPECT_FALSE(rig.w->next_wake(rig.now));
    rig.cmd(webcam::msg::PeerAddress{phone});
    const auto wake = rig.w->next_wake(rig.now);
    ASSERT_TRUE(wake);
    EXPECT_GT(*wake, rig.now);
    rig.cmd(webcam::msg::PeerAddress{std::nullopt});
    rig.run_to(700ms);
    EXPECT_FALSE(rig.w->next_wake(rig.now));
}

namespace {

struct WebcamRecording : ::testing::Test {
    test::TempHome home;
    std::string old_videos;
    void SetUp() override {
        i18n::init_language("pt");
        if (const char* v = std::getenv("XDG_VIDEOS_DIR")) old_videos = v;
        fs::create_directories(home.root() / "Vids");
        setenv("XDG_VIDEOS_DIR", (home.root() / "Vids").c_str(), 1);
    }
    void TearDown() override {
        if (old_videos.empty()) unsetenv("XDG_VIDEOS_DIR");
        else setenv("XDG_VIDEOS_DIR", old_videos.c_str(), 1);
    }
    std::string slot_text() {
        std::lock_guard lock(torvi::rec::webcam_status.mu);
        return torvi::rec::webcam_status.text;
    }
};

std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

}  // namespace

TEST_F(WebcamRecording, RecordsTheStreamAsMp4) {
    if (std::system("ffprobe -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe not installed (scripts/deps.sh installs it)";
    const Encoded s(320, 240, 20, {10});
    ASSERT_EQ(s.frames.size(), 20u);
    Rig rig;
    rig.cam->used = true;
    rig.streaming_phone();
    rig.run_to(700ms);
    // Frames before the recording starts are not in it; it opens at the next key frame.
    auto send = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            rig.frame(s.datagrams[i]);
            rig.now += 33ms;
            rig.w->tick(rig.now);
        }
    };
    send(0, 5);
    const auto before = rig.of_kind(0x12);
    ASSERT_FALSE(before.empty());
    rig.cmd(webcam::msg::Record{true});
    EXPECT_TRUE(webcam::recording.load());
    const auto fb = rig.of_kind(0x12);
    ASSERT_EQ(fb.size(), before.size() + 1) << "the feedback goes out at once";
    EXPECT_EQ(fb.back().first, rig.now - rig.t0);
    EXPECT_NE(fb.back().second[10], before.back().second[10]) << "with a key-frame request";
    send(5, 20);
    rig.cmd(webcam::msg::Record{false});
    EXPECT_FALSE(webcam::recording.load());
    EXPECT_TRUE(slot_text().starts_with("Webcam gravada: Webcam ")) << slot_text();

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(home.root() / "Vids" / "Torvi")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string probe = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=codec_name,width,height,nb_read_frames -of default=noprint_wrappers=1 '" +
                                  files[0].string() + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=320"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=10"), std::string::npos) << probe;  // from the key frame on
    EXPECT_EQ(probe.find("rror"), std::string::npos) << probe;
}

TEST_F(WebcamRecording, NothingRecordedWithoutAProgram) {
    Rig rig;
    rig.streaming_phone();
    rig.run_to(3500ms);  // past the grace period of the start
    rig.cmd(webcam::msg::Record{true});
    rig.now += 10ms;
    rig.w->tick(rig.now);
    EXPECT_FALSE(webcam::recording.load());
    EXPECT_EQ(slot_text(), "Webcam: nada gravado (nenhuma imagem chegou)");
}

namespace {

// Closes the thread's channel and waits until the thread has let go of its
// status: a thread still running when the test's process exits touches
// what the exit already freed.
template <class Sender>
void end_webcam_thread(Sender tx, const std::shared_ptr<webcam::WebcamStatus>& status) {
    { Sender gone = std::move(tx); }
    for (int i = 0; i < 500 && status.use_count() > 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(status.use_count(), 1) << "the webcam thread did not end";
}

// The program decodes the idle picture's logo on its GUI thread, which
// outlives the webcam thread; here the test's own thread does.
void decode_logo_on_this_thread() { (void)video::logo(); }

}  // namespace

// The thread itself: with a camera it answers the phone over UDP; without
// one it reports the missing device and stays silent.
// The install action's end is noticed at once, and what the phone and the
// window set before it (the phone's address, its configuration) still holds.
TEST(WebcamThread, InstallTakesEffectAtOnceAndKeepsTheCommands) {
    decode_logo_on_this_thread();
    auto phone_sock = platform::UdpSocket::bind(0, true);
    auto server_sock = platform::UdpSocket::bind(0, true);
    ASSERT_TRUE(phone_sock && server_sock);
    ASSERT_TRUE(phone_sock->set_recv_timeout(5s));
    auto cam = std::make_shared<FakeCamera>();
    auto status = std::make_shared<webcam::WebcamStatus>();
    auto present = std::make_shared<std::atomic<bool>>(false);
    webcam::DeviceHooks hooks;
    hooks.install = [present](const torvi::answer::Reply&) { present->store(true); };
    hooks.find = [present, cam]() -> std::optional<webcam::CameraDll> {
        if (!present->load()) return std::nullopt;
        return webcam::CameraDll{1, cam};
    };
    auto [tx, rx] = torvi::chan::unbounded<webcam::WebcamCommand>();
    ASSERT_TRUE(webcam::spawn_webcam_thread(std::move(*server_sock), std::move(rx), std::nullopt, status, false, {},
                                            hooks));
    ASSERT_TRUE(tx.send(webcam::msg::PeerAddress{platform::SockAddr::loopback(phone_sock->local_port())}));
    ASSERT_TRUE(tx.send(webcam::msg::Config{{true, 640, 480, 30, false, 0}}));
    ASSERT_TRUE(tx.send(webcam::msg::Register32{}));
    // No further command: the feedback comes from the kept address, at the kept size.
    std::uint8_t buf[64];
    bool resized = false;
    for (int i = 0; i < 10 && !resized; ++i) {
        const auto got = phone_sock->recv_from(buf);
        ASSERT_TRUE(got) << "no feedback reached the phone";
        resized = got->length == 12 && buf[3] == 0x12 && (buf[5] | buf[6] << 8) == 640;
    }
    ASSERT_TRUE(resized);
    EXPECT_EQ(buf[7] | buf[8] << 8, 480);
    EXPECT_EQ(buf[11], 1) << "registered";
    {
        std::lock_guard lock(status->mu);
        EXPECT_EQ(status->text.find("indisponível"), std::string::npos) << status->text;
    }
    end_webcam_thread(std::move(tx), status);
}

TEST(WebcamThread, FeedbackReachesThePhone) {
    decode_logo_on_this_thread();
    auto phone_sock = platform::UdpSocket::bind(0, true);
    auto server_sock = platform::UdpSocket::bind(0, true);
    ASSERT_TRUE(phone_sock && server_sock);
    ASSERT_TRUE(phone_sock->set_recv_timeout(5s));
    auto cam = std::make_shared<FakeCamera>();
    auto status = std::make_shared<webcam::WebcamStatus>();
    auto [tx, rx] = torvi::chan::unbounded<webcam::WebcamCommand>();
    ASSERT_TRUE(webcam::spawn_webcam_thread(std::move(*server_sock), std::move(rx), webcam::CameraDll{1, cam}, status,
                                            false));
    ASSERT_TRUE(tx.send(webcam::msg::PeerAddress{platform::SockAddr::loopback(phone_sock->local_port())}));
    std::uint8_t buf[64];
    auto got = phone_sock->recv_from(buf);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->length, 12u);
    EXPECT_EQ(buf[3], 0x12);
    EXPECT_EQ(buf[5] | buf[6] << 8, 1280);

    // Without the device the text says what the user can do: install the
    // module's package, or load the installed module with the install action.
    const std::pair<bool, const char*> missing[] = {
        {false, "não instalada — instale o v4l2loopback-dkms, depois “Instalar câmera…”"},
        {true, "não registrada — use “Instalar câmera…”"},
    };
    for (const auto& [module, want] : missing) {
        auto status2 = std::make_shared<webcam::WebcamStatus>();
        auto [tx2, rx2] = torvi::chan::unbounded<webcam::WebcamCommand>();
        auto sock2 = platform::UdpSocket::bind(0, true);
        ASSERT_TRUE(sock2);
        webcam::DeviceHooks hooks;
        hooks.module_installed = [module] { return module; };
        ASSERT_TRUE(webcam::spawn_webcam_thread(std::move(*sock2), std::move(rx2), std::nullopt, status2, false, {},
                                                hooks));
        ASSERT_TRUE(tx2.send(webcam::msg::PeerAddress{platform::SockAddr::loopback(phone_sock->local_port())}));
        // The command is taken and discarded; the text is written before the first one.
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(status2->mu);
                if (!status2->text.empty()) break;
            }
            std::this_thread::sleep_for(10ms);
        }
        {
            std::lock_guard lock(status2->mu);
            EXPECT_EQ(status2->text, want);
            EXPECT_TRUE(status2->registration_known);
        }
        end_webcam_thread(std::move(tx2), status2);
    }
    end_webcam_thread(std::move(tx), status);
}

namespace {

// What one click was answered, waited for on the test's thread.
struct Answered {
    std::shared_ptr<std::promise<std::pair<bool, std::string>>> got =
        std::make_shared<std::promise<std::pair<bool, std::string>>>();
    torvi::answer::Reply reply() const {
        return torvi::answer::Reply([p = got](bool ok, std::string text) { p->set_value({ok, std::move(text)}); });
    }
    std::optional<std::pair<bool, std::string>> wait() const {
        auto f = got->get_future();
        if (f.wait_for(10s) != std::future_status::ready) return std::nullopt;
        return f.get();
    }
};

}  // namespace

// Without the camera device the switch and the install action are answered
// on the card: what is missing and how to install it; the install's own
// answer is the install action's.
TEST(WebcamThread, WithoutTheDeviceTheClicksAreAnswered) {
    for (const bool module : {false, true}) {
        torvi::appstate::detail::reset();
        auto status = std::make_shared<webcam::WebcamStatus>();
        auto [tx, rx] = torvi::chan::unbounded<webcam::WebcamCommand>();
        auto sock = platform::UdpSocket::bind(0, true);
        ASSERT_TRUE(sock);
        webcam::DeviceHooks hooks;
        hooks.module_installed = [module] { return module; };
        hooks.install = [](const torvi::answer::Reply& r) { r.failed("instalação falsa"); };
        hooks.find = [] { return std::optional<webcam::CameraDll>(); };
        ASSERT_TRUE(webcam::spawn_webcam_thread(std::move(*sock), std::move(rx), std::nullopt, status, false, {}, hooks));

        Answered on;
        ASSERT_TRUE(tx.send(webcam::msg::Enable{true, on.reply()}));
        const auto said = on.wait();
        ASSERT_TRUE(said) << "the switch was never answered";
        EXPECT_FALSE(said->first);
        EXPECT_EQ(said->second, module ? "Falta a “Torvi Camera”: clique em “Instalar câmera…”"
                                       : "Falta o v4l2loopback: instale o pacote v4l2loopback-dkms");
        EXPECT_EQ(said->second, webcam::missing_camera_text(module));
        // Home's tile has no line of its own: its feed says it too.
        const auto feed = torvi::appstate::with_state([](const torvi::appstate::AppState& s) {
            return s.activity.empty() ? std::string() : s.activity.front().text;
        });
        EXPECT_EQ(feed, said->second);

        Answered off;
        ASSERT_TRUE(tx.send(webcam::msg::Enable{false, off.reply()}));
        EXPECT_EQ(off.wait(), std::optional(std::pair<bool, std::string>{true, ""}));

        Answered install;
        ASSERT_TRUE(tx.send(webcam::msg::Register32{install.reply()}));
        EXPECT_EQ(install.wait(), std::optional(std::pair<bool, std::string>{false, "instalação falsa"}));
        end_webcam_thread(std::move(tx), status);
    }
}
