// Link sessions in-process on a loopback port, driven by the phone-side peer
// with short time-outs; the events the session posts are read off its channel.
#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "core/corestate.hpp"
#include "features/phonefiles/phonefs.hpp"
#include "link/link.hpp"
#include "phone_crypto.hpp"
#include "phone_tcp.hpp"
#include "phone_wire.hpp"
#include "support/eventually.hpp"
#include "support/link_events_rig.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>

// Cases name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <thread>

namespace sec = torvi::security;
namespace plat = torvi::platform;
namespace lk = torvi::link;
namespace ft = torvi::link::feature;
namespace chan = torvi::chan;
using namespace std::chrono_literals;
using peer::Bytes;

namespace {

class LinkSession : public ::testing::Test {
protected:
    void SetUp() override {
        torvi::i18n::init_language("pt");
        torvi::appstate::detail::reset();
        torvi::phonefs::detail::reset();
        phone_id.fill(0x21);
        pair_key.fill(0x5A);
        store = std::make_shared<sec::SharedStore>();
        store->store.phones.push_back({"Pixel", phone_id, pair_key, 0});
        auto [tx, rx] = chan::unbounded<lk::FeatureEvent>();
        events = std::move(rx);
        link = std::make_shared<lk::LinkState>(tx, lk::Folders{home.root() / "Recebidos", home.root() / "b",
                                                               home.root() / "t"});
        auto l = plat::TcpListener::bind_any(0);
        ASSERT_TRUE(l) << l.error();
        listener = std::move(*l);
    }

    void TearDown() override {
        peers.clear();  // every session sees its phone go and ends
        for (; ended < started; ++ended) EXPECT_TRUE(results.second.recv_timeout(10s)) << "a session did not end";
    }

    // A phone connection with a session on the PC side of it.
    peer::Tcp& connect() {
        peers.push_back(std::make_unique<peer::Tcp>(listener.local_port(), 5s));
        auto conn = listener.accept();
        EXPECT_TRUE(conn);
        ++started;
        std::thread([link = link, c = std::move(*conn), store = store, t = timings, out = results.first]() mutable {
            (void)out.send(lk::run_session(std::move(link), std::move(c), std::move(store), t));
        }).detach();
        return *peers.back();
    }

    // The text the next session to end ended with.
    std::string result() {
        auto r = results.second.recv_timeout(10s);
        if (!r) return "<still running>";
        ++ended;
        return *r;
    }

    // The next event of type T; others before it are kept in `seen`.
    template <class T>
    std::optional<T> event(std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto e = events.recv_timeout(20ms);
            if (!e) continue;
            if (auto* t = std::get_if<T>(&*e)) return *t;
            seen.push_back(std::move(*e));
        }
        return std::nullopt;
    }

    std::vector<lk::FeatureEvent> drain() {
        std::vector<lk::FeatureEvent> all = std::move(seen);
        seen.clear();
        while (auto e = events.recv_timeout(100ms)) all.push_back(std::move(*e));
        return all;
    }

    // A linked phone that has read its LinkHello.
    std::unique_ptr<peer::PhoneLink> linked() {
        auto ph = std::make_unique<peer::PhoneLink>(connect(), phone_id, pair_key);
        EXPECT_TRUE(ph->handshake(false));
        EXPECT_TRUE(ph->recv_kind(1, 0));
        EXPECT_TRUE(event<ft::LinkState>());
        return ph;
    }

    torvi::test::TempHome home;
    peer::B16 phone_id{};
    peer::B32 pair_key{};
    std::shared_ptr<sec::SharedStore> store;
    chan::Receiver<lk::FeatureEvent> events;
    std::vector<lk::FeatureEvent> seen;
    std::shared_ptr<lk::LinkState> link;
    plat::TcpListener listener;
    lk::SessionTimings timings{2s, 5s, 5s};
    std::vector<std::unique_ptr<peer::Tcp>> peers;
    std::pair<chan::Sender<std::string>, chan::Receiver<std::string>> results = chan::unbounded<std::string>();
    int started = 0, ended = 0;
};

TEST_F(LinkSession, UnknownPhoneIsClosedAfterItsFirst32Bytes) {
    auto& c = connect();
    peer::B16 stranger{};
    stranger.fill(0x77);
    peer::PhoneLink ph(c, stranger, pair_key);
    ASSERT_TRUE(ph.send_hello());
    EXPECT_TRUE(c.closed_without_data()) << "the PC sent its nonce to an unknown phone";
    EXPECT_EQ(result(), "celular não pareado");
    EXPECT_TRUE(drain().empty());
    EXPECT_FALSE(lk::is_connected(*link));
}

