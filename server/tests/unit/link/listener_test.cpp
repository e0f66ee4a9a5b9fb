// The TCP listener in-process, on a free loopback port, with the phone-side
// peer and short time-outs; the pairing answer goes through the core.
#include "link/link.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "core/corestate.hpp"
#include "platform/files.hpp"
#include "phone_tcp.hpp"
#include "phone_wire.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace sec = torvi::security;
namespace plat = torvi::platform;
namespace lk = torvi::link;
using torvi::main::Clock;
using namespace std::chrono_literals;

namespace {

bool activity_has(const std::string& text) {
    for (const auto& e : torvi::appstate::activity_copy())
        if (e.text == text) return true;
    return false;
}

// Polls `f` until true; the deadline only ends a hung test.
template <class F>
bool eventually(F f, std::chrono::seconds limit = 20s) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return f();
}

class Listener : public ::testing::Test {
protected:
    void SetUp() override { torvi::i18n::init_language("pt"); }

    // Separate from SetUp so that a test can change the timings first.
    void start() {
        store = std::make_shared<sec::SharedStore>();
        store->store = sec::load_store(home.state() / "Torvi");
        auto udp = plat::UdpSocket::bind(0, true);
        ASSERT_TRUE(udp);
        udp->set_recv_timeout(100ms);
        auto [snap_tx, snap_rx] = torvi::chan::unbounded<torvi::ui::UiSnapshot>();
        snapshots = std::move(snap_rx);
        core = std::make_unique<torvi::main::Core>(std::move(*udp), store, snap_tx, false);
        core->set_require_pairing(false);
        auto& w = core->workers;
        auto [atx, arx] = torvi::chan::bounded<sec::PairingAnswer>(4);
        auto [otx, orx] = torvi::chan::unbounded<sec::PairingOutcome>();
        core->pairing.answers = atx;
        core->pairing.results = std::move(orx);

        auto l = plat::TcpListener::bind_any(0);
        ASSERT_TRUE(l) << l.error();
        port = l->local_port();
        lk::ListenerContext ctx;
        ctx.listener = std::move(*l);
        ctx.phone_ip = w.phone_ip;
        ctx.package_path = w.package_path;
        ctx.link = w.link;
        ctx.store = store;
        ctx.pairing_slot = core->pairing.slot;
        ctx.pairing_answers = std::make_shared<torvi::chan::Receiver<sec::PairingAnswer>>(std::move(arx));
        ctx.pairing_outcomes = otx;
        ctx.app_version_code = [this] { return app_code.load(); };
        ctx.own_uid = plat::current_uid();
        ctx.timings = timings;
        ctx.on_link = [this](std::shared_ptr<lk::LinkState>, plat::TcpStream c, std::shared_ptr<sec::SharedStore>,
                             lk::HandshakeOver) {
            if (failing_links.fetch_sub(1) > 0) throw std::runtime_error("sessão quebrada");
            (void)links.send(c.valid());
        };
        busy = ctx.pairing_busy;
        stop = ctx.stop;
        thread = std::thread(lk::listener_thread, std::move(ctx));
    }

    void TearDown() override {
        if (!thread.joinable()) return;
        stop->store(true);
        peer::Tcp wake(port);  // the listener sees the flag after this accept
        thread.join();
        // Pairing sessions are detached; none may outlive the fixture.
        EXPECT_TRUE(eventually([&] { return !busy->load(); }));
    }

    // The snapshot's pending request, once the session has published it.
    std::optional<torvi::ui::UiSnapshot> pending_request() {
        std::optional<torvi::ui::UiSnapshot> snap;
        eventually([&] {
            snap = core->build_snapshot(Clock::now());
            return snap->pairing_code.has_value();
        });
        return snap && snap->pairing_code ? snap : std::nullopt;
    }

    // Runs the core's periodic work until the pairing outcome is reported.
    bool outcome_reported(const std::string& text) {
        // A minute on each time: the feed takes one failed pairing per address a minute.
        report_at += 61s;
        return eventually([&] {
            core->periodic(report_at);
            return activity_has(text);
        });
    }

