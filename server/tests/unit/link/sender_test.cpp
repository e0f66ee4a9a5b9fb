// The file sender against a fake session: the test holds the writer queue
// and plays the phone's answers.
#include "base/i18n.hpp"
#include "link/transfer.hpp"
#include "phone_crypto.hpp"
#include "phone_wire.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
namespace tl = torvi::link;
namespace transfer = torvi::transfer;
namespace chan = torvi::chan;
using namespace std::chrono_literals;
using torvi::test::read_file;
using torvi::test::TempHome;
using torvi::test::write_file;

namespace {

std::string pattern(std::size_t n, unsigned seed = 5) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 97 + seed) & 0xFF);
    return s;
}

struct PhoneSession {
    chan::Receiver<tl::LinkMessage> writer_rx;
    chan::Sender<tl::FileReply> replies_tx;
};

struct OfferSeen {
    std::uint32_t id = 0;
    std::uint64_t size = 0;
    std::uint8_t cls = 0;
    std::uint64_t time = 0;
    std::string name, mime;
};

class Sending : public ::testing::Test {
protected:
    void SetUp() override {
        torvi::i18n::init_language("pt");
        auto [etx, erx] = chan::unbounded<tl::FeatureEvent>();
        events = std::move(erx);
        state = std::make_shared<tl::LinkState>(std::move(etx), tl::Folders{});
        std::thread([s = state, t = timings()] { tl::sender_thread(s, t); }).detach();
    }

    virtual tl::SenderTimings timings() const {
        tl::SenderTimings t;
        t.offer_room = 2s;
        t.answer = 3s;
        t.chunk_room = 3s;
        t.result_base = 3s;
        t.back_pause = 10ms;
        return t;
    }

    void TearDown() override { disconnect(); }

    void connect() {
        auto [wtx, wrx] = chan::bounded<tl::LinkMessage>(tl::writer_queue_capacity);
        auto [rtx, rrx] = chan::bounded<tl::FileReply>(tl::file_reply_capacity);
        phone = PhoneSession{std::move(wrx), std::move(rtx)};
        {
            std::lock_guard lk(state->mu);
            state->session = tl::SessionHandle{wtx, std::make_shared<chan::Receiver<tl::FileReply>>(std::move(rrx)),
                                               nullptr, ++state->generation_counter};
            state->connected = true;
        }
        state->wake.notify_all();
    }

    void disconnect() {
        {
            std::lock_guard lk(state->mu);
            state->session.reset();
            state->connected = false;
        }
        state->wake.notify_all();
        phone.reset();
    }

    tl::LinkMessage next(std::chrono::milliseconds wait = 5s) {
        auto m = phone->writer_rx.recv_timeout(wait);
        EXPECT_TRUE(m.has_value()) << "nothing from the sender";
        if (!m) return {};
        // What the writer would seal, whichever way the sender handed it over.
        const auto data = m->data();
        return {m->kind, {data.begin(), data.end()}};
    }

    OfferSeen next_offer() {
        const auto m = next();
        EXPECT_EQ(m.kind, tl::filekind::offer);
        OfferSeen o;
        if (m.payload.size() < 23) return o;
        const peer::View p(m.payload);
        o.id = peer::rd32(p, 0);
        o.size = peer::rd64(p, 4);
        o.cls = p[12];
        o.time = peer::rd64(p, 13);
        std::size_t at = 21;
        o.name = peer::take_str(p, at).value_or("?");
        o.mime = peer::take_str(p, at).value_or("?");
        return o;
    }

    void reply(tl::FileReply r) { ASSERT_TRUE(phone->replies_tx.try_send(std::move(r))); }

    // Chunks until the FileEnd; the bytes and where they started.
    struct Received {
        std::uint64_t first_offset = UINT64_MAX;
        std::string data;
        std::optional<peer::B32> digest;
        std::uint8_t last_kind = 0;
    };
    Received take_data(std::uint32_t id) {
        Received r;
        for (;;) {
            const auto m = next();
            r.last_kind = m.kind;
            if (m.kind == tl::filekind::chunk) {
                const peer::View p(m.payload);
                EXPECT_EQ(peer::rd32(p, 0), id);
                const auto off = peer::rd64(p, 4);
                if (r.first_offset == UINT64_MAX) r.first_offset = off;
                EXPECT_EQ(off, r.first_offset + r.data.size());
                r.data.append(reinterpret_cast<const char*>(m.payload.data() + 12), m.payload.size() - 12);
                continue;
            }
            if (m.kind == tl::filekind::end) {
                EXPECT_EQ(m.payload.size(), 36u);
                EXPECT_EQ(peer::rd32(peer::View(m.payload), 0), id);
                peer::B32 d{};
                std::copy(m.payload.begin() + 4, m.payload.begin() + 36, d.begin());
                r.digest = d;
            }
            return r;
        }
    }

