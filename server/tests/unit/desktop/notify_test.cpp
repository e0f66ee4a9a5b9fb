#include "desktop/notify.hpp"

#include "base/appstate.hpp"
#include "features/notifications/phonenotif.hpp"
#include "link/linkstr.hpp"
#include "support/eventually.hpp"
#include "support/fake_notifications.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace notify = torvi::notify;
using notify::action::Button;
using notify::action::Reply;
using namespace std::chrono_literals;

TEST(NotifyEscape, KeepsTheToastRules) {
    struct Case {
        std::string in, out, plain;
    } cases[] = {
        {"a<b & c>d", "a&lt;b &amp; c&gt;d", "a<b & c>d"},
        {"diz \"oi\" e 'tchau'", "diz &quot;oi&quot; e 'tchau'", "diz \"oi\" e 'tchau'"},
        {"tab\there", "tabhere", "tabhere"},
        {"linha\nnova", "linha\nnova", "linha\nnova"},
        {"c1\xC2\x85x\x7F", "c1x", "c1x"},  // U+0085 and DEL are control characters
        {"ç€😀", "ç€😀", "ç€😀"},
        {"bad\xFFz", "bad\xEF\xBF\xBDz", "bad\xEF\xBF\xBDz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(notify::xml_escape(c.in), c.out) << c.in;
        EXPECT_EQ(notify::plain_text(c.in), c.plain) << c.in;
    }
    EXPECT_EQ(notify::plain_text(std::string(599, 'x') + "\t&<" + std::string(400, 'y')), std::string(599, 'x') + "&");

    // The 600 kept characters are counted before escaping, after dropping.
    const std::string long_title = std::string(599, 'x') + "\t&" + std::string(400, 'y');
    EXPECT_EQ(notify::xml_escape(long_title), std::string(599, 'x') + "&amp;");
    EXPECT_EQ(notify::xml_escape(std::string(1000, 'z')).size(), 600u);
}

TEST(NotifyActivation, ParsesRepliesAndButtons) {
    struct Case {
        const char* args;
        const char* typed;
        std::optional<notify::ToastAction> want;
    } cases[] = {
        {"r:k1", "  até já \n", Reply{"k1", "até já"}},
        {"r:k1", " \u3000 ", std::nullopt},  // white space only
        {"r:", "oi", std::nullopt},           // no key
        {"a:2:k:1", "", Button{"k:1", 2}},
        {"a:+7:k", "", Button{"k", 7}},
        {"a:255:", "", Button{"", 255}},
        {"a:0:k", "ignorado", Button{"k", 0}},
        {"a:256:k", "", std::nullopt},
        {"a:300:k", "", std::nullopt},
        {"a:x:k", "", std::nullopt},
        {"a:-1:k", "", std::nullopt},
        {"a::k", "", std::nullopt},
        {"a:+:k", "", std::nullopt},
        {"a:7", "", std::nullopt},
        {"o:k1", "", notify::action::Open{"k1", ""}},
        {"o:", "", std::nullopt},
        {"default", "", std::nullopt},
        {"inline-reply", "", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(notify::parse_activation(c.args, c.typed), c.want) << c.args;
}

namespace {

// The fake service, a notifier of its own and a link session whose records
// the test reads.
struct ToastRig {
    torvi::test::TempHome home;
    torvi::test::FakeNotifications fake;
    std::unique_ptr<notify::Toasts> toasts = std::make_unique<notify::Toasts>();
    std::shared_ptr<torvi::link::LinkState> link = std::make_shared<torvi::link::LinkState>();
    std::optional<torvi::chan::Receiver<torvi::link::LinkMessage>> phone;

    explicit ToastRig(const std::string& caps, const std::string& server = "fake") : fake(home.root(), caps, true, server) {
        torvi::appstate::detail::reset();
        notify::set_program_icon({});
        auto [tx, rx] = torvi::chan::bounded<torvi::link::LinkMessage>(8);
        link->session = torvi::link::SessionHandle{tx, nullptr, nullptr, 1};
        link->connected = true;
        phone.emplace(std::move(rx));
    }
    notify::ActionCallback to_phone() {
        return [link = link, t = toasts.get()](const notify::ToastAction& a) {
            torvi::phonenotif::send_toast_action(*link, a, *t);
        };
    }
    std::optional<torvi::link::LinkMessage> next_record() {
        auto m = phone->recv_timeout(10s);
        if (!m) return std::nullopt;
        return std::move(*m);
    }
};

// A toast that offers a reply box and the given buttons.
notify::ActionToast replyable(std::string title, std::string key, std::vector<std::string> buttons) {
    notify::ActionToast t;
    t.title = std::move(title);
    t.key = std::move(key);
    t.reply = true;
    t.buttons = std::move(buttons);
    t.icon = "/i.png";
    return t;
}

torvi::protocol::Bytes link_str(const std::string& s) {
    torvi::protocol::Bytes b;
    torvi::linkstr::write_str(b, s);
    return b;
}

}  // namespace

// The summary is plain text to every service; the body is escaped only for a
// service that reads markup in it.
TEST(NotifyToasts, PlainToastCarriesItsTextAsTheServiceReadsItAndTheProgramIcon) {
    struct Case {
        const char* caps;
        const char* body;
    };
    const Case cases[] = {
        {"body,body-markup", "Oi &lt;i&gt;você&lt;/i&gt;\\nWhatsApp &amp; celular"},
        {"body", "Oi <i>você</i>\\nWhatsApp & celular"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caps);
        ToastRig rig(c.caps);
        TORVI_NEED(rig.fake);
        notify::set_program_icon({0x89, 'P', 'N', 'G'});
        const auto icon = rig.home.state() / "Torvi" / "torvi_toast.png";
        rig.toasts->build_toast("<b>Ana</b> & \"Bia\"\x01", "Oi <i>você</i>\x7F", "WhatsApp & celular", true,
                                std::nullopt, false);
        rig.toasts->build_toast("Código 123456 copiado", "", "", false, std::nullopt, true);
        const auto calls = rig.fake.calls(2);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], "Notify|Torvi|0|" + icon.string() + "|<b>Ana</b> & \"Bia\"|" + c.body +
                                "||suppress-sound=true;|-1");
        EXPECT_EQ(calls[1], "Notify|Torvi|0|" + icon.string() + "|Código 123456 copiado|||transient=true;|-1");
        EXPECT_EQ(torvi::test::read_file(icon), std::string("\x89PNG"));

        // An icon file already there is the user's or an older run's: left alone.
        torvi::test::write_file(icon, "outro");
        rig.toasts->build_toast("t", "", "", false, std::nullopt, false);
        ASSERT_EQ(rig.fake.calls(3).size(), 3u);
        EXPECT_EQ(torvi::test::read_file(icon), "outro");
    }
}

TEST(NotifyToasts, ButtonsAndRepliesReachThePhone) {
    ToastRig rig("body,actions,inline-reply");
    TORVI_NEED(rig.fake);
    torvi::appstate::with_state([](torvi::appstate::AppState& s) {
        torvi::appstate::PhoneNotification n;
        n.id = 7;
        n.key = "k1";
        n.app = "WhatsApp";
        n.title = "Ana";
        n.reply_allowed = true;
        s.notifications.push_front(n);
    });
    notify::ActionToast t;
    t.title = "Ana";
    t.text = "Vamos?";
    t.attribution = "WhatsApp · celular";
    t.key = "k1";
    t.reply = true;
    t.buttons = {"Curtir", "Marcar como lida", "Arquivar", "Quarto"};
    t.icon = "/tmp/i.png";
    ASSERT_TRUE(rig.toasts->show_with_actions(t, rig.to_phone()));
    const auto calls = rig.fake.calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0],
              "Notify|Torvi|0|/tmp/i.png|Ana|Vamos?\\nWhatsApp · celular|a:0:k1,Curtir,a:1:k1,Marcar como "
              "lida,a:2:k1,Arquivar,inline-reply,Enviar|x-kde-reply-placeholder-text=Responder…;"
              "x-kde-reply-submit-button-text=Enviar;|-1");

    // A button: kind 0x14 with the key and the index the arguments name.
    rig.fake.send_signal("ActionInvoked", 1, "a:2:k:1");
    auto rec = rig.next_record();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->kind, 0x14);
    auto want = link_str("k:1");
    want.push_back(2);
    EXPECT_EQ(rec->payload, want);

    // A reply: kind 0x0F with the notification's key and the trimmed text.
    rig.fake.send_signal("NotificationReplied", 1, "  até já  ");
    rec = rig.next_record();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->kind, 0x0F);
    want = link_str("k1");
    const auto text = link_str("até já");
    want.insert(want.end(), text.begin(), text.end());
    EXPECT_EQ(rec->payload, want);
    // The reply is kept once it has gone to the phone.
    EXPECT_TRUE(torvi::testing::eventually([] {
        const auto n = torvi::appstate::find_notification(7);
        return n && n->sent_reply == "até já";
    }));

    // The conversation left the list: nothing for the phone, a toast and a line instead.
    torvi::appstate::with_state([](torvi::appstate::AppState& s) { s.notifications.clear(); });
    rig.fake.send_signal("NotificationReplied", 1, "de novo");
    const auto after = rig.fake.calls(2);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].substr(0, after[1].find("|-1")),
              "Notify|Torvi|0||Resposta não enviada|Essa conversa mudou no celular\\nTorvi Server → "
              "Mensagens||suppress-sound=true;");
    EXPECT_EQ(torvi::appstate::activity_copy().front().text,
              "Resposta não enviada: essa conversa mudou no celular. Responda pela página Mensagens");
    EXPECT_FALSE(rig.phone->try_recv());

    // With the link down a button click becomes an activity line.
    rig.link->session.reset();
    rig.fake.send_signal("ActionInvoked", 1, "a:0:k1");
    rig.fake.send_signal("ActionInvoked", 1, "default");
    for (int i = 0; i < 500 && torvi::appstate::activity_copy().size() < 2; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(torvi::appstate::activity_copy().front().text, "Botão não enviado: celular desconectado");
}