    Clock::time_point report_at = Clock::now();
    torvi::test::TempHome home;
    std::shared_ptr<sec::SharedStore> store;
    std::unique_ptr<torvi::main::Core> core;
    torvi::chan::Receiver<torvi::ui::UiSnapshot> snapshots;
    lk::ListenerTimings timings{200ms, 500ms, 5000ms, {5000ms, 10'000ms}};
    std::atomic<std::uint32_t> app_code{0};
    std::atomic<int> failing_links{0};  // link sessions that throw, first come
    std::uint16_t port = 0;
    std::shared_ptr<std::atomic<bool>> busy, stop;
    std::pair<torvi::chan::Sender<bool>, torvi::chan::Receiver<bool>> link_chan = torvi::chan::unbounded<bool>();
    torvi::chan::Sender<bool>& links = link_chan.first;
    std::thread thread;
};

TEST_F(Listener, PreamblesThatAreNotServedAreClosedWithoutAByte) {
    start();
    const std::pair<const char*, std::string> cases[] = {
        {"nine bytes, then silence", "TORVIPAIR"},
        {"unknown preamble", "HELLOWORLD"},
        {"pairing without its line feed", "TORVIPAIR1X"},
        {"package with no phone session", "TORVIAPK1\n"},
        {"notice from nobody: cut short", "TORVINOTE"},
    };
    for (const auto& [what, bytes] : cases) {
        peer::Tcp c(port);
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(c.write(bytes));
        EXPECT_TRUE(c.closed_without_data()) << what;
    }
    EXPECT_FALSE(busy->load());
}

TEST_F(Listener, LinkPreambleIsHandedToALinkSession) {
    start();
    peer::Tcp c(port);
    ASSERT_TRUE(c.write("TORVILINK1"));
    auto handed = link_chan.second.recv_timeout(20s);
    ASSERT_TRUE(handed);
    EXPECT_TRUE(*handed);
}

// A link session reads unauthenticated input: one that fails ends alone,
// with its line, and the next is served.
TEST_F(Listener, ALinkSessionThatFailsEndsAlone) {
    failing_links = 3;
    start();
    for (int i = 0; i < 3; ++i) {
        peer::Tcp c(port);
        ASSERT_TRUE(c.write("TORVILINK1"));
        ASSERT_TRUE(eventually([&] { return failing_links.load() <= 2 - i; }));
    }
    peer::Tcp c(port);
    ASSERT_TRUE(c.write("TORVILINK1"));
    auto handed = link_chan.second.recv_timeout(20s);
    ASSERT_TRUE(handed);
    EXPECT_TRUE(*handed);
    EXPECT_TRUE(eventually([] {
        std::size_t lines = 0;
        for (const auto& l : torvi::log::recent_lines())
            lines += l.find("[ERRO] thread torvi-link falhou: sessão quebrada") != std::string::npos;
        return lines == 3;
    }));
}

// The CPU time a thread has used, read through a descriptor opened while
// descriptors were still free.
class ThreadCpu {
public:
    explicit ThreadCpu(const std::string& name) {
        for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
            std::string comm;
            std::getline(std::ifstream(t.path() / "comm"), comm);
            if (comm == name) fd_ = ::open((t.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
        }
    }
    ~ThreadCpu() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool found() const { return fd_ >= 0; }
    double seconds() const {
        char buf[1024];
        const ssize_t n = ::pread(fd_, buf, sizeof buf - 1, 0);
        if (n <= 0) return -1;
        const std::string stat(buf, static_cast<std::size_t>(n));
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i < 14; ++i) rest >> field;
        long utime = 0, stime = 0;
        rest >> utime >> stime;
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

private:
    int fd_ = -1;
};

// A loopback socket made now and connected later: connecting takes no
// descriptor, so it can reach the listener when none is left.
struct LateClient {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ~LateClient() { ::close(fd); }
    bool connect(std::uint16_t port) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }
    bool closed_by_server() const {
        timeval tv{15, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char b;
        const ssize_t r = ::recv(fd, &b, 1, 0);
        return r == 0 || (r < 0 && errno == ECONNRESET);
    }
};

// With no descriptor left the listener pauses instead of retrying at once
// and gives up its oldest unproven connection; once descriptors are free
// again it serves new connections.
TEST_F(Listener, OutOfDescriptorsPausesGivesUpTheOldestAndRecovers) {
    timings.preamble = 20s;  // only the shortage may close a connection
    start();
    pthread_setname_np(thread.native_handle(), "torvi-tcp");
    const ThreadCpu listener_cpu("torvi-tcp");
    ASSERT_TRUE(listener_cpu.found());
    LateClient first, second;
    ASSERT_GE(first.fd, 0);
    ASSERT_GE(second.fd, 0);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    ASSERT_FALSE(filler.empty());

    // Nothing to give up: the connection waits in the queue.
    ASSERT_TRUE(first.connect(port));
    std::this_thread::sleep_for(100ms);
    const double before = listener_cpu.seconds();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(listener_cpu.seconds() - before, 0.5) << "the accept loop spins while descriptors are out";

    // One descriptor free: the first is taken in; the second finds none and
    // the first, now the oldest unproven one, is given up for it.
    ::close(filler.back());
    filler.pop_back();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(second.connect(port));
    EXPECT_TRUE(first.closed_by_server());

    for (int fd : filler) ::close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    peer::Tcp later(port);
    ASSERT_TRUE(later.write("TORVILINK1"));
    EXPECT_TRUE(eventually([&] { return link_chan.second.try_recv().value_or(false); }));
}

TEST_F(Listener, PhonePairsWithTheCodeTheUserConfirmed) {
    start();
    peer::Tcp c(port);
    peer::PhonePairing phone(c);
    ASSERT_TRUE(phone.hello("Pixel 9"));
    auto pc = phone.read_pc_identity();
    ASSERT_TRUE(pc);
    {
        std::lock_guard l(store->mu);
        EXPECT_EQ(pc->public_key, store->store.identity.public_key);
        EXPECT_EQ(pc->id, sec::key_id(store->store.identity));
    }
    auto snap = pending_request();
    ASSERT_TRUE(snap);
    EXPECT_EQ(*snap->pairing_code, phone.code());
    EXPECT_EQ(snap->pairing_phone_name, "Pixel 9");
    EXPECT_GE(snap->pairing_seconds_left, 59u);
    EXPECT_LE(snap->pairing_seconds_left, 60u);

    // A click meant for another code confirms nothing.
    core->handle_command(torvi::ui::cmd::AnswerPairing{true, (phone.code() + 1) % 1'000'000}, Clock::now());
    core->handle_command(torvi::ui::cmd::AnswerPairing{true, phone.code()}, Clock::now());
    ASSERT_TRUE(phone.answer(1));
    auto result = phone.read_result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->byte, 1);
    EXPECT_TRUE(result->pc_confirmation_ok);
    EXPECT_TRUE(c.closed_without_data());

    ASSERT_TRUE(outcome_reported("Pareado com Pixel 9"));
    EXPECT_FALSE(core->build_snapshot(Clock::now()).pairing_code);
    // The pairing survives a restart.
    const auto again = sec::load_store(home.state() / "Torvi");
    ASSERT_EQ(again.phones.size(), 1u);
    EXPECT_EQ(again.phones[0].name, "Pixel 9");
    EXPECT_EQ(again.phones[0].id, phone.phone_id());
    EXPECT_EQ(again.phones[0].key, phone.pair_key());
}

TEST_F(Listener, PairingThatIsNotConcludedStoresNothing) {
    timings.pairing.answer_window = 300ms;  // for the case nobody answers
    start();
    struct Case {
        const char* what;
        std::optional<bool> user;  // none: no answer at all
        std::uint8_t phone_acceptance;
        const char* reason;
        bool stale_confirm_first = false;  // a confirmation for another code comes first
    };
    const Case cases[] = {
        {"user refused", false, 1, "recusado no PC"},
        {"nobody answered", std::nullopt, 1, "sem resposta no PC"},
        {"phone refused", true, 2, "recusado no celular"},
        {"confirmed another code, then refused", false, 1, "recusado no PC", true},
    };
    for (const auto& k : cases) {
        peer::Tcp c(port);
        peer::PhonePairing phone(c);
        ASSERT_TRUE(phone.hello("Moto"));
        ASSERT_TRUE(phone.read_pc_identity());
        if (k.user) {
            ASSERT_TRUE(pending_request()) << k.what;
            if (k.stale_confirm_first) {
                const std::uint32_t other = (phone.code() + 1) % 1'000'000;
                core->handle_command(torvi::ui::cmd::AnswerPairing{true, other}, Clock::now());
                // Also past the core, straight to the session.
                ASSERT_TRUE(core->pairing.answers.try_send(sec::PairingAnswer{other, true}));
            }
            core->handle_command(torvi::ui::cmd::AnswerPairing{*k.user, phone.code()}, Clock::now());
        }
        ASSERT_TRUE(phone.answer(k.phone_acceptance));
        auto result = phone.read_result();
        ASSERT_TRUE(result) << k.what;
        EXPECT_EQ(result->byte, 0) << k.what;
        EXPECT_TRUE(result->pc_confirmation_ok) << k.what;  // sent whatever the result
        EXPECT_TRUE(outcome_reported(std::string("Pareamento não concluído: ") + k.reason)) << k.what;
        ASSERT_TRUE(eventually([&] { return !busy->load(); }));
        torvi::appstate::with_state([](auto& s) { s.activity.clear(); });
    }
    std::lock_guard l(store->mu);
    EXPECT_TRUE(store->store.phones.empty());
}

// The dialog must not wait out its minute for a phone that is gone.
TEST_F(Listener, PhoneThatHangsUpClosesThePairingRequest) {
    start();
    {
        peer::Tcp c(port);
        peer::PhonePairing phone(c);
        ASSERT_TRUE(phone.hello("Moto"));
        ASSERT_TRUE(phone.read_pc_identity());
        ASSERT_TRUE(pending_request());
    }
    // Well inside the 10 s answer window.
    EXPECT_TRUE(eventually([&] { return !core->build_snapshot(Clock::now()).pairing_code; }, 3s));
    EXPECT_TRUE(outcome_reported("Pareamento não concluído: o celular saiu do pareamento"));
    EXPECT_TRUE(eventually([&] { return !busy->load(); }));
    std::lock_guard l(store->mu);
    EXPECT_TRUE(store->store.phones.empty());
}

TEST_F(Listener, AllZeroPhoneKeyEndsAfterThePcIdentity) {
    start();
    peer::Tcp c(port);
    peer::PhonePairing phone(c);
    ASSERT_TRUE(phone.hello("Zero", peer::B32{}));
    ASSERT_TRUE(phone.read_pc_identity());
    EXPECT_TRUE(c.closed_without_data());
    EXPECT_TRUE(outcome_reported("Pareamento não concluído: chave inválida"));
}

// The phone retries as soon as it sees the close; the pairing must be free by then.
TEST_F(Listener, PairingRetriedAtOnceAfterTheCloseIsServed) {
    start();
    for (int i = 0; i < 200; ++i) {
        peer::Tcp c(port);
        peer::PhonePairing phone(c);
        ASSERT_TRUE(phone.hello("Zero", peer::B32{}));
        ASSERT_TRUE(phone.read_pc_identity()) << "attempt " << i;
        ASSERT_TRUE(c.closed_without_data());
    }
}

TEST_F(Listener, SecondPairingWhileOneRunsIsClosedAndTheFirstGoesOn) {
    start();
    peer::Tcp first(port);
    peer::PhonePairing phone(first);
    ASSERT_TRUE(phone.hello("Primeiro"));
    ASSERT_TRUE(phone.read_pc_identity());
    ASSERT_TRUE(pending_request());

    peer::Tcp second(port);
    ASSERT_TRUE(second.write("TORVIPAIR1\n"));
    EXPECT_TRUE(second.closed_without_data());

    core->handle_command(torvi::ui::cmd::AnswerPairing{true, phone.code()}, Clock::now());
    ASSERT_TRUE(phone.answer(1));
    auto result = phone.read_result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->byte, 1);
}

TEST_F(Listener, AnswerLeftFromAnEarlierDialogIsNotAppliedToTheNext) {
    start();
    // Queued before any session runs, as if from a dialog that has gone.
    ASSERT_TRUE(core->pairing.answers.try_send(sec::PairingAnswer{0, true}));
    peer::Tcp c(port);
    peer::PhonePairing phone(c);
    ASSERT_TRUE(phone.hello("Tarde"));
    ASSERT_TRUE(phone.read_pc_identity());
    ASSERT_TRUE(pending_request());
    core->handle_command(torvi::ui::cmd::AnswerPairing{false, phone.code()}, Clock::now());
    ASSERT_TRUE(phone.answer(1));
    auto result = phone.read_result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->byte, 0);
}