    // Waits for the status line to settle on a final text.
    // The status line as the window shows it, in the language in force.
    // The sender sees a dropped session only when it next looks, which under
    // load can take a while.
    std::size_t queued_within_5s(std::size_t want) {
        for (int i = 0; i < 500 && tl::status_snapshot(*state).queued != want; ++i)
            std::this_thread::sleep_for(10ms);
        return tl::status_snapshot(*state).queued;
    }

    // The offer the window shows as waiting for the phone's accept, once it
    // is `name`'s `offers`th.
    tl::LinkStatus waiting_offer(const std::string& name, std::uint32_t offers) {
        for (int i = 0; i < 500; ++i) {
            auto s = tl::status_snapshot(*state);
            if (s.offer_name == name && s.offers == offers) return s;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "no offer of " << name << " waits as offer " << offers;
        return tl::status_snapshot(*state);
    }

    std::string final_status(const std::string& prefix) {
        for (int i = 0; i < 500; ++i) {
            auto s = torvi::i18n::tr_formatted(tl::status_snapshot(*state).status_text);
            if (s.starts_with(prefix)) return s;
            std::this_thread::sleep_for(10ms);
        }
        return torvi::i18n::tr_formatted(tl::status_snapshot(*state).status_text);
    }

    std::optional<tl::FeatureEvent> event() {
        auto e = events.recv_timeout(5s);
        if (!e) return std::nullopt;
        return std::move(*e);
    }

    fs::path file(const std::string& name, const std::string& data) {
        const fs::path p = home.root() / "out" / name;
        write_file(p, data);
        return p;
    }

    void queue(const fs::path& p, std::string name, std::uint8_t cls = 0, bool delete_after = false) {
        tl::queue_file(*state, tl::SendEntry{p, std::move(name), delete_after, cls});
    }

    TempHome home;
    chan::Receiver<tl::FeatureEvent> events;
    std::shared_ptr<tl::LinkState> state;
    std::optional<PhoneSession> phone;
};

peer::B32 sha(std::string_view s) { return peer::sha256(peer::bytes_of(s)); }

TEST_F(Sending, QueuedWhileOfflineThenOfferedWithItsMimeTypeAndResumedFromTheAcceptedOffset) {
    const std::string data = pattern(600);
    const auto p = file("FOTO.JPG", data);
    queue(p, "FOTO.JPG");
    EXPECT_EQ(tl::status_snapshot(*state).status_text, "1 na fila: envia quando o celular conectar");
    connect();
    const auto o = next_offer();
    EXPECT_EQ(o.id, 1u);
    EXPECT_EQ(o.size, 600u);
    EXPECT_EQ(o.cls, 0);
    EXPECT_EQ(o.name, "FOTO.JPG");
    EXPECT_EQ(o.mime, "image/jpeg");
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    const std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    EXPECT_EQ(o.time, static_cast<std::uint64_t>(ms));

    reply(tl::reply::Accept{o.id, 300});
    const auto r = take_data(o.id);
    EXPECT_EQ(r.first_offset, 300u);
    EXPECT_EQ(r.data, data.substr(300));
    ASSERT_TRUE(r.digest);
    EXPECT_EQ(*r.digest, sha(data));
    reply(tl::reply::Result{o.id, 0, "/sdcard/Download/FOTO.JPG"});
    EXPECT_EQ(final_status("Enviado"), "Enviado ao celular: FOTO.JPG");
    auto e = event();
    ASSERT_TRUE(e);
    const auto* sent = std::get_if<tl::feature::FileSent>(&*e);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->name, "FOTO.JPG");
    EXPECT_EQ(sent->size, 600u);
    EXPECT_TRUE(fs::exists(p));
}