// Without a reply box a reply-allowed toast offers "Responder…", and so does
// a click on the toast itself: both open the conversation in the window. The
// click's action is labelled, as dunst's menu lists it, except on
// xfce4-notifyd, which would show it as a second button; 0.7.3 gives its
// name as "Xfce Notify Daemon".
TEST(NotifyToasts, TheDefaultActionIsLabelledWhereAServiceListsIt) {
    for (const auto& [server, label] : {std::pair{"dunst", "Abrir"}, std::pair{"xfce4-notifyd", ""},
                                        std::pair{"Xfce Notify Daemon", ""}}) {
        ToastRig rig("body,actions", server);
        TORVI_NEED(rig.fake);
        const auto record = [](const notify::ToastAction&) {};
        ASSERT_TRUE(rig.toasts->show_with_actions(replyable("Ana", "k1", {}), record));
        const auto calls = rig.fake.calls(1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], std::string("Notify|Torvi|0|/i.png|Ana||o:k1,Responder…,default,") + label + "||-1") << server;
    }
}

TEST(NotifyToasts, WithoutAReplyBoxRespondingOpensTheConversation) {
    ToastRig rig("body,actions");
    TORVI_NEED(rig.fake);
    EXPECT_EQ(rig.toasts->reply_offer(), notify::ReplyOffer::none);
    auto [tx, rx] = torvi::chan::unbounded<notify::ToastAction>();
    const auto record = [tx](const notify::ToastAction& a) { (void)tx.send(a); };
    ASSERT_TRUE(rig.toasts->show_with_actions(replyable("Ana", "k1", {"Curtir"}), record));
    EXPECT_EQ(rig.toasts->reply_offer(), notify::ReplyOffer::button);
    auto calls = rig.fake.calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "Notify|Torvi|0|/i.png|Ana||o:k1,Responder…,default,Abrir,a:0:k1,Curtir||-1");
    for (const char* clicked : {"o:k1", "default"}) {
        rig.fake.send_signal("ActionInvoked", 1, clicked);
        const auto a = rx.recv_timeout(10s);
        ASSERT_TRUE(a) << clicked;
        EXPECT_EQ(*a, notify::ToastAction(notify::action::Open{"k1", ""})) << clicked;
    }
    // A service that hands over the focus sends its token just before the
    // click; it goes with that click only, and another toast's stays out.
    rig.fake.send_signal("ActivationToken", 9, "t-outro");
    rig.fake.send_signal("ActivationToken", 1, "t-123");
    rig.fake.send_signal("ActionInvoked", 1, "default");
    auto opened = rx.recv_timeout(10s);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, notify::ToastAction(notify::action::Open{"k1", "t-123"}));
    rig.fake.send_signal("ActionInvoked", 1, "o:k1");
    opened = rx.recv_timeout(10s);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, notify::ToastAction(notify::action::Open{"k1", ""}));
    // A toast that takes no replies keeps only its buttons, and its own click does nothing.
    auto plain = replyable("Bia", "k2", {"Curtir"});
    plain.reply = false;
    ASSERT_TRUE(rig.toasts->show_with_actions(plain, record));
    calls = rig.fake.calls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], "Notify|Torvi|0|/i.png|Bia||a:0:k2,Curtir||-1");
    rig.fake.send_signal("ActionInvoked", 2, "default");
    rig.fake.send_signal("ActionInvoked", 2, "a:0:k2");
    const auto a = rx.recv_timeout(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, notify::ToastAction(notify::action::Button{"k2", 0}));

    ToastRig boxed("body,actions,inline-reply");
    ASSERT_TRUE(boxed.fake.up());
    ASSERT_TRUE(boxed.toasts->ready());
    EXPECT_EQ(boxed.toasts->reply_offer(), notify::ReplyOffer::inline_box);
}