TEST_F(LinkSession, WrongProofGetsTheNonceThenTheConnectionCloses) {
    auto& c = connect();
    peer::PhoneLink ph(c, phone_id, pair_key);
    ASSERT_TRUE(ph.send_hello());
    ASSERT_TRUE(ph.read_pc_nonce());
    ASSERT_TRUE(ph.send_proof(true));
    EXPECT_TRUE(c.closed_without_data()) << "the PC proved itself to a phone that did not";
    EXPECT_EQ(result(), "prova do celular inválida");
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(lk::status_snapshot(*link).status_text, "");
}

TEST_F(LinkSession, GoodHandshakeRegistersAndSaysHelloFirst) {
    auto& c = connect();
    peer::PhoneLink ph(c, phone_id, pair_key);
    ASSERT_TRUE(ph.handshake(false));
    auto first = ph.recv();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, 1) << "LinkHello is not the first record";
    ASSERT_GE(first->second.size(), 4u);
    EXPECT_EQ(peer::rd32(first->second, 0), 0xFFFu);
    std::size_t at = 4;
    EXPECT_EQ(peer::take_str(first->second, at), (home.root() / "Recebidos").string());
    auto up = event<ft::LinkState>();
    ASSERT_TRUE(up);
    EXPECT_TRUE(up->connected);
    auto s = lk::status_snapshot(*link);
    EXPECT_TRUE(s.connected);
    EXPECT_EQ(s.status_text, "Celular conectado: arquivos prontos");

    c.shutdown_write();
    EXPECT_EQ(result(), "connection closed");
    auto down = event<ft::LinkState>();
    ASSERT_TRUE(down);
    EXPECT_FALSE(down->connected);
    auto screen = event<ft::PhoneScreenShown>();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->shown);
    s = lk::status_snapshot(*link);
    EXPECT_FALSE(s.connected);
    EXPECT_EQ(s.status_text, "Celular desconectado");
}

TEST_F(LinkSession, CoreSnapshotShowsTheLinkedPhone) {
    auto udp = plat::UdpSocket::bind(0, true);
    ASSERT_TRUE(udp);
    auto [snap_tx, snap_rx] = chan::unbounded<torvi::ui::UiSnapshot>();
    torvi::main::Core core(std::move(*udp), store, snap_tx, false);
    core.workers.link = link;
    EXPECT_FALSE(core.build_snapshot(torvi::main::Clock::now()).link_up);
    auto ph = linked();
    const auto snap = core.build_snapshot(torvi::main::Clock::now());
    EXPECT_TRUE(snap.link_up);
    EXPECT_EQ(snap.link_status, "Celular conectado: arquivos prontos");
}

TEST_F(LinkSession, ActiveTransferStatusSurvivesRegistration) {
    lk::set_status(*link, "Enviando a.txt · 40%", true);
    auto ph = linked();
    EXPECT_EQ(lk::status_snapshot(*link).status_text, "Enviando a.txt · 40%");
}

TEST_F(LinkSession, KeepAliveIsEchoedAs33Bytes) {
    auto ph = linked();
    auto& c = *peers.back();
    ASSERT_TRUE(ph->send(12));
    auto len = c.read_exact(4);
    ASSERT_TRUE(len);
    ASSERT_EQ(peer::rd32(*len, 0), 29u);
    auto record = c.read_exact(29);
    ASSERT_TRUE(record);
    auto opened = peer::open_raw(ph->key(), peer::role_pc, *record);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->first, 12);
    EXPECT_TRUE(opened->second.empty());
}