TEST_F(Listener, PackageGoesOnlyToThePhoneOfTheCurrentSession) {
    start();
    const auto pkg = home.root() / "app.apk";
    std::string content(20'000, 'k');
    content += "end";
    torvi::test::write_file(pkg, content);

    // A phone session from loopback: its IP becomes the one served.
    peer::AudioRequest req;
    req.version = "2.24.0";
    core->dispatch(peer::audio_config(req), plat::SockAddr::loopback(40000), Clock::now());
    core->periodic(Clock::now());
    // As if the core had hashed and offered it.
    const auto hashed = plat::File::open_read(pkg)->info();
    {
        std::lock_guard l(core->workers.package_path->mu);
        core->workers.package_path->value = lk::OfferedFile{pkg, hashed->size, hashed->modified_ns};
    }
    {
        peer::Tcp c(port);
        ASSERT_TRUE(c.write("TORVIAPK1\n"));
        auto got = c.read_all();
        ASSERT_EQ(got.size(), 8 + content.size());
        EXPECT_EQ(peer::rd64(got, 0), content.size());
        EXPECT_EQ(std::string(got.begin() + 8, got.end()), content);
    }
    // Rewritten or removed since it was hashed: the announced digest no longer holds.
    torvi::test::write_file(pkg, std::string(content.size(), 'z'));
    std::filesystem::last_write_time(pkg, std::filesystem::last_write_time(pkg) + 1s);
    {
        peer::Tcp c(port);
        ASSERT_TRUE(c.write("TORVIAPK1\n"));
        EXPECT_TRUE(c.closed_without_data());
    }
    std::filesystem::remove(pkg);
    {
        peer::Tcp c(port);
        ASSERT_TRUE(c.write("TORVIAPK1\n"));
        EXPECT_TRUE(c.closed_without_data());
    }
    // Another phone's address: nothing.
    torvi::test::write_file(pkg, content);
    const auto back = plat::File::open_read(pkg)->info();
    {
        std::lock_guard l(core->workers.package_path->mu);
        core->workers.package_path->value = lk::OfferedFile{pkg, back->size, back->modified_ns};
    }
    {
        std::lock_guard l(core->workers.phone_ip->mu);
        core->workers.phone_ip->value->ip = {10, 0, 0, 9};
    }
    peer::Tcp c(port);
    ASSERT_TRUE(c.write("TORVIAPK1\n"));
    EXPECT_TRUE(c.closed_without_data());
}

TEST_F(Listener, SendQueuesTheExistingFilesOfWhatArrived) {
    start();
    const auto a = home.root() / "a.txt", b = home.root() / "b.txt";
    torvi::test::write_file(a, "a");
    torvi::test::write_file(b, "b");
    peer::Bytes body(peer::bytes_of("TORVISEND1").begin(), peer::bytes_of("TORVISEND1").end());
    peer::le16(body, 6);  // says 6, holds 5 entries, the last one cut short
    for (const auto& p : {a.string(), home.root().string(), (home.root() / "none").string(), b.string()})
        peer::put_str(body, p);
    peer::le16(body, 50);
    body.push_back('x');
    peer::Tcp c(port);
    ASSERT_TRUE(c.write(body));
    c.shutdown_write();
    EXPECT_TRUE(c.closed_without_data());
    std::lock_guard l(core->workers.link->mu);
    const auto& q = core->workers.link->send_queue;
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].path, a);
    EXPECT_EQ(q[0].name, "a.txt");
    EXPECT_EQ(q[1].path, b);
    EXPECT_FALSE(q[0].delete_after);
    EXPECT_EQ(q[0].file_class, 0);
}

