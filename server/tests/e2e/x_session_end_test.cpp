// However a desktop session ends the real server, it ends cleanly: Quit, the
// session's signals and the X server going away each run the stop sequence
// (status 0, "[UI] encerrado" naming the cause), give back a PC volume that a
// phone call lowered and finish the phone-screen recording that was running,
// so that it plays; an X server that stops answering cannot hold that up. A
// SIGKILL leaves the recording unfinished; the next start repairs it, or
// removes it when it came before any picture reached the disk.
#include "linked_phone.hpp"
#include "xdisplay.hpp"

#include "../unit/support/h264_stream.hpp"
#include "../unit/support/pulse_daemon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;
using torvi::e2e::LinkedPhone;
using torvi::e2e::XDisplay;
using torvi::testing::PulseDaemon;

namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t call_state = 19;
constexpr std::uint8_t phone_screen_shown = 14;

// The phone's stream: small flat pictures, ten a second; the last is white so
// that the test sees when the server has taken all of them.
constexpr int stream_w = 128, stream_h = 160;
constexpr int frames_sent = 30;
constexpr auto frame_gap = 100ms;
// How far into the pictures the early SIGKILL comes.
constexpr auto early_end = 500ms;

std::string output_of(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

// The screen box of a button face of one of `faces` inside the area, or none.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int mid_x() const { return (x0 + x1) / 2; }
    int mid_y() const { return (y0 + y1) / 2; }
};
std::optional<Box> find_face(XDisplay& x, int x0, int y0, int x1, int y1, std::initializer_list<std::uint32_t> faces) {
    std::optional<Box> box;
    for (int y = y0; y < y1; y += 2) {
        const auto pixels = x.row(y, x0, x1);
        int start = -1;
        for (int i = 0; i <= static_cast<int>(pixels.size()); ++i) {
            const bool hit = i < static_cast<int>(pixels.size()) &&
                             std::ranges::any_of(faces, [&](auto f) { return torvi::e2e::near_colour(pixels[i], f, 6); });
            if (hit && start < 0) start = i;
            if (!hit && start >= 0) {
                if (i - start >= 40) {
                    if (!box) box = Box{x0 + start, y, x0 + i, y};
                    box->x0 = std::min(box->x0, x0 + start);
                    box->x1 = std::max(box->x1, x0 + i);
                    box->y1 = y;
                }
                start = -1;
            }
        }
    }
    if (box && box->y1 - box->y0 < 28) return std::nullopt;  // a tag, not a button
    return box;
}

template <typename Found>
auto wait_until(Found found, std::chrono::milliseconds limit = 20s) -> decltype(found()) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto v = found()) return v;
        if (std::chrono::steady_clock::now() > end) return {};
        std::this_thread::sleep_for(50ms);
    }
}

// ActionButton faces over a card (#162033): raised and its hover for the
// plain tone, the red tint and its hover for the danger tone.
constexpr std::uint32_t plain_face = 0x1F2C44, plain_hover = 0x26365A;
constexpr std::uint32_t red_face = 0x372F3E, red_hover = 0x503B46;

// A sidebar entry's middle, counted from the top.
void open_page(XDisplay& x, const XDisplay::Rect& win, int entry) {
    x.click(win.x + 106, win.y + 74 + 46 * entry + 21);
}

struct Probe {
    long frames = -1;
    double seconds = -1;
    std::string text;
};
Probe probe(const fs::path& file) {
    Probe p;
    p.text = output_of("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                       "stream=codec_name,nb_read_frames,duration_ts,time_base -of default=noprint_wrappers=1 '" +
                       file.string() + "' 2>&1");
    auto field = [&](const std::string& name) -> std::optional<std::string> {
        const auto at = p.text.find(name + "=");
        if (at == std::string::npos) return std::nullopt;
        return p.text.substr(at + name.size() + 1, p.text.find('\n', at) - at - name.size() - 1);
    };
    if (auto n = field("nb_read_frames")) p.frames = std::atol(n->c_str());
    if (auto d = field("duration_ts"); d && field("time_base") == "1/90000") p.seconds = std::atof(d->c_str()) / 90000;
    return p;
}

// The recordings the run left in the sandbox's folders.
std::vector<fs::path> recordings_in(const fs::path& root) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".mp4") out.push_back(it->path());
    return out;
}

