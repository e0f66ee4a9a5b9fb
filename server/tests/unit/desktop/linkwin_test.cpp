#include "base/appstate.hpp"
#include "desktop/linkwin.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using torvi::link::feature::FileReceived;

namespace {

// Waits until the feed holds `n` lines; the features thread works on its own.
std::vector<torvi::appstate::ActivityEntry> feed_with(std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        auto feed = torvi::appstate::activity_copy();
        if (feed.size() >= n || std::chrono::steady_clock::now() > until) return feed;
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace

TEST(LinkFeatures, ReceivedFilesReachTheActivityFeed) {
    torvi::test::TempHome home;
    torvi::appstate::detail::reset();
    auto [tx, rx] = torvi::chan::unbounded<torvi::link::FeatureEvent>();
    torvi::linkwin::FeaturesContext ctx;
    ctx.link = std::make_shared<torvi::link::LinkState>();
    ctx.events = std::move(rx);
    ASSERT_TRUE(torvi::linkwin::start_features_thread(std::move(ctx)));

    const fs::path photo = home.root() / "IMG_1.jpg";
    std::ofstream(photo) << std::string(2048, 'x');
    std::ofstream(home.root() / "log.json") << "{}";

    // Three photos in a row share one line; an ordinary file starts a new one,
    // and the next photo starts its own streak again.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tx.send(FileReceived{photo, 1}));
    ASSERT_TRUE(tx.send(FileReceived{home.root() / "notas.txt", 0}));
    ASSERT_TRUE(tx.send(FileReceived{photo, 1}));
    // A phone log record is filed by its own handler.
    ASSERT_TRUE(tx.send(FileReceived{home.root() / "log.json", 6}));
    ASSERT_TRUE(tx.send(FileReceived{home.root() / "outro.bin", 9}));

    const auto feed = feed_with(5);
    ASSERT_EQ(feed.size(), 5u);
    EXPECT_EQ(feed[0].text, "Recebido: outro.bin");
    EXPECT_EQ(feed[1].text, "Registro do celular guardado: log.json");
    EXPECT_EQ(feed[2].text, "Backup: 1 foto (2 KB)");
    EXPECT_EQ(feed[2].kind, 5);
    EXPECT_EQ(feed[3].text, "Recebido: notas.txt");
    EXPECT_EQ(feed[3].kind, 1);
    EXPECT_EQ(feed[4].text, "Backup: 3 fotos (6 KB)");
}