TEST_F(Listener, NoticeRepliesWithoutALinkSession) {
    start();
    struct Case {
        const char* what;
        std::string title;
        bool connected;
        std::uint32_t app;
        std::uint8_t reply;
    };
    const Case cases[] = {
        {"no link session", "Oi", false, 2'024'000, 0},
        {"blank title", "   ", false, 0, 0},
        {"phone app 2.12", "Oi", true, 2'012'009, 2},
        {"phone app of unknown version", "Oi", true, 0, 2},
        {"delivered", "Oi", true, 2'024'000, 1},
        {"title of Unicode blanks only", "\u3000\u00a0\u2003\t", true, 2'024'000, 0},
    };
    auto [writer, written] = torvi::chan::unbounded<lk::LinkMessage>();
    for (const auto& k : cases) {
        {
            std::lock_guard l(core->workers.link->mu);
            core->workers.link->connected = k.connected;
            if (k.connected)
                core->workers.link->session.emplace(lk::SessionHandle{writer, nullptr, nullptr, 1});
            else
                core->workers.link->session.reset();
        }
        app_code = k.app;
        peer::Bytes body(peer::bytes_of("TORVINOTE1").begin(), peer::bytes_of("TORVINOTE1").end());
        body.push_back(1);
        peer::put_str(body, k.title);
        peer::put_str(body, "corpo");
        peer::Tcp c(port);
        ASSERT_TRUE(c.write(body));
        c.shutdown_write();
        auto r = c.read_exact(1);
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ((*r)[0], k.reply) << k.what;
    }
}

