// A screenshot the phone asks for on GNOME on Wayland shows what is on the
// screen, reaches the phone's gallery, and leaves no copy in the user's folders.
#include "e2e/linked_phone.hpp"
#include "need.hpp"
#include "on_desktop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace torvi::e2e {
namespace {

constexpr std::uint8_t screenshot_kind = 9, offer_kind = 2, accept_kind = 3, chunk_kind = 5, end_kind = 6,
                       result_kind = 7, answer_kind = 0x0A;
constexpr std::uint8_t gallery = 2;

// The plain files directly in a folder.
std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) out.insert(it->path().filename().string());
    return out;
}

// The share of one field in png-stats' JSON line, or -1.
double stat(const std::string& json, const std::string& key) {
    const auto at = json.find("\"" + key + "\": ");
    return at == std::string::npos ? -1 : std::stod(json.substr(at + key.size() + 4));
}

// The share of the screen near `colour` in png-stats' reading of `png`, or -1.
double colour_share(const testx::GnomeSession& gnome, const fs::path& png, const std::string& colour,
                    std::string* stats = nullptr) {
    std::string out;
    if (gnome.run_tool("png-stats", {png.string(), "--colour", colour, "--tolerance", "16"}, &out) != 0) out.clear();
    if (stats) *stats = out;
    return out.empty() ? -1 : stat(out, "colour");
}

// Whether the screen, as mutter's own screen cast sees it, shows `colour` over
// at least `share` of it within `limit`. A new window is told it is active
// before the Shell shows it.
bool screen_shows_colour(const testx::GnomeSession& gnome, const std::string& colour, double share,
                         std::chrono::seconds limit) {
    const fs::path shot = gnome.dir() / "screen-before-grab.png";
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (gnome.run_tool("screen-shot", {shot.string()}) == 0 && colour_share(gnome, shot, colour) > share)
            return true;
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

TEST(GnomeScreenshot, TheScreenWithANativeWindowReachesTheGalleryAndNoCopyStays) {
    testx::GnomeSession gnome;
    TORVI_NEED(gnome);
    const fs::path home = std::getenv("HOME");  // the session's: the portal writes there
    // Qt's own choice (Wayland where its plugin is installed), and X11 through
    // Xwayland, whose root window is black.
    for (const std::string platform : {"", "xcb"}) {
        SCOPED_TRACE("QT_QPA_PLATFORM=" + platform);
        LinkedPhone l;
        on_desktop(l.box, gnome, platform);
        ASSERT_NO_FATAL_FAILURE(l.start());
        ASSERT_TRUE(l.server->wait_for_log("[UI] pronto", 60s)) << l.box.read_log();
        ASSERT_TRUE(program_in_front()) << "the program's window did not come up";
        // Opened after the program's window, so that it is in front of it.
        const fs::path window_log = gnome.dir() / ("shot-window-" + platform + ".jsonl");
        testx::KitTool window(gnome, "event-window", {window_log.string(), "--colour", "1FC46B"});
        ASSERT_TRUE(window.running());
        ASSERT_TRUE(file_has_line(window_log, "\"active\"", 60s)) << "the native window did not come to the front";
        ASSERT_TRUE(screen_shows_colour(gnome, "1FC46B", 0.3, 60s)) << "the native window is not on the screen";
        // GNOME asks once whether programs may take screenshots.
        testx::KitTool consent(gnome, "consent", {"--timeout", "90"});
        const auto home_before = files_in(home), pictures_before = files_in(home / "Pictures");

        const peer::Bytes request{1};
        ASSERT_TRUE(l.link->send(screenshot_kind, request));
        std::optional<peer::Bytes> offer;
        for (int i = 0; i < 40 && !offer; ++i) {
            auto r = l.link->recv();
            ASSERT_TRUE(r) << "no answer to the request\n" << l.box.read_log();
            if (r->first == answer_kind) {
                std::size_t at = 2;
                FAIL() << "answered with a failure: " << peer::take_str(r->second, at).value_or("?");
            }
            if (r->first == offer_kind) offer = r->second;
        }
        ASSERT_TRUE(offer) << l.box.read_log();
        const std::uint32_t id = peer::rd32(*offer, 0);
        EXPECT_EQ((*offer)[12], gallery);
        std::size_t name_at = 21;
        EXPECT_TRUE(peer::take_str(*offer, name_at).value_or("").starts_with("Print PC "));

        peer::Bytes accept;
        peer::le32(accept, id);
        peer::le64(accept, 0);
        l.link->send(accept_kind, accept);
        std::string png;
        for (;;) {
            auto r = l.link->recv();
            ASSERT_TRUE(r) << "the file did not arrive whole";
            if (r->first == chunk_kind) png.append(r->second.begin() + 12, r->second.end());
            if (r->first == end_kind) break;
        }
        peer::Bytes result;
        peer::le32(result, id);
        result.push_back(0);
        peer::put_str(result, "/sdcard/Pictures/Torvi/shot.png");
        l.link->send(result_kind, result);

        const fs::path got = gnome.dir() / ("shot-" + platform + ".png");
        std::ofstream(got, std::ios::binary) << png;
        std::string stats;
        const double colour = colour_share(gnome, got, "1FC46B", &stats);
        ASSERT_FALSE(stats.empty()) << "png-stats could not read the grab";
        EXPECT_EQ(stat(stats, "width"), 1280) << stats;
        EXPECT_EQ(stat(stats, "height"), 800) << stats;
        // The window's body covers about half of the screen; a black grab has none of it.
        EXPECT_GT(colour, 0.3) << stats;
        EXPECT_LT(stat(stats, "black"), 0.5) << stats;

        // The portal's copy is gone: nothing new in the session's home or its Pictures.
        EXPECT_EQ(files_in(home), home_before);
        EXPECT_EQ(files_in(home / "Pictures"), pictures_before);
    }
}

}  // namespace
}  // namespace torvi::e2e
