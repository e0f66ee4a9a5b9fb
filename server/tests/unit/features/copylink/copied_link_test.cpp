#include "support/link_events_fixture.hpp"

using namespace torvi::test::link_rig;

namespace {

TEST(LinkFeatures, LinksFromThePhoneOpenOnlyWhenTheTextIsOneLink) {
    Rig rig;
    rig.start();
    rig.send(feature::PhoneLink{"  https://a.example/x?y=1 \n"});
    rig.send(feature::PhoneLink{"veja https://a.example/x"});
    rig.send(feature::PhoneLink{"ftp://a.example/x"});
    rig.settle();
    EXPECT_EQ(rig.opened, std::vector<std::string>{"https://a.example/x?y=1"});
    rig.open_fails = true;
    rig.send(feature::PhoneLink{"http://b.example"});
    rig.settle();
    const auto feed = appstate::activity_copy();
    ASSERT_EQ(feed.size(), 2u);
    EXPECT_EQ(feed[1].text, "Link do celular aberto: a.example");
    EXPECT_EQ(feed[0].text, "Não foi possível abrir “http://b.example”");
    EXPECT_EQ(feed[0].kind, 8);
}

TEST(LinkFeatures, PcLinkRequestsAreAnsweredWithTheCopiedLinkOrAnError) {
    struct Case {
        std::optional<std::string> clipboard;
        std::uint32_t version;
        std::uint8_t kind;
        std::string text;
    } cases[] = {
        {"see https://a.example/x and http://b", 2'019'000, 0x1B, "https://a.example/x"},
        {"see https://a.example/x", 2'018'009, 0x0A, "Atualize o Torvi no celular"},
        {"sem link", 2'019'000, 0x0A, "Nenhum link copiado no PC"},
        {std::nullopt, 2'019'000, 0x0A, "Nenhum link copiado no PC"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.clip->text = c.clipboard;
        rig.app_version = c.version;
        rig.start();
        rig.send(feature::PcLinkRequest{});
        const auto got = rig.settle();
        ASSERT_EQ(got.size(), 1u) << c.text;
        EXPECT_EQ(got[0].kind, c.kind) << c.text;
        Bytes want = c.kind == 0x0A ? Bytes{2, 0} : Bytes{};
        const auto s = link_str(c.text);
        want.insert(want.end(), s.begin(), s.end());
        EXPECT_EQ(got[0].payload, want) << c.text;
    }
}

}  // namespace