// The Home page's activity list, read off the screen.
std::string activity_words(XDisplay& x, const XDisplay::Rect& win, const fs::path& dir) {
    const int x0 = win.x + 600, y0 = win.y + 370;
    return x.words(x0, y0, win.x + win.width - x0, win.y + win.height - y0, (dir / "activity.png").string());
}

// The lock or condition the process's main thread waits on with no limit,
// or none: with Qt's event reader thread at the X socket, xcb waits for a
// reply there, while the idle event loop waits in poll.
std::optional<std::string> main_thread_wait(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall");
    std::string nr, addr, op, value, timeout;
    in >> nr >> addr >> op >> value >> timeout;
    if (nr == "202" && timeout == "0x0") return addr;
    return std::nullopt;
}

enum class End { quit, signal, display, display_hung, kill, early_kill };

struct Ending {
    const char* name;
    End how;
    int sig;            // for End::signal and End::kill
    const char* cause;  // as the log names it
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class SessionEndE2e : public ::testing::TestWithParam<Ending> {};

}  // namespace

TEST_P(SessionEndE2e, EveryEndRunsTheStopSequence) {
    const Ending& e = GetParam();
    if (std::system("ffprobe -version >/dev/null 2>&1 && ffmpeg -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe/ffmpeg not installed (scripts/deps.sh installs them)";
    PulseDaemon pulse("load-module module-null-sink sink_name=speaker rate=48000 channels=2\n"
                      "set-default-sink speaker\n");
    TORVI_NEED(pulse);
    ASSERT_EQ(pulse.run({"pactl", "set-sink-volume", "speaker", "80%"}), 0);
    XDisplay x;
    TORVI_NEED(x);
    torvi::test::H264Encoder encoder(stream_w, stream_h, 500'000, 10);
    ASSERT_TRUE(encoder);

    LinkedPhone phone;
    phone.use_display(x.name());
    ASSERT_NO_FATAL_FAILURE(phone.start());
    ASSERT_TRUE(phone.server->wait_ready()) << phone.box.read_log();
    torvi::e2e::Pinger alive(phone.udp);
    const auto win = x.find_main_window(60s);
    ASSERT_TRUE(win) << "no window on " << x.name();
    // A call rings on the phone: the PC's sound goes down.
    ASSERT_TRUE(phone.link->send(call_state, peer::Bytes{1}));
    ASSERT_TRUE(pulse.sink_reaches("speaker", 20, 20s)) << pulse.sink_percent("speaker") << "\n" << phone.box.read_log();

    // The phone shows its screen; its window goes beside the main one.
    open_page(x, *win, 4);
    peer::Bytes shown{1};
    for (int v : {stream_w, stream_h}) {
        shown.push_back(static_cast<std::uint8_t>(v));
        shown.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    ASSERT_TRUE(phone.link->send(phone_screen_shown, shown));
    // Qt adds the program's name to a title without it.
    const auto mirror = x.find_window("Torvi · Tela do celular — Torvi Server", 20s);
    ASSERT_TRUE(mirror) << phone.box.read_log();
    const int mirror_x = win->x + win->width + 10;
    x.move(*mirror, mirror_x, 0);

    // The Features page's screen card records: its button turns red.
    const int card_x0 = win->x + 250, card_x1 = win->x + 559, card_y0 = win->y + 68 + 248 + 120,
              card_y1 = win->y + 68 + 484;
    const auto record = wait_until([&] { return find_face(x, card_x0, card_y0, card_x1, card_y1, {plain_face, plain_hover}); });
    ASSERT_TRUE(record) << "no record button";
    x.click(record->x1 - 14, record->mid_y());
    ASSERT_TRUE(wait_until([&] { return find_face(x, card_x0, card_y0, card_x1, card_y1, {red_face, red_hover}); }))
        << "the recording did not start\n" << phone.box.read_log();

    // Ten pictures a second, as the phone films them; encoded beforehand, so
    // that they leave on time.
    std::vector<std::vector<std::vector<std::uint8_t>>> pictures;
    for (int i = 0; i < frames_sent; ++i) {
        const bool last = i + 1 == frames_sent;
        const auto f = encoder.encode_i420(torvi::test::flat_i420(stream_w, stream_h, last ? 235 : 16 + i, 128, 128), i,
                                           i == 0);
        ASSERT_FALSE(f.au.empty());
        pictures.push_back(torvi::test::fragment(static_cast<std::uint32_t>(i + 1), f.au, f.key));
    }
    const auto first_sent = std::chrono::steady_clock::now();
    const bool early = e.how == End::early_kill;
    // When each picture really left: a loaded machine may wake this thread late.
    std::vector<double> sent_at;
    for (int i = 0; i < frames_sent; ++i) {
        if (early && i * frame_gap >= early_end) break;
        std::this_thread::sleep_until(first_sent + i * frame_gap);
        sent_at.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - first_sent).count());
        for (const auto& d : pictures[static_cast<std::size_t>(i)]) phone.udp.send(d);
    }
    const auto sent = static_cast<long>(sent_at.size());
    if (early) {
        // The end comes once the file is there, however late a loaded server opens it.
        std::this_thread::sleep_until(first_sent + early_end);
        ASSERT_TRUE(wait_until([&] { return !recordings_in(phone.box.root()).empty(); }))
            << "no file was opened\n" << phone.box.read_log();
    } else {
        // The mirror shows the last picture once the server has taken them all.
        const int spot_x = std::min(mirror_x + 40, 1279), spot_y = mirror->height / 2;
        ASSERT_TRUE(wait_until([&] {
            const auto px = x.row(spot_y, spot_x, spot_x + 1);
            return !px.empty() && torvi::e2e::near_colour(px[0], 0xFFFFFF, 40);
        })) << "the mirror never showed the last picture";
    }

    const std::size_t log_before = phone.box.read_log().size();
    switch (e.how) {
    case End::quit: {
        // The System page's quit, pressed twice: once to arm it, once to confirm.
        open_page(x, *win, 5);
        const int x0 = win->x + 600, x1 = win->x + 940, y0 = win->y + 68, y1 = win->y + win->height - 4;
        std::optional<Box> quit;
        const bool seen = wait_until([&] {
            x.wheel(win->x + 500, win->y + 300, 10);
            quit = find_face(x, x0, y0, x1, y1, {red_face, red_hover});
            return quit.has_value();
        });
        ASSERT_TRUE(seen) << "no quit button";
        x.click(quit->x1 - 14, quit->mid_y());
        ASSERT_TRUE(wait_until([&] {
            auto armed = find_face(x, x0, y0, x1, y1, {red_face, red_hover});
            return armed && armed->x0 < quit->x0 - 10;
        })) << "quit was not armed";
        x.click(quit->x1 - 14, quit->mid_y());
        break;
    }
    case End::signal:
    case End::kill:
    case End::early_kill: ::kill(phone.server->pid(), e.sig); break;
    case End::display: x.end_server(); break;
    case End::display_hung: {
        const auto frozen = std::chrono::steady_clock::now();
        x.freeze();
        // The window's next call that wants an answer waits for good: the
        // same wait, seen for a quarter of a second, is no passing lock.
        std::optional<std::string> waits_on;
        int seen = 0;
        ASSERT_TRUE(wait_until([&] {
            const auto now = main_thread_wait(phone.server->pid());
            seen = now && now == waits_on ? seen + 1 : 0;
            waits_on = now;
            return seen >= 5;
        }, 30s)) << "the window never waited for the X server";
        std::printf("%s: the window's thread waited for the X server %.2f s after it stopped\n", e.name,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - frozen).count());
        ::kill(phone.server->pid(), e.sig);
        break;
    }
    }
    const auto asked = std::chrono::steady_clock::now();
    const auto code = phone.server->wait_exit(30s);
    ASSERT_TRUE(code) << "still running\n" << phone.box.read_log();
    std::printf("%s: ended %.2f s after it was asked\n", e.name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    x.thaw();
    std::string log = phone.box.read_log();
    // It ended at the deadline, without the window.
    if (e.how == End::display_hung) {
        EXPECT_NE(log.find("[UI] a janela não respondeu ao fim em 5 s", log_before), std::string::npos) << log;
    }

    long at_least = frames_sent - 2;
    std::error_code ec;
    if (early) {
        EXPECT_EQ(*code, 128 + SIGKILL);
        // Whatever had reached the disk: a file that plays, or none at all.
        torvi::e2e::Server again(phone.box, phone.server_args);
        EXPECT_TRUE(again.wait_for_log("[REC] gravação interrompida ", 20s, log_before))
            << phone.box.read_log().substr(log_before);
        again.stop();
        log = phone.box.read_log();
        if (log.find("[REC] gravação interrompida sem imagem, removida: ", log_before) != std::string::npos) {
            EXPECT_EQ(recordings_in(phone.box.root()), std::vector<fs::path>{}) << log;
            EXPECT_TRUE(fs::is_empty(phone.box.state_dir() / "recordings", ec) || ec) << "a journal was left behind";
            return;
        }
        EXPECT_NE(log.find("[REC] gravação interrompida recuperada: ", log_before), std::string::npos) << log;
        at_least = 1;
    } else if (e.how == End::kill) {
        EXPECT_EQ(*code, 128 + SIGKILL);
        // The next start finds the unfinished file and indexes what reached
        // the disk: all but the last seconds.
        at_least = frames_sent - 2 - static_cast<long>(2s / frame_gap);
        torvi::e2e::Server again(phone.box, phone.server_args);
        EXPECT_TRUE(again.wait_for_log("[REC] gravação interrompida recuperada: ", 20s, log_before))
            << phone.box.read_log().substr(log_before);
        // The Home page's activity says so too.
        const auto home = x.find_window("Torvi Server", 20s);
        ASSERT_TRUE(home) << "no window after the restart";
        std::string words;
        EXPECT_TRUE(wait_until([&] {
            words = activity_words(x, *home, phone.box.root());
            std::ranges::replace(words, '\n', ' ');
            // The line may wrap after "interrompida", and the reader may see a
            // mark at the wrap.
            return words.find("Gravação interrompida") != std::string::npos &&
                   words.find("recuperada: Tela do cel") != std::string::npos;
        }, 30s)) << words;
        again.stop();
        log = phone.box.read_log();
    } else {
        EXPECT_EQ(*code, 0) << torvi::e2e::read_file(phone.box.root() / "server.err");
        EXPECT_NE(log.find(std::string("[UI] encerrado (") + e.cause + ")", log_before), std::string::npos) << log;
        EXPECT_EQ(log.find("[REC] a gravação não terminou", log_before), std::string::npos) << log;
        EXPECT_EQ(pulse.sink_percent("speaker"), 80);
    }

    const auto files = recordings_in(phone.box.root());
    ASSERT_EQ(files.size(), 1u) << log;
    const Probe p = probe(files[0]);
    EXPECT_NE(p.text.find("codec_name=h264"), std::string::npos) << p.text;
    EXPECT_GE(p.frames, at_least) << p.text;
    EXPECT_LE(p.frames, sent) << p.text;
    // Each sample lasts as long as the gap to the next; the last as the one
    // before: the file's length is that of the pictures it holds, as sent.
    const double per_frame = std::chrono::duration<double>(frame_gap).count();
    const auto held = static_cast<std::size_t>(std::clamp<long>(p.frames, 2, sent));
    const double as_sent = sent_at[held - 1] - sent_at[0] + (sent_at[held - 1] - sent_at[held - 2]);
    // A lone picture is given 1/30 s, not a gap.
    if (p.frames > 1) {
        EXPECT_NEAR(p.seconds, as_sent, 2 * per_frame) << p.text;
    }
    // Decoded in the file's own time base: by default ffmpeg counts in
    // 1/(average rate), which merges pictures that came in close together
    // and then reports its own timestamps as out of order.
    int status = -1;
    const std::string decoded =
        output_of("ffmpeg -v error -i '" + files[0].string() + "' -enc_time_base -1 -f null - 2>&1", &status);
    EXPECT_EQ(status, 0) << decoded;
    EXPECT_EQ(decoded, "");
    EXPECT_TRUE(fs::is_empty(phone.box.state_dir() / "recordings", ec) || ec) << "a journal was left behind";
}

INSTANTIATE_TEST_SUITE_P(Endings, SessionEndE2e,
                         ::testing::Values(Ending{"Quit", End::quit, 0, "Sair"},
                                           Ending{"SIGTERM", End::signal, SIGTERM, "SIGTERM"},
                                           Ending{"SIGHUP", End::signal, SIGHUP, "SIGHUP"},
                                           Ending{"SIGINT", End::signal, SIGINT, "SIGINT"},
                                           Ending{"DisplayGone", End::display, 0, "conexão com a tela perdida"},
                                           Ending{"SIGTERMWithTheDisplayHung", End::display_hung, SIGTERM, "SIGTERM"},
                                           Ending{"SIGKILL", End::kill, SIGKILL, nullptr},
                                           Ending{"SIGKILLAtHalfASecond", End::early_kill, SIGKILL, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });
