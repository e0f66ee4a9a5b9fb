// Screenshots that cannot be taken are told to the user and to the phone.
#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "desktop/screenshot.hpp"
#include "features/phonefiles/arrivals.hpp"
#include "link/transfer.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
namespace ss = torvi::screenshot;
using torvi::platform::ScreenFailure;

namespace {

TEST(Screenshot, FileNameFollowsTheLogStamp) {
    EXPECT_EQ(ss::file_name("2024-01-31 08:05:09Z"), "Print PC 2024-01-31 08-05-09Z.png");
}

// The failure notice that reaches the phone, read from the session's writer.
std::string notice_of(torvi::chan::Receiver<torvi::link::LinkMessage>& writer) {
    auto m = writer.try_recv();
    if (!m) return "(nothing sent)";
    EXPECT_EQ(m->kind, 10);
    EXPECT_GE(m->payload.size(), 4u);
    if (m->payload.size() < 4) return {};
    EXPECT_EQ(m->payload[0], 2);
    EXPECT_EQ(m->payload[1], 0);
    return std::string(m->payload.begin() + 4, m->payload.end());
}

// A link session whose writer the test reads, in an English window.
struct PhoneLink {
    torvi::test::TempHome home;
    std::shared_ptr<torvi::link::LinkState> link = std::make_shared<torvi::link::LinkState>();
    torvi::chan::Receiver<torvi::link::LinkMessage> rx;
    PhoneLink() {
        torvi::i18n::init_language("en");
        torvi::appstate::detail::reset();
        auto [tx, r] = torvi::chan::bounded<torvi::link::LinkMessage>(8);
        rx = std::move(r);
        link->session = torvi::link::SessionHandle{tx, nullptr, nullptr, 1};
    }
    ~PhoneLink() { torvi::i18n::init_language("pt"); }
};

// The notice once a screenshot's thread sent it.
std::string next_notice(torvi::chan::Receiver<torvi::link::LinkMessage>& writer) {
    for (int i = 0; i < 1000 && writer.size() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return notice_of(writer);
}

TEST(Screenshot, FailuresReachThePhoneAndTheActivityList) {
    PhoneLink p;
    auto& [home, link, rx] = p;

    // No display at all: this binary runs without a GUI application.
    ASSERT_TRUE(torvi::phonefiles::handle({link, home.root()}, torvi::link::feature::ScreenshotRequest{}));
    // The picture is taken on a thread of its own.
    EXPECT_EQ(next_notice(rx), "Print falhou: sem acesso à tela");
    ASSERT_FALSE(torvi::appstate::activity_copy().empty());
    // Kept in Portuguese, shown in the window's language.
    EXPECT_EQ(torvi::appstate::activity_copy().front().text, "Print falhou: sem acesso à tela");
    EXPECT_EQ(torvi::i18n::tr_formatted(torvi::appstate::activity_copy().front().text),
              "Screenshot failed: no access to the screen");
    EXPECT_EQ(torvi::appstate::activity_copy().front().kind, torvi::appstate::kind::failure);

    const auto pictures = home.root() / "Imagens";
    setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    const std::pair<ss::Grab, std::string> cases[] = {
        {[] { return std::unexpected(ScreenFailure::NoScreen); }, "tela não encontrada"},
        {[] { return std::unexpected(ScreenFailure::NoPicturesFolder); },
         "o portal do KDE só salva a captura na pasta de imagens, que não existe (" + pictures.string() + ")"},
        {[] { return std::unexpected(ScreenFailure::NoPicture); }, "o servidor gráfico não entregou a imagem da tela"},
        {[] { return torvi::platform::RgbaPixels{2, 2, std::vector<std::uint8_t>(15)}; }, "imagem inválida"},
    };
    for (const auto& [grab, error] : cases) {
        ss::take_and_queue(*link, home.root(), grab);
        EXPECT_EQ(notice_of(rx), "Print falhou: " + error);
    }
    unsetenv("XDG_PICTURES_DIR");
    // A folder that cannot be made: the system's text.
    torvi::test::write_file(home.root() / "file", "x");
    ss::take_and_queue(*link, home.root() / "file" / "sub",
                       [] { return torvi::platform::RgbaPixels{2, 1, {9, 9, 9, 255, 8, 9, 9, 255}}; });
    EXPECT_TRUE(notice_of(rx).starts_with("Print falhou: "));
    std::lock_guard lk(link->mu);
    EXPECT_TRUE(link->send_queue.empty());
}

// A grab that throws on the screenshot's own thread is a failed print like
// the others: in the activity list and told to the phone, not the log alone.
TEST(Screenshot, AGrabThatThrowsIsAFailedPrint) {
    PhoneLink p;
    auto& [home, link, rx] = p;
    ASSERT_TRUE(ss::start_take_and_queue(link, home.root(), []() -> std::expected<torvi::platform::RgbaPixels, ScreenFailure> {
        throw std::runtime_error("o compositor caiu");
    }));
    EXPECT_EQ(next_notice(rx), "Print falhou: o compositor caiu");
    ASSERT_FALSE(torvi::appstate::activity_copy().empty());
    EXPECT_EQ(torvi::appstate::activity_copy().front().text, "Print falhou: o compositor caiu");
}

torvi::platform::RgbaPixels picture(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> colour) {
    torvi::platform::RgbaPixels p{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) p.rgba.insert(p.rgba.end(), colour.begin(), colour.end());
    return p;
}

// A display server that would not show the screen hands over one colour
// (Xwayland's root is black); a real desktop never is.
TEST(Screenshot, APictureOfOneColourIsAFailureNeverSentAsSaved) {
    const std::array<std::uint8_t, 4> black{0, 0, 0, 255}, white{255, 255, 255, 255}, teal{31, 196, 107, 255};
    auto last_differs = picture(1280, 800, black);
    last_differs.rgba[last_differs.rgba.size() - 2] = 1;
    auto first_differs = picture(4, 4, white);
    first_differs.rgba[0] = 254;
    const struct {
        const char* name;
        torvi::platform::RgbaPixels pixels;
        bool one_colour;
    } cases[] = {
        {"black", picture(1280, 800, black), true},
        {"white", picture(3, 2, white), true},
        {"one colour", picture(7, 5, teal), true},
        {"one pixel", picture(1, 1, teal), true},
        {"the last pixel differs", last_differs, false},
        {"the first pixel differs", first_differs, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ss::one_colour(c.pixels), c.one_colour);

        PhoneLink p;
        ss::take_and_queue(*p.link, p.home.root() / "shots", [&] { return c.pixels; });
        std::lock_guard lk(p.link->mu);
        if (c.one_colour) {
            EXPECT_EQ(notice_of(p.rx), "Print falhou: o servidor gráfico não entregou a imagem da tela");
            EXPECT_TRUE(p.link->send_queue.empty());
            EXPECT_FALSE(fs::exists(p.home.root() / "shots") && !fs::is_empty(p.home.root() / "shots"));
            continue;
        }
        EXPECT_EQ(notice_of(p.rx), "(nothing sent)");
        ASSERT_EQ(p.link->send_queue.size(), 1u);
        EXPECT_EQ(p.link->send_queue.front().file_class, torvi::link::fileclass::gallery);
        EXPECT_TRUE(p.link->send_queue.front().delete_after);
        EXPECT_TRUE(fs::is_regular_file(p.link->send_queue.front().path));
    }
}

// The portal may wait for the user for minutes: a second request meanwhile
// fails at once, told to the phone like any failure.
TEST(Screenshot, ASecondRequestWhileOneWaitsIsAnsweredWithTheFailure) {
    PhoneLink p;
    auto& [home, link, rx] = p;
    std::promise<void> user;
    auto answered = user.get_future().share();
    ASSERT_TRUE(ss::start_take_and_queue(link, home.root(), [answered]() -> std::expected<torvi::platform::RgbaPixels, ScreenFailure> {
        answered.wait();
        return std::unexpected(ScreenFailure::NoAccess);
    }));
    EXPECT_FALSE(ss::start_take_and_queue(link, home.root(), [] { return std::unexpected(ScreenFailure::NoScreen); }));
    EXPECT_EQ(notice_of(rx), "Print falhou: o print anterior ainda espera a tela");
    ASSERT_FALSE(torvi::appstate::activity_copy().empty());
    EXPECT_EQ(torvi::i18n::tr_formatted(torvi::appstate::activity_copy().front().text),
              "Screenshot failed: the previous screenshot is still waiting for the screen");

    user.set_value();
    EXPECT_EQ(next_notice(rx), "Print falhou: sem acesso à tela");
    // Once the first is over, a request is taken again.
    bool taken = false;
    for (int i = 0; i < 1000 && !taken; ++i) {
        taken = ss::start_take_and_queue(link, home.root(), [] { return std::unexpected(ScreenFailure::NoScreen); });
        if (!taken) {
            (void)rx.try_recv();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(taken);
    EXPECT_EQ(next_notice(rx), "Print falhou: tela não encontrada");
}

}  // namespace