TEST_F(LinkSession, FrameLimitsAndRepeatsEndTheSession) {
    struct Case {
        const char* what;
        std::function<Bytes(peer::PhoneLink&)> bytes;
        std::string result;
    };
    const Case cases[] = {
        {"length 28", [](peer::PhoneLink&) { Bytes b; peer::le32(b, 28); b.resize(4 + 28); return b; },
         "frame inválido"},
        {"length 1,048,641", [](peer::PhoneLink&) { Bytes b; peer::le32(b, 1'048'641); return b; },
         "frame inválido"},
        {"a repeated counter",
         [](peer::PhoneLink& p) {
             Bytes f = p.frame(12, {});
             Bytes twice = f;
             twice.insert(twice.end(), f.begin(), f.end());
             return twice;
         },
         "frame não autenticado"},
        {"sealed with another key",
         [](peer::PhoneLink&) {
             peer::B32 other{};
             const Bytes r = peer::seal_raw(other, peer::role_phone, 1, 12, {});
             Bytes b;
             peer::le32(b, static_cast<std::uint32_t>(r.size()));
             b.insert(b.end(), r.begin(), r.end());
             return b;
         },
         "frame não autenticado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto ph = linked();
        ASSERT_TRUE(peers.back()->write(c.bytes(*ph)));
        EXPECT_EQ(result(), c.result);
        auto down = event<ft::LinkState>();
        ASSERT_TRUE(down);
        EXPECT_FALSE(down->connected);
        EXPECT_EQ(lk::status_snapshot(*link).status_text, "Celular desconectado");
    }
}

TEST_F(LinkSession, LargestFrameIsAcceptedAndSmallestOpens) {
    auto ph = linked();
    // 29 bytes: a kind byte and nothing else; 1,048,640: the largest record.
    ASSERT_TRUE(ph->send(25));
    ASSERT_TRUE(ph->send(25, Bytes(1'048'640 - 29, 0xAB)));
    ASSERT_TRUE(ph->send(12));
    EXPECT_TRUE(ph->recv_kind(12, 0));
}

// Small records share the reader's buffer, large ones are read straight into
// place with the next length behind them: records on either side of that
// line, arriving cut anywhere, all open in order.
TEST_F(LinkSession, RecordsOfEverySizeCutAnywhereOpenInOrder) {
    auto ph = linked();
    // Frame lengths around the reader's 16 KiB buffer, a file chunk's record
    // and the smallest; at most the writer queue's 8 answers are due at once.
    const std::size_t lengths[] = {16'383, 29, 16'384, 16'385, 262'197, 262'197, 40};
    Bytes stream;
    for (std::size_t len : lengths) {
        const Bytes f = ph->frame(12, Bytes(len - 29, static_cast<std::uint8_t>(len)));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    const std::size_t cuts[] = {1, 2, 4'093, 3, 16'384, 5, 70'000, 4};
    for (std::size_t at = 0, i = 0; at < stream.size(); ++i) {
        const std::size_t n = std::min(cuts[i % std::size(cuts)], stream.size() - at);
        ASSERT_TRUE(peers.back()->write(std::span(stream).subspan(at, n)));
        at += n;
        std::this_thread::sleep_for(1ms);  // lets the reader see the pieces apart
    }
    for (std::size_t i = 0; i < std::size(lengths); ++i) EXPECT_TRUE(ph->recv_kind(12, 0)) << "answer " << i;
}

TEST_F(LinkSession, SilencePastTheReceiveTimeOutEndsTheSession) {
    timings.receive = 300ms;
    auto ph = linked();
    EXPECT_NE(result(), "<still running>");
    auto down = event<ft::LinkState>();
    ASSERT_TRUE(down);
    EXPECT_FALSE(down->connected);
    EXPECT_TRUE(event<ft::PhoneScreenShown>());
    const auto s = lk::status_snapshot(*link);
    EXPECT_FALSE(s.connected);
    EXPECT_EQ(s.status_text, "Celular desconectado");
}

// A phone gone after its offer was accepted leaves a partial only when a
// chunk came: an empty one is no resume.
TEST_F(LinkSession, AnOfferCutBeforeItsFirstChunkLeavesNoPartial) {
    const auto partials = [&] {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(home.root() / "t", ec))
            n += e.path().extension() == ".part";
        return n;
    };
    for (const std::size_t chunks : {0u, 1u}) {
        SCOPED_TRACE(chunks);
        auto ph = linked();
        ASSERT_TRUE(ph->send(2, peer::file_offer(1, 1000, 0, 40 + chunks, "cortado.bin")));
        const auto accept = ph->recv_kind(3);
        ASSERT_TRUE(accept);
        ASSERT_EQ(partials(), 1u);  // made at the accept
        if (chunks) {
            ASSERT_TRUE(ph->send(5, peer::file_chunk(1, 0, std::string(100, 'c'))));
        }
        ph.reset();
        peers.pop_back();
        EXPECT_NE(result(), "<still running>");
        EXPECT_EQ(partials(), chunks);
    }
}

TEST_F(LinkSession, SecondSessionTakesOverWithoutADisconnection) {
    auto first = linked();
    auto& first_conn = *peers.front();
    auto second = linked();
    EXPECT_TRUE(first_conn.closed_without_data()) << "the first connection was not shut down";
    result();
    EXPECT_TRUE(lk::is_connected(*link));
    for (const auto& e : drain()) {
        if (auto* s = std::get_if<ft::LinkState>(&e)) {
            EXPECT_TRUE(s->connected) << "a disconnection for the first";
        }
    }
    ASSERT_TRUE(second->send(12));
    EXPECT_TRUE(second->recv_kind(12, 0));
}

TEST_F(LinkSession, PhoneRecordsReachTheirEventsAndTheFileSender) {
    auto ph = linked();
    Bytes posted{0x01};
    for (const char* s : {"Zap", "Ana", "oi"}) peer::put_str(posted, s);
    ASSERT_TRUE(ph->send(11, posted));
    auto n = event<ft::Notification>();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, "Ana");
    EXPECT_TRUE(n->reply_allowed);

    ASSERT_TRUE(ph->send(19, Bytes{1}));
    auto call = event<ft::CallState>();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->state, 1);

    std::shared_ptr<chan::Receiver<lk::FileReply>> replies;
    {
        std::lock_guard g(link->mu);
        replies = link->session->replies;
    }
    ASSERT_TRUE(ph->send(7, Bytes{3, 0, 0, 0}));
    auto r = replies->recv_timeout(5s);
    ASSERT_TRUE(r);
    EXPECT_EQ(std::get<lk::reply::Result>(*r).status, 2);
    // Nobody takes the replies: the 17th is dropped and the session lives on.
    for (std::uint8_t i = 0; i < 17; ++i) ASSERT_TRUE(ph->send(3, Bytes{i, 0, 0, 0}));
    ASSERT_TRUE(ph->send(12));
    ASSERT_TRUE(ph->recv_kind(12, 0));
    EXPECT_EQ(replies->size(), 16u);
    EXPECT_EQ(std::get<lk::reply::Accept>(*replies->try_recv()).id, 0u);
}

TEST_F(LinkSession, SendersReachThePhoneWithTheirLayouts) {
    auto ph = linked();
    torvi::appstate::with_state([](torvi::appstate::AppState& s) {
        s.notifications.push_back({.id = 4, .key = "k4", .reply_allowed = true});
        s.notifications.push_back({.id = 5, .key = "k5"});
        s.notifications.push_back({.id = 5, .key = "k5"});
    });
    const auto changes = torvi::appstate::notification_changes.load();
    ASSERT_TRUE(lk::send_notification_reply(*link, 4, "já vou"));
    auto reply = ph->recv_kind(15, 0);
    ASSERT_TRUE(reply);
    std::size_t at = 0;
    EXPECT_EQ(peer::take_str(*reply, at), "k4");
    EXPECT_EQ(peer::take_str(*reply, at), "já vou");
    auto marked = torvi::appstate::find_notification(4);
    EXPECT_EQ(marked->sent_reply, "já vou");
    EXPECT_FALSE(marked->unanswered);

    lk::send_dismiss(*link, 5);
    auto dismiss = ph->recv_kind(16, 0);
    ASSERT_TRUE(dismiss);
    at = 0;
    EXPECT_EQ(peer::take_str(*dismiss, at), "k5");
    EXPECT_FALSE(torvi::appstate::find_notification(5)) << "both copies are removed";
    EXPECT_EQ(torvi::appstate::notification_changes.load(), changes + 2);

    ASSERT_TRUE(lk::send_fetch_file(*link, "DCIM/Camera/a:b.jpg", true));
    auto fetch = ph->recv_kind(24, 0);
    ASSERT_TRUE(fetch);
    EXPECT_EQ((*fetch)[0], 4);
    at = 1;
    EXPECT_EQ(peer::take_str(*fetch, at), "DCIM/Camera/a:b.jpg");
    ASSERT_TRUE(lk::send_notice(*link, "Título", "corpo", 1));
    auto notice = ph->recv_kind(21, 0);
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)[0], 1);
    at = 1;
    EXPECT_EQ(peer::take_str(*notice, at), "Título");
    EXPECT_EQ(peer::take_str(*notice, at), "corpo");
}

