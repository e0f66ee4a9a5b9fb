#include "support/link_events_fixture.hpp"

using namespace torvi::test::link_rig;

namespace {

TEST(LinkFeatures, ConversationsKeepTheFortyNewestAndUpdateInPlace) {
    Rig rig;
    rig.start();
    auto first = note("WhatsApp", "Ana");
    first.key = "k-ana";
    first.actions = {"Curtir"};
    first.reply_allowed = true;
    rig.send(first);
    for (int i = 1; i <= 40; ++i) rig.send(note("Chat", "c" + std::to_string(i)));
    rig.settle();
    auto list = appstate::notifications_copy();
    ASSERT_EQ(list.size(), 40u);
    EXPECT_EQ(list.front().title, "c40");
    EXPECT_EQ(list.back().title, "c1") << "the 41st conversation pushed the first out";

    // An update moves to the front with the same id; without a key it keeps
    // the conversation's key, buttons and reply flag.
    rig.send(first);
    rig.settle();
    const auto c5_id = appstate::notifications_copy()[36].id;
    ASSERT_EQ(appstate::notifications_copy()[36].title, "c5");
    rig.send(note("Chat", "c5", "de novo"));
    rig.send(note("Chat", "C5"));  // titles compare byte for byte
    rig.send(note("WhatsApp", "Ana", "sem chave"));
    auto call = note("Telefone", "Bia");
    call.is_call = true;
    rig.send(call);
    rig.settle();
    list = appstate::notifications_copy();
    ASSERT_EQ(list.size(), 40u);
    EXPECT_EQ(list[0].title, "Ana");
    EXPECT_EQ(list[0].text, "sem chave");
    EXPECT_EQ(list[0].key, "k-ana");
    EXPECT_EQ(list[0].actions, std::vector<std::string>{"Curtir"});
    EXPECT_TRUE(list[0].reply_allowed);
    EXPECT_TRUE(list[0].unanswered);
    EXPECT_EQ(list[0].time.size(), 5u);
    EXPECT_EQ(list[1].title, "C5");
    EXPECT_EQ(list[2].title, "c5");
    EXPECT_EQ(list[2].id, c5_id);
    EXPECT_EQ(list[2].text, "de novo");
    for (const auto& n : list) EXPECT_NE(n.app, "Telefone") << "calls are not listed";

    // Every notification counts for its app today, calls too.
    const auto day = appstate::with_state([](appstate::AppState& s) { return s.notification_day; });
    EXPECT_EQ(day.date.size(), 10u);
    EXPECT_EQ(day.counts.at("WhatsApp"), 3u);
    EXPECT_EQ(day.counts.at("Chat"), 42u);
    EXPECT_EQ(day.counts.at("Telefone"), 1u);
    // The call still makes its line.
    EXPECT_EQ(appstate::activity_copy().front().text, "Ligação: Bia");
    EXPECT_EQ(appstate::activity_copy().front().kind, 4);
}

TEST(LinkFeatures, IconsAreCachedOnlyForPackageNamesAndPngBytes) {
    torvi::test::TempHome home;
    const fs::path icons = home.root() / "cache" / "Torvi" / "icons";
    struct Case {
        std::string package;
        bool ok;
    } cases[] = {
        {"com.x.y", true}, {"a_b.c1", true},      {"x..y", false}, {".x", false},        {"com.x/y", false},
        {"nodot", false},  {"com.x.y-z", false}, {"", false},     {std::string(252, 'a') + ".png", false},
        {"com.ção.x", false},
    };
    for (const auto& c : cases) {
        const auto p = torvi::phonenotif::icon_path(c.package);
        EXPECT_EQ(p.has_value(), c.ok) << c.package;
        if (p) {
            EXPECT_EQ(*p, icons / (c.package + ".png"));
        }
    }

    Rig rig("body");
    TORVI_NEED(rig);
    rig.start();
    const fs::path cached = rig.home.root() / "cache" / "Torvi" / "icons";
    auto n = note("Banco", "Alerta");
    n.app_id = "com.banco";
    n.icon = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0};
    rig.send(n);
    n.app_id = "com/../../x";
    n.icon = png;
    rig.send(n);
    n.app_id = "com.banco";
    rig.send(n);
    n.icon.clear();  // a later notification finds the icon of an earlier one
    rig.send(n);
    const auto calls = rig.calls(4);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "Notify|Torvi|0||Alerta|oi\\nBanco · celular|||-1") << "not PNG: not written";
    EXPECT_EQ(calls[1], "Notify|Torvi|0||Alerta|oi\\nBanco · celular|||-1");
    EXPECT_EQ(calls[2], "Notify|Torvi|0|" + (cached / "com.banco.png").string() + "|Alerta|oi\\nBanco · celular|||-1");
    EXPECT_EQ(calls[3], calls[2]);
    EXPECT_EQ(torvi::test::read_file(cached / "com.banco.png"), std::string(png.begin(), png.end()));
    std::error_code ec;
    EXPECT_EQ(std::distance(fs::directory_iterator(cached, ec), fs::directory_iterator()), 1);
}

