#include "video/mirror.hpp"

#include "support/h264_stream.hpp"
#include "support/mirror_harness.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace mirror = torvi::mirror;
namespace test = torvi::test;
namespace video = torvi::video;
using torvi::protocol::Bytes;
using namespace std::chrono_literals;

namespace {

template <class P>
bool eventually(P pred, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(MirrorGeometry, LetterboxKeepsTheAspectRatio) {
    struct Case {
        int cw, ch, w, h;
        std::optional<mirror::Rect> want;
    };
    const Case cases[] = {
        {500, 900, 1080, 2340, mirror::Rect{42, 0, 415, 900}},
        {500, 900, 2340, 1080, mirror::Rect{0, 335, 500, 230}},
        {500, 900, 500, 900, mirror::Rect{0, 0, 500, 900}},
        {0, 900, 1080, 2340, std::nullopt},
        {500, 900, 0, 2340, std::nullopt},
        // Products past 32 bits.
        {60000, 60000, 59999, 60000, mirror::Rect{0, 0, 59999, 60000}},
    };
    for (const auto& c : cases) {
        const auto r = mirror::letterbox(c.cw, c.ch, c.w, c.h);
        ASSERT_EQ(r.has_value(), c.want.has_value()) << c.cw << "x" << c.ch;
        if (!r) continue;
        EXPECT_EQ(r->x0, c.want->x0);
        EXPECT_EQ(r->y0, c.want->y0);
        EXPECT_EQ(r->dw, c.want->dw);
        EXPECT_EQ(r->dh, c.want->dh);
    }
    // The bars either side of the 1080 x 2340 picture: 42 and 43 pixels.
    const auto r = *mirror::letterbox(500, 900, 1080, 2340);
    EXPECT_EQ(500 - (r.x0 + r.dw), 43);
}

TEST(MirrorGeometry, ClientPointsMapOverThePicture) {
    struct Case {
        int x, y;
        std::optional<std::pair<int, int>> want;
    };
    const Case cases[] = {
        {42, 0, std::pair{0, 0}},
        {456, 899, std::pair{65535, 65535}},
        {41, 450, std::nullopt},
        {457, 450, std::nullopt},
        {249, 450, std::pair{(249 - 42) * 65535 / 414, 450 * 65535 / 899}},
        {-1, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto p = mirror::client_to_phone(500, 900, 1080, 2340, c.x, c.y);
        ASSERT_EQ(p.has_value(), c.want.has_value()) << c.x << "," << c.y;
        if (!p) continue;
        EXPECT_EQ(p->x, c.want->first);
        EXPECT_EQ(p->y, c.want->second);
    }
    // A picture one pixel wide still maps.
    EXPECT_EQ(mirror::client_to_phone(1, 1, 1, 1, 0, 0)->x, 0);
}

TEST(MirrorGeometry, WindowSizeFollowsTheScreenAndThePhone) {
    const auto a = mirror::client_size(1080, {1080, 2340});
    EXPECT_EQ(a.height, 918);
    EXPECT_EQ(a.width, 423);
    EXPECT_EQ(mirror::client_size(400, {1080, 2340}).height, 400);
    EXPECT_EQ(mirror::client_size(471, {1080, 2340}).height, 400);
    EXPECT_EQ(mirror::client_size(472, {1080, 2340}).height, 401);
    const auto s = mirror::clamp_phone_size(8, 5000);
    EXPECT_EQ(s.width, 16);
    EXPECT_EQ(s.height, 4096);
}

TEST(MirrorActions, PayloadsAreLittleEndian) {
    const std::uint16_t tap[] = {0x1234, 0xFFFF};
    EXPECT_EQ(mirror::action(mirror::Action::Tap, tap), (Bytes{1, 0x34, 0x12, 0xFF, 0xFF}));
    EXPECT_EQ(mirror::action(mirror::Action::Back), (Bytes{4}));
    EXPECT_EQ(mirror::text_action("ab"), (Bytes{7, 2, 0, 'a', 'b'}));
    // Cut at a character boundary: 1999 two-byte characters and a half would pass 4000.
    std::string long_text(3999, 'x');
    long_text += "\xC3\xA9";
    const Bytes cut = mirror::text_action(long_text);
    EXPECT_EQ(cut.size(), 3u + 3999u);
}

TEST(MirrorTitle, FollowsTheControlFlags) {
    struct Case {
        bool ready, allowed, open;
        std::string hint, want;
    };
    const std::string plain = "Torvi · Tela do celular";
    const std::string full =
        "Torvi · Tela do celular — clique toca · arraste desliza · direito/Esc: Voltar · Home: Início · F2: Recentes";
    const Case cases[] = {
        {true, true, true, "", full},
        {true, true, true, "ative no celular", full},
        {false, true, true, "ative no celular", "Torvi · Tela do celular — ative no celular"},
        {false, true, true, "", plain},
        {false, false, true, "ative no celular", plain},
        {true, true, false, "ative no celular", plain},
    };
    for (const auto& c : cases) {
        test::reset_mirror_state();
        mirror::phone_control_ready.store(c.ready);
        mirror::control.store(c.allowed);
        mirror::window_open.store(c.open);
        {
            mirror::set_phone_control_hint(c.hint);
        }
        EXPECT_EQ(mirror::title(), c.want) << c.ready << c.allowed << c.open << c.hint;
    }
    test::reset_mirror_state();
}

// Random planes with strides wider than the picture.
struct Planes {
    int w, h, ys, cs;
    std::vector<std::uint8_t> y, u, v;
    Planes(int width, int height) : w(width), h(height), ys(width + 7), cs((width + 1) / 2 + 3) {
        std::mt19937 rng(static_cast<unsigned>(width * 131 + height));
        auto fill = [&](std::vector<std::uint8_t>& p, std::size_t n) {
            p.resize(n);
            for (auto& b : p) b = static_cast<std::uint8_t>(rng());
        };
        fill(y, static_cast<std::size_t>(ys) * h);
        fill(u, static_cast<std::size_t>(cs) * ((h + 1) / 2));
        fill(v, static_cast<std::size_t>(cs) * ((h + 1) / 2));
    }
    video::Picture picture() const { return {w, h, y.data(), u.data(), v.data(), ys, cs}; }
};

TEST(MirrorConversion, BandsGiveTheWholePicture) {
    for (const auto& [w, h] : {std::pair{6, 9}, std::pair{5, 7}, std::pair{4, 1}, std::pair{7, 1081}}) {
        const Planes planes(w, h);
        const auto pic = planes.picture();
        Bytes whole(static_cast<std::size_t>(w) * h * 4);
        video::i420_to_bgra(pic, whole.data(), static_cast<std::size_t>(w) * 4);
        for (unsigned workers : {1u, 2u, 3u, 4u, 9u}) {
            Bytes banded;
            mirror::convert_banded(pic, banded, workers);
            EXPECT_EQ(banded, whole) << w << "x" << h << " on " << workers;
        }
    }
}

TEST(MirrorConversion, SameSizeReusesTheBuffer) {
    const Planes planes(16, 8);
    Bytes buffer;
    mirror::convert_banded(planes.picture(), buffer, 4);
    const auto* data = buffer.data();
    mirror::convert_banded(planes.picture(), buffer, 4);
    EXPECT_EQ(buffer.data(), data);
}

// What the worker asked of its window.
struct FakeView : mirror::View {
    std::mutex mu;
    std::vector<std::string> calls;
    std::optional<mirror::Size> shown;
    int repaints = 0;
    void show(mirror::Size phone, bool on_top) override {
        std::lock_guard l(mu);
        shown = phone;
        calls.push_back(on_top ? "show top" : "show");
    }
    void hide() override {
        std::lock_guard l(mu);
        calls.push_back("hide");
    }
    void set_topmost(bool on) override {
        std::lock_guard l(mu);
        calls.push_back(on ? "top" : "not top");
    }
    void set_title(std::string) override {}
    void repaint() override {
        std::lock_guard l(mu);
        ++repaints;
    }
    std::vector<std::string> seen() {
        std::lock_guard l(mu);
        return calls;
    }
    int repaint_count() {
        std::lock_guard l(mu);
        return repaints;
    }
    std::optional<mirror::Size> shown_size() {
        std::lock_guard l(mu);
        return shown;
    }
};

struct MirrorWorker : ::testing::Test {
    test::TempHome home;
    std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
    std::uint32_t version = 2'018'000;

    mirror::Context context() {
        mirror::Context ctx;
        ctx.view = view;
        ctx.app_version_code = [this] { return version; };
        ctx.workers = 4;
        return ctx;
    }
    // `paced`: the pictures came in 100 ms apart, however fast they reach the worker.
    static void stream(test::MirrorRun& run, const std::vector<test::EncodedFrame>& frames, std::uint32_t first_id,
                       bool paced = false) {
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < frames.size(); ++i)
            for (auto& d : test::fragment(first_id + static_cast<std::uint32_t>(i), frames[i].au, frames[i].key)) {
                mirror::msg::Fragment f{d};
                if (paced) f.received = t0 + static_cast<int>(i) * std::chrono::milliseconds(100);
                run.send(std::move(f));
            }
    }
    static int frame_width() {
        std::lock_guard lock(mirror::frame.mu);
        return mirror::frame.pixels.empty() ? 0 : mirror::frame.width;
    }
};

TEST_F(MirrorWorker, OpenShowsClampedAndCloseHides) {
    test::MirrorRun run(context());
    mirror::topmost.store(true);
    run.send(mirror::msg::Open{8, 5000});
    // The worker opens the gate first and then shows the window.
    ASSERT_TRUE(eventually([&] { return view->shown_size().has_value(); }));
    EXPECT_TRUE(mirror::window_open.load());
    EXPECT_EQ(view->shown_size()->width, 16);
    EXPECT_EQ(view->shown_size()->height, 4096);
    mirror::phone_control_ready.store(true);
    run.send(mirror::msg::Topmost{false});
    run.send(mirror::msg::Close{});
    ASSERT_TRUE(eventually([&] { return view->seen().size() == 3; }));
    EXPECT_EQ(view->seen(), (std::vector<std::string>{"show top", "not top", "hide"}));
    EXPECT_FALSE(mirror::window_open.load());
    EXPECT_FALSE(mirror::phone_control_ready.load());
    EXPECT_FALSE(mirror::topmost.load());
}

TEST_F(MirrorWorker, DecodedPicturesArePublishedAndBuffersSwapped) {
    test::MirrorRun run(context());
    run.send(mirror::msg::Open{64, 48});
    const auto frames = test::encode_stream(64, 48, 5, {});
    ASSERT_EQ(frames.size(), 5u);
    stream(run, {frames[0]}, 1);
    ASSERT_TRUE(eventually([&] { return view->repaint_count() == 1; }));
    const std::uint8_t* first;
    {
        std::lock_guard lock(mirror::frame.mu);
        first = mirror::frame.pixels.data();
        EXPECT_EQ(mirror::frame.width, 64);
        EXPECT_EQ(mirror::frame.height, 48);
        EXPECT_EQ(mirror::frame.pixels.size(), 64u * 48 * 4);
        EXPECT_EQ(mirror::frame.pixels[3], 255);
    }
    // Three frames streamed together: all decoded, the last one shown. How many
    // of them the worker finds queued at once depends on the machine's load.
    auto dec = video::create_decoder();
    ASSERT_TRUE(dec);
    Bytes want(64u * 48 * 4);
    for (int i = 0; i < 4; ++i) {
        auto r = dec->decode(frames[static_cast<std::size_t>(i)].au);
        ASSERT_TRUE(r && *r);
        if (i == 3) video::i420_to_bgra(**r, want.data(), 64 * 4);
    }
    stream(run, {frames[1], frames[2], frames[3]}, 2);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mirror::frame.mu);
        return mirror::frame.pixels == want;
    }));
    const int shown = view->repaint_count();
    EXPECT_GE(shown, 2);
    EXPECT_LE(shown, 4);
    // Same size: the two buffers take turns, so no picture allocates.
    stream(run, {frames[4]}, 5);
    ASSERT_TRUE(eventually([&] { return view->repaint_count() == shown + 1; }));
    std::lock_guard lock(mirror::frame.mu);
    if ((shown + 1) % 2 == 1)
        EXPECT_EQ(mirror::frame.pixels.data(), first);
    else
        EXPECT_NE(mirror::frame.pixels.data(), first);
}