TEST_F(Sending, AcceptAtOrPastTheEndSendsTheEndAtOnce) {
    const struct {
        const char* what;
        std::string data;
        std::uint64_t offset;
    } cases[] = {{"past the end", pattern(600), 1000}, {"empty file", "", 0}};
    connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        queue(file("f.bin", c.data), "f.bin");
        const auto o = next_offer();
        reply(tl::reply::Accept{o.id, c.offset});
        const auto r = take_data(o.id);
        EXPECT_TRUE(r.data.empty());
        ASSERT_TRUE(r.digest);
        EXPECT_EQ(*r.digest, sha(c.data));
        reply(tl::reply::Result{o.id, 0, ""});
        EXPECT_EQ(final_status("Enviado"), "Enviado ao celular: f.bin");
        tl::set_status(*state, "", false);
    }
}

TEST_F(Sending, ThePhonesAnswerDecidesTheOutcome) {
    const struct {
        const char* what;
        bool accept_first;
        tl::FileReply (*answer)(std::uint32_t id);
        const char* status;
        bool failed;
    } cases[] = {
        {"refused", false, [](std::uint32_t id) -> tl::FileReply { return tl::reply::Refuse{id, "sem espaço"}; },
         "Não enviado (a.txt): sem espaço", true},
        // The phone already has it.
        {"result 0 for the offer", false, [](std::uint32_t id) -> tl::FileReply { return tl::reply::Result{id, 0, ""}; },
         "Enviado ao celular: a.txt", false},
        // A failure on the phone is never reported as sent.
        {"result 2 for the offer", false,
         [](std::uint32_t id) -> tl::FileReply { return tl::reply::Result{id, 2, "erro ao salvar"}; },
         "Não enviado (a.txt): erro ao salvar", true},
        {"result 1 after the end", true,
         [](std::uint32_t id) -> tl::FileReply { return tl::reply::Result{id, 1, "verificação falhou"}; },
         "Não enviado (a.txt): verificação falhou", true},
        {"refused after the end", true,
         [](std::uint32_t id) -> tl::FileReply { return tl::reply::Refuse{id, "recusado"}; },
         "Não enviado (a.txt): recusado", true},
    };
    connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tl::set_status(*state, "", false);
        queue(file("a.txt", "hello"), "a.txt");
        const auto o = next_offer();
        if (c.accept_first) {
            reply(tl::reply::Accept{o.id, 0});
            EXPECT_EQ(take_data(o.id).data, "hello");
            // Answers for other transfers and late accepts are not the result.
            reply(tl::reply::Result{o.id + 100, 0, ""});
            reply(tl::reply::Accept{o.id, 0});
        }
        reply(c.answer(o.id));
        EXPECT_EQ(final_status(c.failed ? "Não" : "Enviado"), c.status);
        auto e = event();
        ASSERT_TRUE(e);
        if (c.failed) {
            const auto* f = std::get_if<tl::feature::TransferFailed>(&*e);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->name, "a.txt");
            EXPECT_FALSE(f->incoming);
        } else {
            EXPECT_TRUE(std::holds_alternative<tl::feature::FileSent>(*e));
        }
    }
}

TEST_F(Sending, TheOfferedNameIsMadeSafe) {
    connect();
    queue(file("x.txt", "x"), "a<b>:c.txt");
    const auto o = next_offer();
    EXPECT_EQ(o.name, "a_b__c.txt");
    EXPECT_EQ(o.mime, "text/plain");
    reply(tl::reply::Refuse{o.id, "não"});
    EXPECT_EQ(final_status("Não"), "Não enviado (a<b>:c.txt): não");
}

TEST_F(Sending, AnswersForAnEarlierIdAreIgnored) {
    connect();
    queue(file("b.txt", "abc"), "b.txt");
    const auto o = next_offer();
    reply(tl::reply::Refuse{o.id - 1, "velho"});
    reply(tl::reply::Accept{o.id + 7, 0});
    reply(tl::reply::Accept{o.id, 0});
    EXPECT_EQ(take_data(o.id).data, "abc");
}

TEST_F(Sending, CancelSendsFileCancelAndTheNextFileStartsNormally) {
    connect();
    // More chunks than the writer's queue holds: whatever the two threads'
    // speeds, the sender is still sending when the cancel comes.
    constexpr std::size_t in_file = tl::writer_queue_capacity + 4;
    queue(file("big.bin", pattern(in_file * transfer::chunk_size + 5)), "big.bin");
    queue(file("small.txt", "s"), "small.txt");
    const auto o = next_offer();
    reply(tl::reply::Accept{o.id, 0});
    EXPECT_EQ(next().kind, tl::filekind::chunk);
    state->cancel_send.store(true);
    tl::LinkMessage m;
    std::size_t chunks = 0;
    do {
        m = next();
        chunks += m.kind == tl::filekind::chunk;
    } while (m.kind == tl::filekind::chunk && chunks <= in_file);
    ASSERT_EQ(m.kind, tl::filekind::cancel);
    EXPECT_EQ(peer::rd32(peer::View(m.payload), 0), o.id);
    EXPECT_EQ(final_status("Não"), "Não enviado (big.bin): cancelado");

    const auto o2 = next_offer();
    EXPECT_EQ(o2.id, o.id + 1);
    EXPECT_EQ(o2.name, "small.txt");
    reply(tl::reply::Accept{o2.id, 0});
    EXPECT_EQ(take_data(o2.id).data, "s");
}