TEST(LinkFeatures, NotificationsWithKeysGetRepliesAndButtonsThatReachThePhone) {
    Rig rig("body,actions,inline-reply");
    TORVI_NEED(rig);
    rig.start();
    auto n = note("WhatsApp", "Ana", "Vamos?");
    n.key = "0|ab-12_c";
    n.reply_allowed = true;
    n.actions = {"B0", "B1", "B2", "B3", "B4"};
    rig.send(n);
    auto punct = note("Chat", "Só pontos");
    punct.key = "-_-|";
    punct.reply_allowed = true;
    rig.send(punct);
    auto call = note("Telefone", "Bia", "");
    call.key = "call1";
    call.is_call = true;
    call.reply_allowed = true;
    call.actions = {"Atender", "Recusar"};
    rig.send(call);
    auto call_plain = call;
    call_plain.actions.clear();
    rig.send(call_plain);
    const auto c = rig.calls(4);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0],
              "Notify|Torvi|0||Ana|Vamos?\\nWhatsApp · celular|a:0:0ab12c,B0,a:1:0ab12c,B1,a:2:0ab12c,B2,inline-reply,"
              "Enviar|x-kde-reply-placeholder-text=Responder…;x-kde-reply-submit-button-text=Enviar;|-1");
    EXPECT_EQ(c[1], "Notify|Torvi|0||Só pontos|oi\\nChat · celular|||-1") << "no letters or digits: plain";
    EXPECT_EQ(c[2], "Notify|Torvi|0||📞 Bia|Telefone · celular|a:0:call1,Atender,a:1:call1,Recusar|urgency=byte:1;|0");
    EXPECT_EQ(c[3], "Notify|Torvi|0||📞 Bia|Telefone · celular|||-1") << "a call without buttons: plain";

    // Clicks carry the phone's own key, not the toast's.
    rig.fake->send_signal("ActionInvoked", 1, "a:1:0ab12c");
    auto rec = rig.phone.recv_timeout(10s);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->kind, 0x14);
    auto want = link_str("0|ab-12_c");
    want.push_back(1);
    EXPECT_EQ(rec->payload, want);
    rig.fake->send_signal("NotificationReplied", 1, " já vou ");
    rec = rig.phone.recv_timeout(10s);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->kind, 0x0F);
    want = link_str("0|ab-12_c");
    const auto text = link_str("já vou");
    want.insert(want.end(), text.begin(), text.end());
    EXPECT_EQ(rec->payload, want);

    // The call's toast is withdrawn once the call is answered.
    for (int i = 0; i < 500 && rig.toasts->kept_count() < 2; ++i) std::this_thread::sleep_for(10ms);
    rig.send(feature::CallState{1});
    rig.send(feature::CallState{2});
    const auto after = rig.calls(5);
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[4], "Close|3");
}

// On Wayland the portal asks the user and may not answer for minutes: the
// phone's notifications go on meanwhile, and the answer still reaches the
// phone once it comes.

TEST(LinkFeatures, ToastsFollowTheSettingsAndThePcMode) {
    Rig rig("body");
    TORVI_NEED(rig);
    rig.start();
    struct Case {
        const char* name;
        bool show, sound, calls, modes_auto;
        std::uint8_t mode;
        bool is_call;
        const char* want;  // the toast's summary and hints, "" for none
    } cases[] = {
        {"defaults", true, true, true, true, 0, false, "Ana|"},
        {"no sound", true, false, true, true, 0, false, "Ana|suppress-sound=true;"},
        {"toasts off", false, true, true, true, 0, false, ""},
        {"toasts off, a call", false, false, true, true, 0, true, "📞 Ana|"},
        {"toasts and calls off", false, true, false, true, 0, true, ""},
        {"game mode", true, true, true, true, 1, false, ""},
        {"meeting mode, a call", true, false, true, true, 2, true, "📞 Ana|"},
        {"meeting mode, calls off", true, true, false, true, 2, true, ""},
        {"game mode, modes not automatic", true, false, true, false, 1, false, "Ana|suppress-sound=true;"},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        torvi::settings::update([&](torvi::settings::Settings& s) {
            s.notif_show = c.show;
            s.notif_sound = c.sound;
            s.notif_calls = c.calls;
            s.modes_auto = c.modes_auto;
        });
        rig.pc_mode = c.mode;
        auto n = note("App", "Ana", "");
        n.is_call = c.is_call;
        rig.send(n);
        rig.send(feature::FileSent{"marca.txt", 1, 0});  // a toast of its own after each case
        const std::size_t want = std::string(c.want).empty() ? 1 : 2;
        const auto calls = rig.calls(seen + want);
        ASSERT_EQ(calls.size(), seen + want) << c.name;
        if (want == 2) {
            const std::string line = calls[seen];
            const auto summary_at = line.find("||") + 2;
            const std::string summary = line.substr(summary_at, line.find('|', summary_at) - summary_at);
            const auto hints_end = line.rfind('|');
            const auto hints_at = line.rfind('|', hints_end - 1) + 1;
            EXPECT_EQ(summary + "|" + line.substr(hints_at, hints_end - hints_at), c.want) << c.name;
        }
        EXPECT_NE(calls.back().find("Enviado ao celular"), std::string::npos) << c.name;
        seen += want;
    }
    // Stored and counted either way.
    EXPECT_EQ(appstate::with_state([](appstate::AppState& s) { return s.notification_day.counts.at("App"); }), 9u);
}