TEST_F(MirrorWorker, OpenClearsThePictureUntilTheNextFrame) {
    test::MirrorRun run(context());
    run.send(mirror::msg::Open{64, 48});
    stream(run, test::encode_stream(64, 48, 1, {}), 1);
    ASSERT_TRUE(eventually([] { return frame_width() == 64; }));
    run.send(mirror::msg::Open{48, 64});
    ASSERT_TRUE(eventually([] { return frame_width() == 0; }));
}

TEST_F(MirrorWorker, KeyFramesAreAskedOfNewerAppsOnly) {
    for (const std::uint32_t v : {2'018'000u, 2'017'009u}) {
        version = v;
        test::MirrorRun run(context());
        run.send(mirror::msg::Open{64, 48});
        // A delta frame first: the stream is lost until a key frame comes.
        auto frames = test::encode_stream(64, 48, 2, {});
        stream(run, {frames[1]}, 7);
        const auto items = test::drain_control_items(v >= 2'018'000 ? 2000ms : 300ms);
        if (v >= 2'018'000) {
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].kind, 0x0E);
            EXPECT_EQ(items[0].payload, Bytes{2});
        } else {
            EXPECT_TRUE(items.empty());
        }
    }
}

TEST_F(MirrorWorker, UserCloseIsReportedOnce) {
    test::MirrorRun run(context());
    run.send(mirror::msg::Open{64, 48});
    ASSERT_TRUE(eventually([] { return mirror::window_open.load(); }));
    mirror::close_requested.store(true);
    auto m = run.closed.recv_timeout(2000ms);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, 0x0E);
    EXPECT_EQ(m->payload, Bytes{0});
    EXPECT_FALSE(mirror::window_open.load());
    // Closed already: the request is only consumed.
    mirror::close_requested.store(true);
    run.send(mirror::msg::Topmost{true});
    ASSERT_TRUE(eventually([] { return !mirror::close_requested.load(); }));
    EXPECT_FALSE(run.closed.recv_timeout(100ms));
}