TEST(NotifyToasts, CallToastIsWithdrawnAndReplacedByTheNext) {
    ToastRig rig("body,actions,inline-reply");
    TORVI_NEED(rig.fake);
    notify::ActionToast t = replyable("📞 Ana", "c1", {"Atender", "Recusar"});
    t.call = true;  // a call never gets the reply box
    ASSERT_TRUE(rig.toasts->show_with_actions(t, rig.to_phone()));
    auto calls = rig.fake.calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "Notify|Torvi|0|/i.png|📞 Ana||a:0:c1,Atender,a:1:c1,Recusar|urgency=byte:1;|0");
    // Wait until the first is kept before the second arrives.
    for (int i = 0; i < 500 && rig.toasts->kept_count() < 1; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(rig.toasts->show_with_actions(t, rig.to_phone()));
    calls = rig.fake.calls(3);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2], "Close|1");
    rig.toasts->hide_call_toast();
    calls = rig.fake.calls(4);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3], "Close|2");
    rig.toasts->hide_call_toast();  // nothing left to withdraw
    rig.toasts->build_toast("marca", "", "", false, std::nullopt, false);
    calls = rig.fake.calls(5);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[4].substr(0, 21), "Notify|Torvi|0||marca");
}

TEST(NotifyToasts, SixteenNewestToastsKeepTheirActions) {
    ToastRig rig("body,actions");
    TORVI_NEED(rig.fake);
    notify::ActionToast t;
    t.title = "Ana";
    t.buttons = {"Curtir"};
    for (int i = 1; i <= 17; ++i) {
        t.key = "k" + std::to_string(i);
        ASSERT_TRUE(rig.toasts->show_with_actions(t, rig.to_phone()));
    }
    ASSERT_EQ(rig.fake.calls(17).size(), 17u);
    for (int i = 0; i < 500 && rig.toasts->kept_count() < 16; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(rig.toasts->kept_count(), 16u);
    // The oldest no longer answers; the second oldest does.
    rig.fake.send_signal("ActionInvoked", 1, "a:0:k1");
    rig.fake.send_signal("ActionInvoked", 2, "a:0:k2");
    const auto rec = rig.next_record();
    ASSERT_TRUE(rec);
    auto want = link_str("k2");
    want.push_back(0);
    EXPECT_EQ(rec->payload, want);
}

// A service that starts after the program gets the next toast. One that
// ends and comes back is asked again for what it offers, and counts its ids
// from 1 again: a reply to its first toast answers that toast, not the one
// the service before gave the same id.
TEST(NotifyToasts, AServiceThatComesLateOrComesBackGetsTheNextToast) {
    torvi::test::TempHome home;
    torvi::test::FakeNotifications fake(home.root(), "body,actions", false);
    TORVI_NEED(fake);
    torvi::appstate::detail::reset();
    notify::set_program_icon({});
    notify::Toasts toasts;
    EXPECT_FALSE(toasts.ready());
    toasts.build_toast("sem serviço", "", "", false, std::nullopt, false);

    ASSERT_TRUE(fake.start("body,actions")) << fake.why();
    ASSERT_TRUE(torvi::testing::eventually([&] { return toasts.reply_offer() == notify::ReplyOffer::button; }));
    toasts.build_toast("com serviço", "", "", false, std::nullopt, false);
    auto calls = fake.calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "Notify|Torvi|0||com serviço||||-1");

    auto [tx, rx] = torvi::chan::unbounded<notify::ToastAction>();
    const auto record = [tx](const notify::ToastAction& a) { (void)tx.send(a); };
    ASSERT_TRUE(toasts.show_with_actions(replyable("Ana", "k1", {}), record));
    ASSERT_TRUE(torvi::testing::eventually([&] { return toasts.kept_count() == 1; }));

    fake.stop();
    ASSERT_TRUE(fake.start("body,actions,inline-reply")) << fake.why();
    ASSERT_TRUE(torvi::testing::eventually([&] { return toasts.reply_offer() == notify::ReplyOffer::inline_box; }));
    EXPECT_EQ(toasts.kept_count(), 0u);
    ASSERT_TRUE(toasts.show_with_actions(replyable("Bia", "k2", {}), record));
    calls = fake.calls(3);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2], "Notify|Torvi|0|/i.png|Bia||inline-reply,Enviar|x-kde-reply-placeholder-text=Responder…;"
                        "x-kde-reply-submit-button-text=Enviar;|-1");
    ASSERT_TRUE(torvi::testing::eventually([&] { return toasts.kept_count() == 1; }));
    fake.send_signal("NotificationReplied", 1, "oi");
    const auto a = rx.recv_timeout(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, notify::ToastAction(Reply{"k2", "oi"}));
}