// The browser with the link-events thread applying the phone's answers.
TEST_F(LinkSession, FolderBrowsingFollowsTheLatestRequest) {
    namespace pf = torvi::phonefs;
    torvi::test::LinkEventsParts fctx;
    fctx.link = link;
    fctx.events = std::move(events);
    ASSERT_TRUE(torvi::test::start_link_events(std::move(fctx)));
    const std::uint32_t app_version = 2'024'003;

    auto ph = std::make_unique<peer::PhoneLink>(connect(), phone_id, pair_key);
    ASSERT_TRUE(ph->handshake(false));
    // The session's own first record and the PC mode that the link-events
    // thread sends on every connect come in either order.
    std::vector<std::uint8_t> first_two;
    for (int i = 0; i < 2; ++i) {
        auto r = ph->recv();
        ASSERT_TRUE(r);
        first_two.push_back(r->first);
    }
    std::sort(first_two.begin(), first_two.end());
    ASSERT_EQ(first_two, (std::vector<std::uint8_t>{1, 0x12}));

    auto request = [&](const std::string& path) {
        pf::request_phone_folder(*link, path, app_version);
        auto r = ph->recv_kind(22, 0);
        EXPECT_TRUE(r);
        std::size_t at = 4;
        EXPECT_EQ(peer::take_str(*r, at), path);
        return r ? peer::rd32(*r, 0) : 0u;
    };
    auto listing = [&](std::uint32_t id, const std::string& path, std::vector<std::string> names, int count) {
        Bytes b;
        peer::le32(b, id);
        b.push_back(1);
        peer::put_str(b, path);
        b.push_back(0);
        peer::le16(b, static_cast<std::uint16_t>(count));
        for (const auto& n : names) {
            peer::put_str(b, n);
            b.push_back(0);
            peer::le64(b, 1);
            peer::le64(b, 2);
        }
        return b;
    };
    // A round trip through the session, and time for the link-events thread to
    // have applied what came before it: only for what must not happen.
    auto settle = [&] {
        ASSERT_TRUE(ph->send(12));
        ASSERT_TRUE(ph->recv_kind(12, 0));
        std::this_thread::sleep_for(100ms);
    };

    const auto old_id = request("DCIM");
    const auto id = request("Download");
    EXPECT_NE(old_id, 0u);
    EXPECT_EQ(id, old_id + 1);
    ASSERT_TRUE(ph->send(23, listing(old_id, "DCIM", {"stale"}, 1)));
    ASSERT_TRUE(ph->send(23, listing(id, "Download", {"a.pdf"}, 2)));  // promises 2, holds 1
    settle();
    auto st = pf::browser_state();
    EXPECT_TRUE(st.loading);
    EXPECT_TRUE(st.entries.empty());

    ASSERT_TRUE(ph->send(23, listing(id, "Download", {"a.pdf", "..", "x/y", "", "b\\c", "b.txt"}, 6)));
    ASSERT_TRUE(torvi::testing::eventually([&] { return !pf::browser_state().loading; }));
    st = pf::browser_state();
    EXPECT_FALSE(st.loading);
    EXPECT_EQ(st.current_path, "Download");
    ASSERT_EQ(st.entries.size(), 2u);
    EXPECT_EQ(st.entries[1].name, "b.txt");
    EXPECT_EQ(pf::entry_path(1)->first, "Download/b.txt");

    // No answer: the time-out text once the window reads past it.
    (void)request("Music");
    std::this_thread::sleep_for(60ms);
    st = pf::browser_state(50ms);
    EXPECT_FALSE(st.loading);
    EXPECT_EQ(st.message, "O celular não respondeu (app 2.13 ou mais novo, conectado e pareado?)");

    // An app that is too old gets no request at all.
    pf::request_phone_folder(*link, "DCIM", 2'012'000);
    EXPECT_EQ(pf::browser_state().message, "Arquivos do celular precisam do app 2.13 no celular: atualize-o");

    // A request outstanding when the link goes down ends with the link.
    (void)request("Pictures");
    ph.reset();
    peers.clear();
    result();
    EXPECT_TRUE([&] {
        for (int i = 0; i < 200; ++i) {
            if (!pf::browser_state().loading) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }());
    EXPECT_EQ(pf::browser_state().message, "Celular desconectado");
    pf::request_phone_folder(*link, "DCIM", app_version);
    EXPECT_EQ(pf::browser_state().message, "Celular desconectado (conecte e pareie para ver os arquivos)");
}

}  // namespace