TEST_F(MirrorWorker, RecordingMakesAPlayableFile) {
    const auto videos = home.root() / "Vids";
    std::filesystem::create_directories(videos);
    setenv("XDG_VIDEOS_DIR", videos.c_str(), 1);
    test::MirrorRun run(context());
    // Closed: nothing starts, the flag is cleared.
    run.send(mirror::msg::Record{true});
    run.send(mirror::msg::Open{64, 48});
    ASSERT_TRUE(eventually([] { return mirror::window_open.load(); }));
    EXPECT_FALSE(mirror::recording.load());
    run.send(mirror::msg::Record{true});
    ASSERT_TRUE(eventually([] { return mirror::recording.load(); }));
    const int keys[] = {15};
    stream(run, test::encode_stream(64, 48, 30, keys), 1, true);
    run.send(mirror::msg::Close{});
    ASSERT_TRUE(eventually([] { return !mirror::recording.load(); }));
    std::string text;
    {
        std::lock_guard lock(torvi::rec::mirror_status.mu);
        text = torvi::rec::mirror_status.text;
        EXPECT_FALSE(torvi::rec::mirror_status.recording);
    }
    std::filesystem::path file;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.root()))
        if (e.path().extension() == ".mp4") file = e.path();
    ASSERT_FALSE(file.empty()) << text;
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe (package ffmpeg) is missing";
    const std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=nb_read_frames,duration_ts -of default=noprint_wrappers=1 '" + file.string() +
                            "' > '" + (home.root() / "probe.txt").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(home.root() / "probe.txt");
    const std::string probe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(probe.find("nb_read_frames=30"), std::string::npos) << probe;
    // Timed as they came in, not as the worker took them: 30 × 100 ms.
    EXPECT_NE(probe.find("duration_ts=270000"), std::string::npos) << probe;
    unsetenv("XDG_VIDEOS_DIR");
}