TEST_F(Sending, CancelWhileTheOfferWaitsForTheAcceptWithdrawsIt) {
    connect();
    queue(file("a.txt", "a"), "a.txt");
    queue(file("b.txt", "b"), "b.txt");
    const auto o = next_offer();
    const auto shown = waiting_offer("a.txt", 1);
    EXPECT_EQ(shown.queued, 1u) << "the waiting file is not counted as queued";
    const auto now = std::chrono::system_clock::now();
    EXPECT_LE(shown.offered_at, now);
    EXPECT_GT(shown.offered_at, now - 10s);

    tl::cancel_sending(*state);
    // Within the answer time: a cancel that waited for it would come as a new offer.
    const auto m = next(2s);
    ASSERT_EQ(m.kind, tl::filekind::cancel);
    EXPECT_EQ(peer::rd32(peer::View(m.payload), 0), o.id);
    EXPECT_EQ(final_status("Não"), "Não enviado (a.txt): cancelado");
    auto e = event();
    ASSERT_TRUE(e);
    EXPECT_EQ(std::get<tl::feature::TransferFailed>(*e).reason, "cancelado");

    const auto o2 = next_offer();
    EXPECT_EQ(o2.name, "b.txt");
    EXPECT_EQ(waiting_offer("b.txt", 1).queued, 0u);
    reply(tl::reply::Accept{o2.id, 0});
    EXPECT_EQ(take_data(o2.id).data, "b");
    EXPECT_EQ(tl::status_snapshot(*state).offer_name, "") << "accepted: no longer waiting";
    reply(tl::reply::Result{o2.id, 0, ""});
    EXPECT_EQ(final_status("Enviado"), "Enviado ao celular: b.txt");
}

TEST_F(Sending, AnUnansweredOfferIsOfferedAgainAndSaysWhen) {
    connect();
    queue(file("a.txt", "a"), "a.txt");
    next_offer();
    const auto first = waiting_offer("a.txt", 1);
    const auto again = next_offer();  // after the fixture's 3 s of silence
    EXPECT_EQ(again.name, "a.txt");
    const auto second = waiting_offer("a.txt", 2);
    EXPECT_GE(second.offered_at - first.offered_at, 2s);
    EXPECT_EQ(second.queued, 0u);

    // The cancel reaches the latest offer.
    tl::cancel_sending(*state);
    const auto m = next(2s);
    ASSERT_EQ(m.kind, tl::filekind::cancel);
    EXPECT_EQ(peer::rd32(peer::View(m.payload), 0), again.id);
    EXPECT_EQ(final_status("Não"), "Não enviado (a.txt): cancelado");
}

TEST_F(Sending, AWaitingOfferIsNotShownOnceItsSessionEnds) {
    connect();
    queue(file("a.txt", "a"), "a.txt");
    next_offer();
    waiting_offer("a.txt", 1);
    disconnect();
    const auto s = tl::status_snapshot(*state);
    EXPECT_EQ(s.offer_name, "");
    EXPECT_EQ(queued_within_5s(1), 1u);
    // A new session starts the count again.
    connect();
    next_offer();
    waiting_offer("a.txt", 1);
}

