#include "support/commands_fixture.hpp"
#include "platform/folders.hpp"
#include "support/eventually.hpp"

#include <future>
#include <thread>

using namespace torvi::test::command_rig;

namespace {

TEST_F(Commands, SendClipboardSendsTheTextAsSealedFragments) {
    auto cipher = paired_session();
    (void)sealed_of_kind(cipher, 2);
    std::string text;
    for (int i = 0; i < 300; ++i) text += "linha " + std::to_string(i) + " · ";
    clip->text = text;
    run(cmd::SendClipboard{});
    auto frags = sealed_of_kind(cipher, 2);
    ASSERT_GE(frags.size(), 2u);
    peer::Reassembly r;
    std::optional<std::string> whole;
    for (const auto& f : frags)
        if (auto w = r.feed(f)) whole = w;
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, text);
    std::size_t chars = 0;
    for (int i = 0; i < 300; ++i) chars += 6 + std::to_string(i).size() + 3;
    EXPECT_TRUE(activity_has(2, "Área de transferência enviada (" + std::to_string(chars) + " caracteres)"));
}

TEST_F(Commands, SendClipboardPrefersTheTextTheWatcherReported) {
    auto cipher = paired_session();
    (void)sealed_of_kind(cipher, 2);
    auto [tx, rx] = torvi::chan::bounded<std::string>(8);
    core->feature<torvi::features::ClipboardFeature>().texts = std::move(rx);
    core->set_require_pairing(true);
    run(cmd::SetClipAuto{false});
    ASSERT_TRUE(tx.try_send("copiado antes"));
    core->periodic(now);
    EXPECT_TRUE(sealed_of_kind(cipher, 2).empty()) << "not sent by itself with clip_auto off";
    clip->text.reset();
    image = torvi::protocol::Bytes{1, 2, 3};  // no link session: the image is not looked at
    run(cmd::SendClipboard{});
    auto frags = sealed_of_kind(cipher, 2);
    ASSERT_EQ(frags.size(), 1u);
    peer::Reassembly r;
    EXPECT_EQ(r.feed(frags[0]), "copiado antes");
    EXPECT_TRUE(activity_has(2, "Área de transferência enviada (13 caracteres)"));
}

TEST_F(Commands, SendClipboardReportsWhatStopsIt) {
    // Nothing on the clipboard and no link for an image.
    run(cmd::SendClipboard{});
    EXPECT_TRUE(activity_has(8, "Área de transferência do PC vazia"));

    // Text, but the phone is connected without pairing.
    torvi::appstate::detail::reset();
    core->set_require_pairing(false);
    from_phone(start());
    clip->text = "oi";
    run(cmd::SendClipboard{});
    EXPECT_TRUE(activity_has(8, "Conecte e pareie o celular para enviar a cópia"));

    // An image with an older phone app: the text path, here with no text.
    torvi::appstate::detail::reset();
    clip->text.reset();
    image = torvi::protocol::Bytes{0x89, 'P', 'N', 'G'};
    link_up();
    torvi::main::phone_app_version_code.store(2'012'999);
    run(cmd::SendClipboard{});
    EXPECT_TRUE(activity_has(8, "Área de transferência do PC vazia"));
    EXPECT_TRUE(core->workers.link->send_queue.empty());
}

TEST_F(Commands, SendClipboardQueuesAnImageForANewEnoughLinkedPhone) {
    link_up();
    torvi::main::phone_app_version_code.store(2'013'000);
    image = torvi::protocol::Bytes(3000, 0x42);
    run(cmd::SendClipboard{});
    std::lock_guard lk(core->workers.link->mu);
    ASSERT_EQ(core->workers.link->send_queue.size(), 1u);
    const auto& e = core->workers.link->send_queue.front();
    EXPECT_EQ(e.name, "copia.png");
    EXPECT_TRUE(e.delete_after);
    EXPECT_EQ(e.file_class, 5);
    EXPECT_EQ(e.path.filename(), "copia-1.png");
    EXPECT_EQ(read_file(e.path), std::string(3000, 0x42));
    EXPECT_TRUE(activity_has(2, "Imagem da área de transferência enviada (3 KB)"));  // 2.93 KB
}