// Where the journals go is taken by a file: the recording does not start (a
// crash would leave a file that never plays), its line says why, and no
// file is made.
TEST_F(MirrorWorker, ARecordingThatCanHaveNoJournalIsNotStartedAndSaysWhy) {
    const auto videos = home.root() / "Vids";
    std::filesystem::create_directories(videos);
    setenv("XDG_VIDEOS_DIR", videos.c_str(), 1);
    test::write_file(home.state() / "Torvi" / "recordings", "not a folder");
    test::MirrorRun run(context());
    run.send(mirror::msg::Open{64, 48});
    ASSERT_TRUE(eventually([] { return mirror::window_open.load(); }));
    run.send(mirror::msg::Record{true});
    ASSERT_TRUE(eventually([] { return mirror::recording.load(); }));
    const int keys[] = {15};
    stream(run, test::encode_stream(64, 48, 30, keys), 1, true);
    std::string live;
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(torvi::rec::mirror_status.mu);
        live = torvi::rec::mirror_status.text;
        return live.starts_with("Erro na gravação: sem diário de recuperação (");
    })) << live;
    run.send(mirror::msg::Close{});
    ASSERT_TRUE(eventually([] { return !mirror::recording.load(); }));
    {
        std::lock_guard lock(torvi::rec::mirror_status.mu);
        EXPECT_TRUE(torvi::rec::mirror_status.text.find("gravação falhou (sem diário de recuperação (") != std::string::npos)
            << torvi::rec::mirror_status.text;
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.root()))
        EXPECT_NE(e.path().extension(), ".mp4") << e.path();
    unsetenv("XDG_VIDEOS_DIR");
}

}  // namespace
