// However a desktop session ends the real server, it ends cleanly: the
// session's signals and the X server going away each run the stop sequence
// (status 0, "[UI] encerrado" naming the cause), give back a PC volume that
// a phone call lowered and finish the phone-screen recording under way.
#include "linked_phone.hpp"
#include "xdisplay.hpp"

#include "../unit/support/h264_stream.hpp"
#include "../unit/support/pulse_daemon.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using torvi::e2e::LinkedPhone;
using torvi::e2e::XDisplay;
using torvi::testing::PulseDaemon;

namespace {

constexpr std::uint8_t call_state = 19;
constexpr std::uint8_t phone_screen_shown = 14;

std::string output_of(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The phone's screen as it streams: the test picture, a key frame every
// half second, until stopped.
class ScreenStream {
public:
    explicit ScreenStream(const torvi::e2e::Phone& phone) {
        const int keys[] = {15};
        frames_ = torvi::test::encode_stream(320, 240, 30, keys);
        thread_ = std::thread([this, &phone] {
            std::uint32_t id = 0;
            while (!stop_.load()) {
                const auto& f = frames_[id % frames_.size()];
                for (const auto& d : torvi::test::fragment(id, f.au, f.key)) phone.send(d);
                ++id;
                std::this_thread::sleep_for(33ms);
            }
        });
    }
    ~ScreenStream() {
        stop_.store(true);
        thread_.join();
    }

private:
    std::vector<torvi::test::EncodedFrame> frames_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Where the window shows this word, read off the screen; the lowest when
// there are several.
std::optional<std::pair<int, int>> find_word(XDisplay& x, const XDisplay::Rect& win, const std::string& word,
                                             const std::filesystem::path& scratch) {
    // Twice the size: the buttons' small type reads better so.
    std::ostringstream img;
    img << "P6\n" << win.width * 2 << " " << win.height * 2 << "\n255\n";
    for (int y = win.y; y < win.y + win.height; ++y) {
        std::string line;
        for (std::uint32_t rgb : x.row(y, win.x, win.x + win.width))
            for (int twice = 0; twice < 2; ++twice)
                line += {static_cast<char>(rgb >> 16), static_cast<char>(rgb >> 8), static_cast<char>(rgb)};
        img << line << line;
    }
    std::ofstream(scratch, std::ios::binary) << img.str();
    std::istringstream tsv(output_of("tesseract '" + scratch.string() + "' stdout -l por --psm 11 tsv 2>/dev/null"));
    std::optional<std::pair<int, int>> best;
    for (std::string row; std::getline(tsv, row);) {
        std::vector<std::string> col;
        std::istringstream cells(row);
        for (std::string c; std::getline(cells, c, '\t');) col.push_back(c);
        if (col.size() < 12 || col[11] != word) continue;
        const int cx = win.x + (std::atoi(col[6].c_str()) + std::atoi(col[8].c_str()) / 2) / 2;
        const int cy = win.y + (std::atoi(col[7].c_str()) + std::atoi(col[9].c_str()) / 2) / 2;
        if (!best || cy > best->second) best = std::pair{cx, cy};
    }
    return best;
}

// The recording's file once the writer has put pictures in it.
std::optional<std::filesystem::path> wait_recording(const std::filesystem::path& dir) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            if (e.path().extension() == ".mp4" && e.file_size(ec) > 10'000) return e.path();
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

// The speaker's volume in percent as pactl reports it; -1 when unread.
int speaker_percent(const PulseDaemon& pulse) {
    const std::string cmd = "PULSE_SERVER='" + pulse.server() + "' pactl get-sink-volume speaker 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    const auto pc = out.find('%');
    if (pc == std::string::npos) return -1;
    auto from = out.find_last_of(' ', pc);
    return std::atoi(out.c_str() + (from == std::string::npos ? 0 : from + 1));
}

bool wait_percent(const PulseDaemon& pulse, int want) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        if (speaker_percent(pulse) == want) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

}  // namespace

TEST(EndingE2e, EverySessionEndRunsTheStopSequence) {
    struct Ending {
        const char* name;
        const char* cause;  // as the log names it
        std::function<void(pid_t server, XDisplay& x)> end;
    };
    auto by_signal = [](int sig) { return [sig](pid_t server, XDisplay&) { ::kill(server, sig); }; };
    const Ending endings[] = {
        {"SIGTERM", "SIGTERM", by_signal(SIGTERM)},
        {"SIGHUP", "SIGHUP", by_signal(SIGHUP)},
        {"SIGINT", "SIGINT", by_signal(SIGINT)},
        {"display gone", "conexão com a tela perdida",
         [](pid_t, XDisplay& x) { x.end_server(); }},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.name);
        PulseDaemon pulse("load-module module-null-sink sink_name=speaker rate=48000 channels=2\n"
                          "set-default-sink speaker\n");
        if (!pulse.ok()) GTEST_SKIP() << pulse.why();
        ASSERT_EQ(pulse.run({"pactl", "set-sink-volume", "speaker", "80%"}), 0);
        XDisplay x;
        if (!x.up()) GTEST_SKIP() << x.why();

        LinkedPhone phone;
        phone.box.set_env("QT_QPA_PLATFORM", "xcb");
        phone.box.set_env("DISPLAY", x.name());
        ASSERT_NO_FATAL_FAILURE(phone.start());
        ASSERT_TRUE(phone.server->wait_ready()) << phone.box.read_log();
        // A call rings on the phone: the PC's sound goes down.
        ASSERT_TRUE(phone.link->send(call_state, peer::Bytes{1}));
        ASSERT_TRUE(wait_percent(pulse, 20)) << speaker_percent(pulse) << "\n" << phone.box.read_log();

        // The phone's screen, recorded from the Features page. A phone this
        // narrow keeps the mirror window clear of the page.
        const auto win = x.find_window("Torvi Server", 20s);
        ASSERT_TRUE(win);
        x.click(win->x + 106, win->y + 74 + 46 * 4 + 21);
        peer::Bytes shown{1};
        peer::le16(shown, 16);
        peer::le16(shown, 4096);
        ASSERT_TRUE(phone.link->send(phone_screen_shown, shown));
        ScreenStream stream(phone.udp);
        ASSERT_TRUE(x.find_window("Torvi · Tela do celular", 20s)) << phone.box.read_log();
        std::optional<std::pair<int, int>> record;
        for (int attempt = 0; attempt < 20 && !record; ++attempt) {
            record = find_word(x, *win, "Gravar", phone.box.root() / "screen.ppm");
            if (!record) std::this_thread::sleep_for(250ms);
        }
        ASSERT_TRUE(record) << "no Gravar button on the screen";
        x.click(record->first, record->second);
        const auto file = wait_recording(phone.box.root() / "home" / "Videos" / "Torvi");
        ASSERT_TRUE(file) << phone.box.read_log();

        e.end(phone.server->pid(), x);
        const auto code = phone.server->wait_exit(30s);
        ASSERT_TRUE(code) << "still running\n" << phone.box.read_log();
        EXPECT_EQ(*code, 0) << torvi::e2e::read_file(phone.box.root() / "server.err");
        const std::string log = phone.box.read_log();
        EXPECT_NE(log.find(std::string("[UI] encerrado (") + e.cause + ")"), std::string::npos) << log;
        EXPECT_EQ(speaker_percent(pulse), 80);
        const std::string probe = output_of("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                            file->string() + "' 2>&1");
        EXPECT_GT(std::atof(probe.c_str()), 1.0) << probe;
    }
}
