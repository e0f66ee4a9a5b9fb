#include "support/commands_fixture.hpp"
#include "link/linkstr.hpp"

using namespace torvi::test::command_rig;

namespace {

TEST_F(Commands, CopiedLinkOpensOnThePhoneOrExplainsInAToast) {
    struct Case {
        const char* what;
        bool linked;
        std::uint32_t version;
        std::optional<std::string> clip_text;
        const char* failure;  // nullptr: sent
    };
    const Case cases[] = {
        {"no link session", false, 2'019'000, "https://a.example/x", "Celular não conectado"},
        {"old phone app", true, 2'018'999, "https://a.example/x", "Atualize o Torvi no celular"},
        {"no link in the text", true, 2'019'000, "sem link aqui", "Nenhum link copiado no PC"},
        {"empty clipboard", true, 2'019'000, std::nullopt, "Nenhum link copiado no PC"},
        {"sent", true, 2'019'000, "veja https://a.example/x?q=1 e http://b.example", nullptr},
    };
    for (const auto& c : cases) {
        calls.clear();
        link_rx.reset();
        {
            std::lock_guard lk(core->workers.link->mu);
            core->workers.link->session.reset();
        }
        if (c.linked) link_up();
        torvi::main::phone_app_version_code.store(c.version);
        clip->text = c.clip_text;
        run(cmd::OpenCopiedLinkOnPhone{});
        auto sent = link_sent();
        if (c.failure) {
            EXPECT_TRUE(sent.empty()) << c.what;
            ASSERT_EQ(calls.size(), 1u) << c.what;
            EXPECT_EQ(calls[0], std::string("toast Abrir no celular | ") + c.failure + " | Copie um link http(s) no PC")
                << c.what;
        } else {
            EXPECT_TRUE(calls.empty()) << c.what;
            ASSERT_EQ(sent.size(), 1u) << c.what;
            EXPECT_EQ(sent[0].kind, 0x1B);
            std::size_t at = 0;
            EXPECT_EQ(torvi::linkstr::read_str(sent[0].payload, at), "https://a.example/x?q=1");
            EXPECT_TRUE(activity_has(0, "Link aberto no celular: a.example/x?q=1"));
        }
    }
}

}  // namespace