TEST(LinkFeatures, OneTimeCodeGoesToTheClipboardAsASecretAndComesOffAfterTwoMinutes) {
    Rig rig("body");
    TORVI_NEED(rig);
    torvi::settings::update([](torvi::settings::Settings& s) { s.notif_show = false; });
    rig.clip->text = "antes";
    rig.start();
    rig.send(code_note());
    const auto c = rig.calls(1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0],
              "Notify|Torvi|0||Código 123456 copiado|Banco · Seu código\\nCtrl+V para colar · sai da área de "
              "transferência em 2 min||suppress-sound=true;transient=true;|-1");
    EXPECT_EQ(rig.clip->get_text(), "123456");
    EXPECT_TRUE(rig.clip->secret);
    ASSERT_TRUE(rig.sleep->wait_asked(1));
    EXPECT_EQ(rig.sleep->asked[0], 120s);
    rig.settle();
    const auto feed = appstate::activity_copy();
    ASSERT_EQ(feed.size(), 1u) << "no call line, no other toast";
    EXPECT_EQ(feed[0].text, "Código de Banco copiado");
    EXPECT_EQ(feed[0].kind, 9);
    EXPECT_EQ(appstate::notifications_copy().size(), 1u);

    rig.sleep->pass();
    for (int i = 0; i < 500 && rig.clip->get_text() != "antes"; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(rig.clip->get_text(), "antes");
    EXPECT_FALSE(rig.clip->secret);
}

TEST(LinkFeatures, ACodeTheClipboardRefusedIsAnOrdinaryNotification) {
    Rig rig("body");
    TORVI_NEED(rig);
    rig.clip->refuse = true;
    rig.start();
    rig.send(code_note());
    const auto c = rig.calls(1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], "Notify|Torvi|0||Seu código|Use 123456\\nBanco · celular|||-1");
    rig.settle();
    EXPECT_TRUE(appstate::activity_copy().empty());
    EXPECT_TRUE(rig.sleep->asked.empty());
}

TEST(LinkFeatures, ReplyResultsBecomeLinesAndMarkTheConversation) {
    Rig rig("body");
    TORVI_NEED(rig);
    rig.start();
    auto n = note("WhatsApp", "Ana");
    n.key = "k1";
    n.reply_allowed = true;
    rig.send(n);
    rig.send(feature::ReplyResult{"k1", "enviada", true});
    rig.send(feature::ReplyResult{"k1", "arquivada", true});
    rig.send(feature::ReplyResult{"k1", "falhou", false});
    rig.send(feature::ReplyResult{"sumiu", "falhou", false});
    rig.send(feature::ReplyResult{"sumiu", "feito", true});
    rig.settle();
    const auto feed = appstate::activity_copy();
    ASSERT_EQ(feed.size(), 5u);
    const std::vector<std::pair<std::string, int>> want = {
        {"Celular: feito", 0}, {"Celular: falhou", 8}, {"Ana: falhou", 8}, {"Ana · arquivada", 0},
        {"Resposta enviada para Ana", 2}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(feed[i].text, want[i].first);
        EXPECT_EQ(feed[i].kind, want[i].second) << feed[i].text;
    }
    const auto rec = appstate::find_notification_by_key("k1");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->done_on_phone, "arquivada");
    EXPECT_FALSE(rec->unanswered);
    const auto c = rig.calls(3);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[1], "Notify|Torvi|0||O celular não concluiu|falhou\\nAna||suppress-sound=true;|-1");
    EXPECT_EQ(c[2], "Notify|Torvi|0||O celular não concluiu|falhou||suppress-sound=true;|-1");
}

}  // namespace