TEST(NotifyToasts, NoServiceMeansToastsOff) {
    torvi::test::TempHome home;
    notify::Toasts toasts([](torvi::platform::ToastEventHandler) { return nullptr; });
    EXPECT_FALSE(toasts.ready());
    toasts.build_toast("t", "x", "", false, std::nullopt, false);
    EXPECT_FALSE(toasts.show_with_actions(notify::ActionToast{}, {}));
    toasts.hide_call_toast();
}

namespace {

// A service that confirms each toast only when the test says so.
struct SlowService : torvi::platform::Notifier {
    std::vector<std::function<void(std::optional<std::uint32_t>)>> pending;
    std::vector<std::uint32_t> closed;
    bool can_reply() const override { return false; }
    void show(const torvi::platform::Toast&, std::function<void(std::optional<std::uint32_t>)> shown) override {
        pending.push_back(std::move(shown));
    }
    void close(std::uint32_t id) override { closed.push_back(id); }
    void confirm(std::size_t i) { pending[i](static_cast<std::uint32_t>(i + 1)); }
};

}  // namespace

TEST(NotifyToasts, ALateConfirmedCallToastIsWithdrawnWhenOutdated) {
    auto service = std::make_shared<SlowService>();
    notify::Toasts toasts([service](torvi::platform::ToastEventHandler) { return service; });
    notify::ActionToast call;
    call.call = true;
    call.key = "c";
    call.buttons = {"Atender"};
    ASSERT_TRUE(toasts.show_with_actions(call, {}));  // id 1
    ASSERT_TRUE(toasts.show_with_actions(call, {}));  // id 2
    service->confirm(1);
    service->confirm(0);  // the older call, confirmed after the newer one
    EXPECT_EQ(service->closed, (std::vector<std::uint32_t>{1}));
    toasts.hide_call_toast();
    EXPECT_EQ(service->closed, (std::vector<std::uint32_t>{1, 2}));

    ASSERT_TRUE(toasts.show_with_actions(call, {}));  // id 3
    toasts.hide_call_toast();                          // the call ended before the service answered
    service->confirm(2);
    EXPECT_EQ(service->closed, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(toasts.kept_count(), 1u) << "only the call toast that was current when shown keeps its actions";
}