// Between two offers of a file the phone left unanswered, the file waits at
// the head of the queue; the window still shows it as waiting, with Cancel.
class SendingWithALongPause : public Sending {
protected:
    tl::SenderTimings timings() const override {
        auto t = Sending::timings();
        t.answer = 200ms;
        t.back_pause = 1500ms;
        return t;
    }
    bool between_offers() {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lk(state->mu);
                if (state->offer_wait && state->offer_wait->back_in_queue) return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

TEST_F(SendingWithALongPause, ACancelBetweenTwoOffersWithdrawsTheLastOne) {
    connect();
    queue(file("a.txt", "a"), "a.txt");
    const auto o = next_offer();
    ASSERT_TRUE(between_offers());
    const auto shown = tl::status_snapshot(*state);
    EXPECT_EQ(shown.offer_name, "a.txt");
    EXPECT_EQ(shown.queued, 0u);
    tl::cancel_sending(*state);
    const auto m = next();
    ASSERT_EQ(m.kind, tl::filekind::cancel);
    EXPECT_EQ(peer::rd32(peer::View(m.payload), 0), o.id);
    EXPECT_EQ(final_status("Não"), "Não enviado (a.txt): cancelado");
    EXPECT_EQ(tl::status_snapshot(*state).offer_name, "");
    EXPECT_FALSE(phone->writer_rx.recv_timeout(300ms)) << "not offered again";
}

TEST_F(Sending, CancelReasonIsTranslatedOnThePc) {
    torvi::i18n::init_language("fr");
    connect();
    queue(file("big.bin", pattern(3 * transfer::chunk_size)), "big.bin");
    const auto o = next_offer();
    state->cancel_send.store(true);  // before the data: still acts, chunks are due
    reply(tl::reply::Accept{o.id, 0});
    EXPECT_EQ(next().kind, tl::filekind::cancel);
    EXPECT_EQ(final_status("Non"), "Non envoyé (big.bin) : annulé");
    auto e = event();
    ASSERT_TRUE(e);
    EXPECT_EQ(std::get<tl::feature::TransferFailed>(*e).reason, "cancelado");
    torvi::i18n::init_language("pt");
}

TEST_F(Sending, ADroppedSessionOffersTheFileAgainWithANewId) {
    const std::string data = pattern(3 * transfer::chunk_size);
    connect();
    queue(file("v.mp4", data), "v.mp4");
    const auto o = next_offer();
    reply(tl::reply::Accept{o.id, 0});
    EXPECT_EQ(next().kind, tl::filekind::chunk);
    disconnect();
    EXPECT_EQ(queued_within_5s(1), 1u);

    connect();
    const auto again = next_offer();
    EXPECT_GT(again.id, o.id);
    EXPECT_EQ(again.name, "v.mp4");
    reply(tl::reply::Accept{again.id, transfer::chunk_size});
    const auto r = take_data(again.id);
    EXPECT_EQ(r.first_offset, transfer::chunk_size);
    EXPECT_EQ(r.data, data.substr(transfer::chunk_size));
    EXPECT_EQ(*r.digest, sha(data));
}

TEST_F(Sending, ClipboardImagesAreNotRetriedAndTheirFileIsDeleted) {
    connect();
    const auto clip = file("copia-1.png", "png");
    queue(clip, "copia.png", 5, true);
    const auto o = next_offer();
    EXPECT_EQ(o.cls, 5);
    EXPECT_EQ(o.mime, "image/png");
    disconnect();
    for (int i = 0; i < 200 && fs::exists(clip); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(fs::exists(clip));
    connect();
    EXPECT_FALSE(phone->writer_rx.recv_timeout(200ms));
    EXPECT_EQ(tl::status_snapshot(*state).queued, 0u);

    // Deleted once sent too.
    const auto shot = file("shot.png", "png");
    queue(shot, "shot.png", 2, true);
    const auto o2 = next_offer();
    reply(tl::reply::Result{o2.id, 0, ""});
    EXPECT_EQ(final_status("Enviado"), "Enviado ao celular: shot.png");
    for (int i = 0; i < 200 && fs::exists(shot); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(fs::exists(shot));
}

TEST_F(Sending, OnlyPlainFilesAreSent) {
    const fs::path dir = home.root() / "folder";
    fs::create_directories(dir);
    const auto target = file("real.txt", "secret");
    const fs::path link_path = home.root() / "out" / "link.txt";
    fs::create_symlink(target, link_path);
    const struct {
        fs::path path;
        const char* name;
        const char* status;
    } cases[] = {
        {dir, "folder", "Não enviado (folder): não é um arquivo"},
        {link_path, "link.txt", "Não enviado (link.txt): não é um arquivo"},
        {home.root() / "missing.txt", "missing.txt", "Não enviado (missing.txt): No such file or directory"},
    };
    connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tl::set_status(*state, "", false);
        queue(c.path, c.name);
        EXPECT_EQ(final_status("Não"), c.status);
    }
    EXPECT_FALSE(phone->writer_rx.recv_timeout(100ms));
}

TEST_F(Sending, FilesThatChangeWhileSent) {
    const std::size_t two_mib = 2 * 1024 * 1024;
    connect();
    {
        SCOPED_TRACE("cut to half after the offer");
        const auto p = file("cut.bin", pattern(two_mib));
        queue(p, "cut.bin");
        const auto o = next_offer();
        fs::resize_file(p, two_mib / 2);
        reply(tl::reply::Accept{o.id, 0});
        for (std::size_t i = 0; i < two_mib / 2 / transfer::chunk_size; ++i) EXPECT_EQ(next().kind, tl::filekind::chunk);
        EXPECT_EQ(final_status("Não"), "Não enviado (cut.bin): o arquivo mudou durante o envio");
        EXPECT_FALSE(phone->writer_rx.recv_timeout(100ms));
    }
    {
        SCOPED_TRACE("shorter than the accepted offset");
        tl::set_status(*state, "", false);
        const auto p = file("short.bin", pattern(600));
        queue(p, "short.bin");
        const auto o = next_offer();
        fs::resize_file(p, 100);
        reply(tl::reply::Accept{o.id, 300});
        EXPECT_EQ(final_status("Não"), "Não enviado (short.bin): arquivo encolheu");
    }
    {
        SCOPED_TRACE("grows after the offer");
        tl::set_status(*state, "", false);
        const std::string data = pattern(1000);
        const auto p = file("grow.bin", data);
        queue(p, "grow.bin");
        const auto o = next_offer();
        write_file(p, data + "more bytes");
        reply(tl::reply::Accept{o.id, 0});
        const auto r = take_data(o.id);
        EXPECT_EQ(r.data, data);
        EXPECT_EQ(*r.digest, sha(data));
    }
}

TEST_F(Sending, NoAnswerInTimePutsTheFileBackAtTheHead) {
    connect();
    queue(file("a.txt", "a"), "a.txt");
    queue(file("b.txt", "b"), "b.txt");
    const auto o = next_offer();
    EXPECT_EQ(o.name, "a.txt");
    // Silence past the 3 s answer time of this fixture: the same file again.
    const auto again = next_offer();
    EXPECT_EQ(again.name, "a.txt");
    EXPECT_EQ(again.id, o.id + 1);
}

TEST(SendQueue, HoldsAtMost500AndCountsWhileOffline) {
    tl::LinkState state;
    for (int i = 1; i <= 3; ++i) {
        tl::queue_file(state, tl::SendEntry{"/x", "x", false, 0});
        EXPECT_EQ(tl::status_snapshot(state).status_text,
                  std::to_string(i) + " na fila: envia quando o celular conectar");
    }
    for (int i = 4; i <= 500; ++i) EXPECT_TRUE(tl::queue_file(state, tl::SendEntry{"/x", "x", false, 0}));
    EXPECT_FALSE(tl::queue_file(state, tl::SendEntry{"/x", "x", false, 0}));
    EXPECT_EQ(tl::status_snapshot(state).queued, 500u);
    EXPECT_EQ(tl::status_snapshot(state).status_text, "500 na fila: envia quando o celular conectar");
}

int threads_named(std::string_view name) {
    int n = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string comm = read_file(task.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        n += comm == name;
    }
    return n;
}

TEST(SendQueue, TheSenderStartsWithTheFirstFileQueued) {
    TempHome home;
    auto [etx, erx] = chan::unbounded<tl::FeatureEvent>();
    const int before = threads_named("torvi-link-send");
    auto link = tl::start_sender(std::move(etx), tl::Folders{home.root() / "r", home.root() / "b", home.root()});
    EXPECT_EQ(threads_named("torvi-link-send"), before);
    for (int i = 0; i < 3; ++i) tl::queue_file(*link, tl::SendEntry{"/x", "x", false, 0});
    for (int i = 0; i < 500 && threads_named("torvi-link-send") == before; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(threads_named("torvi-link-send"), before + 1);
}

TEST(MimeType, ByTheLastExtensionInAnyCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"FOTO.JPG", "image/jpeg"},         {"a.jpeg", "image/jpeg"},
        {"archive.tar.gz", "application/octet-stream"},
        {".png", "image/png"},              {"noext", "application/octet-stream"},
        {"dot.", "application/octet-stream"},
        {"x.Mkv", "video/x-matroska"},      {"app.apk", "application/vnd.android.package-archive"},
        {"t.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"s.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"m.m4a", "audio/mp4"},
    };
    for (const auto& [name, mime] : cases) EXPECT_EQ(transfer::mime_for(name), mime) << name;
}

}  // namespace
