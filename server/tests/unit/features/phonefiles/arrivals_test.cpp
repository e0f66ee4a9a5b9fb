#include "support/link_events_fixture.hpp"

using namespace torvi::test::link_rig;

namespace {

TEST(LinkFeatures, ReceivedFilesReachTheActivityFeed) {
    Rig rig;
    rig.start();
    const fs::path photo = rig.home.root() / "IMG_1.jpg";
    std::ofstream(photo) << std::string(2048, 'x');
    std::ofstream(rig.home.root() / "log.json") << "{}";

    // Three photos in a row share one line; an ordinary file starts a new one,
    // and the next photo starts its own streak again.
    for (int i = 0; i < 3; ++i) rig.send(feature::FileReceived{photo, 1});
    rig.send(feature::FileReceived{rig.home.root() / "notas.txt", 0});
    rig.send(feature::FileReceived{photo, 1});
    // A phone log record is filed by its own handler.
    rig.send(feature::FileReceived{rig.home.root() / "log.json", 6});
    rig.send(feature::FileReceived{rig.home.root() / "outro.bin", 9});

    // The feed line comes before the history row: both only once all is handled.
    rig.settle();
    const auto feed = appstate::activity_copy();
    ASSERT_EQ(feed.size(), 5u);
    EXPECT_EQ(feed[0].text, "Recebido: outro.bin");
    EXPECT_EQ(feed[1].text, "Registro do celular guardado: log.json");
    EXPECT_EQ(feed[2].text, "Backup: 1 foto (2 KB)");
    EXPECT_EQ(feed[2].kind, 5);
    EXPECT_EQ(feed[3].text, "Recebido: notas.txt");
    EXPECT_EQ(feed[3].kind, 1);
    EXPECT_EQ(feed[4].text, "Backup: 3 fotos (6 KB)");

    // Only the ordinary files are history rows, with their path on the PC.
    std::vector<std::string> saved;
    for (const auto& r : torvi::appstate::history_snapshot())
        if (r.status == "Salvo" && r.incoming && r.path) saved.push_back(r.name);
    EXPECT_EQ(saved, (std::vector<std::string>{"outro.bin", "notas.txt"}));
}

TEST(LinkFeatures, AScreenshotWaitingOnThePortalHoldsUpNothing) {
    Rig rig("body");
    TORVI_NEED(rig);
    auto answer = std::make_shared<std::promise<void>>();
    auto asked = std::make_shared<std::atomic<int>>(0);
    rig.grab = [answered = std::shared_future<void>(answer->get_future()), asked]()
        -> std::expected<torvi::platform::RgbaPixels, torvi::platform::ScreenFailure> {
        ++*asked;
        answered.wait();  // a portal that has not answered yet
        return std::unexpected(torvi::platform::ScreenFailure::NoPicture);
    };
    rig.start();
    rig.send(feature::ScreenshotRequest{});
    rig.send(feature::ScreenshotRequest{});  // a second tap while the first waits
    for (int i = 0; i < 3; ++i) rig.send(note("Chat", "Ana " + std::to_string(i)));
    const auto c = rig.calls(3);
    ASSERT_EQ(c.size(), 3u) << "the toasts came while the portal kept the screenshot waiting";
    EXPECT_NE(c[2].find("Ana 2"), std::string::npos) << c[2];
    std::vector<std::string> answers;
    for (const auto& m : rig.settle())
        if (m.kind == 0x0A) answers.emplace_back(m.payload.begin() + 4, m.payload.end());
    EXPECT_EQ(answers, std::vector<std::string>{"Print falhou: o print anterior ainda espera a tela"})
        << "the second tap is answered at once; the first waits for the portal";

    answer->set_value();
    std::optional<LinkMessage> reply;
    while (auto m = rig.phone.recv_timeout(10s)) {
        if (m->kind == 0x0A) {
            reply = std::move(*m);
            break;
        }
    }
    ASSERT_TRUE(reply) << "the screenshot's answer reached the phone";
    EXPECT_EQ(reply->payload.at(0), 2);
    EXPECT_EQ(asked->load(), 1) << "the second request never reached the portal";
}

TEST(LinkFeatures, SentAndFailedTransfersReachTheHistory) {
    Rig rig("body");
    TORVI_NEED(rig);
    rig.start();
    rig.send(feature::FileSent{"a.pdf", 2048, 0});
    rig.send(feature::FileSent{"print.png", 10, 2});
    rig.send(feature::FileSent{"quieto.txt", 5, 1});
    rig.send(feature::TransferFailed{"", "cancelado no celular", true});
    rig.send(feature::TransferFailed{"b.zip", "recusado", false});
    rig.settle();
    const auto h = torvi::appstate::history_snapshot();
    ASSERT_EQ(h.size(), 5u);
    struct Row {
        std::string name, status;
        std::uint64_t size;
        bool incoming, ok;
    } want[] = {{"b.zip", "recusado", 0, false, false},
                {"arquivo", "cancelado no celular", 0, true, false},
                {"quieto.txt", "Enviado", 5, false, true},
                {"print.png", "Na galeria", 10, false, true},
                {"a.pdf", "Enviado", 2048, false, true}};
    for (std::size_t i = 0; i < h.size(); ++i) {
        EXPECT_EQ(h[i].name, want[i].name);
        EXPECT_EQ(h[i].status, want[i].status) << h[i].name;
        EXPECT_EQ(h[i].size, want[i].size) << h[i].name;
        EXPECT_EQ(h[i].incoming, want[i].incoming) << h[i].name;
        EXPECT_EQ(h[i].ok, want[i].ok) << h[i].name;
        EXPECT_FALSE(h[i].path) << h[i].name;
        EXPECT_EQ(h[i].time.size(), 5u);
    }
    const auto feed = appstate::activity_copy();
    ASSERT_EQ(feed.size(), 3u) << "failures make no line";
    EXPECT_EQ(feed[0].text, "Enviado ao celular: quieto.txt");
    EXPECT_EQ(feed[0].kind, 2);
    EXPECT_EQ(feed[1].text, "Print do PC salvo na galeria do celular");
    EXPECT_EQ(feed[1].kind, 6);
    EXPECT_EQ(feed[2].text, "Enviado ao celular: a.pdf");
    const auto c = rig.calls(1);
    ASSERT_EQ(c.size(), 1u) << "only the Downloads destination has a toast";
    EXPECT_EQ(c[0], "Notify|Torvi|0||Enviado ao celular|a.pdf\\nDownloads/Torvi no celular||suppress-sound=true;|-1");
}

// A partial's name held by something else: the Files page has a row that
// opens what was kept aside.
TEST(LinkFeatures, APartialKeptAsideIsARowOfTheHistory) {
    Rig rig("body");
    TORVI_NEED(rig);
    rig.start();
    rig.send(feature::PartialKeptAside{"nota.txt", "/home/u/.cache/Torvi/tmp/0123456789abcdef.part.bad"});
    rig.settle();
    const auto h = torvi::appstate::history_snapshot();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].name, "nota.txt");
    EXPECT_EQ(h[0].status, "Parcial à parte");
    EXPECT_EQ(h[0].path, fs::path("/home/u/.cache/Torvi/tmp/0123456789abcdef.part.bad"));
    EXPECT_TRUE(h[0].incoming);
    EXPECT_FALSE(h[0].ok);
}

TEST(LinkFeatures, TheOpenFolderLosesFilesOlderThanADay) {
    torvi::test::TempHome home;
    const fs::path dir = home.root() / "Abrir";
    fs::create_directories(dir / "pasta");
    const auto now = fs::file_time_type::clock::now();
    struct Case {
        const char* name;
        std::chrono::seconds age;
        bool kept;
    } cases[] = {
        {"exactly a day", 86'400s, true},
        {"a second more", 86'401s, false},
        {"in the future", -3600s, true},
        {"fresh", 10s, true},
    };
    for (const auto& c : cases) {
        torvi::test::write_file(dir / c.name, "x");
        fs::last_write_time(dir / c.name, now - c.age);
    }
    fs::last_write_time(dir / "pasta", now - 100'000s);
    torvi::phonefiles::clean_open_folder(dir, now);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.kept) << c.name;
    EXPECT_TRUE(fs::exists(dir / "pasta")) << "folders are left alone";
    torvi::phonefiles::clean_open_folder(home.root() / "none", now);  // a missing folder is no error
}

}  // namespace