// The image is written by the thread that read it, before the core hears of
// it: the core's command returns while that thread is held, and when it takes
// the answer the file is there to be queued.
TEST_F(Commands, SendClipboardWritesTheImageOnTheReadingThread) {
    link_up();
    torvi::main::phone_app_version_code.store(2'013'000);
    std::promise<void> release;
    std::thread reader;
    core->feature<torvi::features::ClipboardFeature>().clipboard_image = [&](auto done) {
        reader = std::thread([done, held = release.get_future()]() mutable {
            held.wait();
            done(torvi::protocol::Bytes(700, 0x42));
        });
    };
    run(cmd::SendClipboard{});
    auto images = [] {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(*torvi::platform::temp_folder()))
            if (e.path().filename().string().starts_with("copia-")) found.push_back(e.path());
        return found;
    };
    EXPECT_TRUE(images().empty()) << "nothing is written before the image is read";
    release.set_value();
    reader.join();
    const auto written = images();
    ASSERT_EQ(written.size(), 1u) << "written on the reading thread, before the core took the answer";
    EXPECT_EQ(read_file(written[0]), std::string(700, 0x42));
    {
        std::lock_guard lk(core->workers.link->mu);
        EXPECT_TRUE(core->workers.link->send_queue.empty());
    }
    core->periodic(now);
    std::lock_guard lk(core->workers.link->mu);
    ASSERT_EQ(core->workers.link->send_queue.size(), 1u);
    EXPECT_EQ(core->workers.link->send_queue.front().path, written[0]);
}

// Images the watcher reports (files it wrote) go to a linked phone new enough
// for them, and only while the user lets the clipboard follow the phone; the
// others are removed.
TEST_F(Commands, WatchedClipboardImagesAreQueuedWhileClipAutoIsOn) {
    auto [tx, rx] = torvi::chan::bounded<torvi::clipimg::SavedImage>(2);
    core->feature<torvi::features::ClipboardFeature>().images = std::move(rx);
    auto watched = [&](const std::string& name, std::size_t size) {
        const auto path = home.root() / name;
        write_file(path, std::string(size, 0x42));
        EXPECT_TRUE(tx.try_send(torvi::clipimg::SavedImage{path, size}));
        return path;
    };
    (void)paired_session();
    run(cmd::SetClipAuto{true});
    core->periodic(now);
    EXPECT_FALSE(torvi::clipboard::send_images.load()) << "no link session yet";
    const auto early = watched("early.png", 3);
    core->periodic(now);

    link_up();
    const auto sent = watched("sent.png", 5000);
    core->periodic(now);
    EXPECT_TRUE(torvi::clipboard::send_images.load());
    {
        std::lock_guard lk(core->workers.link->mu);
        ASSERT_EQ(core->workers.link->send_queue.size(), 1u) << "the image before the link came is dropped";
        const auto& e = core->workers.link->send_queue.front();
        EXPECT_EQ(e.name, "copia.png");
        EXPECT_TRUE(e.delete_after);
        EXPECT_EQ(e.file_class, 5);
        EXPECT_EQ(e.path, sent);
    }
    EXPECT_EQ(torvi::test::log_count("[CLIP] imagem PC -> celular (5000 bytes)"), 1u);

    run(cmd::SetClipAuto{false});
    const auto late = watched("late.png", 2);
    core->periodic(now);
    EXPECT_FALSE(torvi::clipboard::send_images.load());
    {
        std::lock_guard lk(core->workers.link->mu);
        EXPECT_EQ(core->workers.link->send_queue.size(), 1u);
    }
    EXPECT_TRUE(torvi::testing::eventually([&] { return !fs::exists(early) && !fs::exists(late); }))
        << "an image not sent is not left in the temporary folder";
    EXPECT_TRUE(fs::exists(sent));
}

}  // namespace