TEST(LocalClients, OnlyLoopbackSocketsOfThisUser) {
    plat::SockAddr lo4, lo4b, lo6, lan, mapped;
    lo4.ip = {127, 0, 0, 1};
    lo4b.ip = {127, 9, 8, 7};
    lo6.v6 = true;
    lo6.ip[15] = 1;
    lan.ip = {192, 168, 0, 7};
    mapped.v6 = true;
    mapped.ip = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
    struct Case {
        std::optional<plat::SockAddr> peer;
        std::optional<std::uint32_t> uid;
        bool allowed;
    };
    const Case cases[] = {
        {lo4, 1000, true},    {lo4b, 1000, true},        {lo6, 1000, true},
        {lo4, 1001, false},   {lo4, std::nullopt, false}, {lan, 1000, false},
        {std::nullopt, 1000, false}, {mapped, 1000, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(lk::local_client_allowed(k.peer, k.uid, 1000), k.allowed)
            << (k.peer ? k.peer->ip_text() : "none") << " uid " << k.uid.value_or(0);
}

TEST(LocalClients, PeerUidComesFromTheKernelsSocketTable) {
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000:3039 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1 0\n"
        "   1: 0100007F:A000 0100007F:3039 01 00000000:00000000 00:00000000 00000000  1001        0 2 1 0\n"
        "   2: 0100007F:3039 0100007F:A000 01 00000000:00000000 00:00000000 00000000     0        0 3 1 0\n";
    EXPECT_EQ(plat::uid_in_tcp_table(table, "0100007F:A000", "0100007F:3039"), 1001u);
    EXPECT_EQ(plat::uid_in_tcp_table(table, "0100007F:3039", "0100007F:A000"), 0u);
    EXPECT_FALSE(plat::uid_in_tcp_table(table, "0100007F:A001", "0100007F:3039"));

    plat::SockAddr a;
    a.ip = {127, 0, 0, 1};
    a.port = 0xA000;
    EXPECT_EQ(plat::tcp_table_hex(a, false), "0100007F:A000");
    EXPECT_EQ(plat::tcp_table_hex(a, true), "0000000000000000FFFF00000100007F:A000");

    // And on a real connection the owner found is this process's user.
    auto l = plat::TcpListener::bind_any(0);
    ASSERT_TRUE(l);
    peer::Tcp client(l->local_port());
    auto conn = l->accept();
    ASSERT_TRUE(conn);
    EXPECT_EQ(plat::loopback_peer_uid(*conn), plat::current_uid());
}

TEST(LocalClients, SendRequestCarriesAtMost500Paths) {
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 600; ++i) paths.push_back("/tmp/f" + std::to_string(i));
    const auto req = lk::build_send_request(paths);
    EXPECT_EQ(peer::rd16(req, 10), 500);
    const auto parsed = lk::parse_send_body(peer::View(req).subspan(10));
    ASSERT_EQ(parsed.size(), 500u);
    EXPECT_EQ(parsed.back(), "/tmp/f499");
}

TEST(LocalClients, NotifyWithABlankTitleDoesNotConnect) {
    for (const char* title : {"", "  \t", "\u3000\u00a0", "\u2028\u205f"}) EXPECT_EQ(lk::notify_client(title, "corpo", 1), 4);
}

TEST(LocalClients, NoticeBodyCutShort) {
    struct Case {
        peer::Bytes body;
        std::uint8_t sound;
        std::string title, text;
    };
    auto with = [](std::initializer_list<std::uint8_t> b) { return peer::Bytes(b); };
    const Case cases[] = {
        {{}, 0, "", ""},
        {with({3}), 1, "", ""},
        {with({0, 2, 0, 'O', 'i', 1, 0, 'x'}), 0, "Oi", "x"},
        {with({1, 9, 0, 'O', 'i'}), 1, "", ""},          // title cut short
        {with({1, 2, 0, 'O', 'i', 5, 0, 'a'}), 1, "Oi", ""},  // body cut short
        {with({1, 2, 0, 0xC3, 0x28}), 1, "\xEF\xBF\xBD(", ""},
    };
    for (const auto& k : cases) {
        const auto n = lk::parse_notice_body(k.body);
        EXPECT_EQ(n.sound, k.sound);
        EXPECT_EQ(n.title, k.title);
        EXPECT_EQ(n.body, k.text);
    }
}

TEST(Pairing, PendingRequestAndCodeText) {
    const auto t0 = Clock::now();
    sec::PairingRequest r{"X", t0, 4711};
    EXPECT_EQ(sec::pending_pairing(r, t0)->seconds_left, 60u);
    EXPECT_EQ(sec::pending_pairing(r, t0 + 59'999ms)->seconds_left, 1u);
    EXPECT_FALSE(sec::pending_pairing(r, t0 + 60s));
    EXPECT_EQ(sec::pending_pairing(r, t0 - 5s)->seconds_left, 60u);  // clock earlier than the request
    EXPECT_FALSE(sec::pending_pairing(sec::PairingRequest{}, t0));
    EXPECT_EQ(sec::pairing_code_display(4711), "004 711");
    EXPECT_EQ(sec::pairing_code_display(999'999), "999 999");
    EXPECT_EQ(sec::pairing_code_display(0), "000 000");
}

}  // namespace
