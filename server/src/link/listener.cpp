#include "link/link.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "base/utf8_bytes.hpp"
#include "base/version.hpp"
#include "base/worker.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace torvi::link {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t preamble_text = 10;
// Far above what a --send of 500 paths writes, and a bound on what a
// client can make the listener hold.
constexpr std::size_t max_body = 16u << 20;

bool is(const std::array<std::uint8_t, preamble_text>& p, std::string_view want) {
    return std::equal(p.begin(), p.end(), want.begin(), want.end(),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

std::string lossy(protocol::ByteView b) { return utf8::from_utf8_lossy(b); }

bool blank(std::string_view s) { return utf8::trim(s).empty(); }

bool from_local_user(const ListenerContext& ctx, const platform::TcpStream& conn) {
    auto peer = conn.peer_address();
    return local_client_allowed(peer ? std::optional(*peer) : std::nullopt, platform::loopback_peer_uid(conn),
                                ctx.own_uid);
}

void serve_package(ListenerContext& ctx, platform::TcpStream& conn) {
    auto peer = conn.peer_address();
    if (!peer) return;
    {
        std::lock_guard lk(ctx.phone_ip->mu);
        if (!ctx.phone_ip->value || !ctx.phone_ip->value->same_ip(*peer)) return;
    }
    if (!conn.set_send_timeout(ctx.timings.package_send)) return;
    std::optional<OfferedFile> offered;
    {
        std::lock_guard lk(ctx.package_path->mu);
        offered = ctx.package_path->value;
    }
    if (!offered) return;
    // Only the file that was hashed and announced: a replaced or changed one
    // would not match what the phone checks against.
    auto f = platform::File::open_read_regular(offered->path);
    if (!f) return;
    const auto info = f->info();
    if (!info || info->size != offered->size || info->modified_ns != offered->modified_ns) return;
    protocol::Bytes head;
    for (int i = 0; i < 8; ++i) head.push_back(static_cast<std::uint8_t>(offered->size >> (8 * i)));
    if (conn.write_all(head)) (void)copy_to_socket(*f, conn, offered->size);
}

void serve_send(ListenerContext& ctx, platform::TcpStream& conn) {
    (void)conn.set_recv_timeout(ctx.timings.body);
    const auto body = conn.read_until_close(max_body);
    std::size_t queued = 0;
    for (const auto& text : parse_send_body(body)) {
        std::error_code ec;
        const std::filesystem::path p(text);
        if (!std::filesystem::is_regular_file(p, ec)) continue;
        if (queue_file(*ctx.link, SendEntry{p, lossy(protocol::as_bytes(p.filename().native())), false, 0})) ++queued;
    }
    log::append("[LINK] --send: " + std::to_string(queued) + " arquivo(s) na fila de envio");
}

void serve_notice(ListenerContext& ctx, platform::TcpStream& conn) {
    (void)conn.set_recv_timeout(ctx.timings.body);
    const auto n = parse_notice_body(conn.read_until_close(max_body));
    std::uint8_t reply = 0;
    const std::uint32_t code = ctx.app_version_code ? ctx.app_version_code() : 0;
    if (is_connected(*ctx.link) && code < version::app_link_features) {
        reply = 2;
    } else if (!blank(n.title) && send_notice(*ctx.link, n.title, n.body, n.sound)) {
        appstate::push_activity(appstate::kind::info,
                                i18n::fill(i18n::tr_noop("Aviso enviado ao celular: {}"), n.title));
        reply = 1;
    }
    (void)conn.write_all(protocol::ByteView(&reply, 1));
}

using ListenClock = std::chrono::steady_clock;

// Link threads still in their handshake, so that a flood of silent ones is
// bounded and a phone always finds room.
class HandshakeGate {
public:
    explicit HandshakeGate(const ListenerLimits& l) : limits_(l) {}

    // Registers the connection (through a second handle, to end it from
    // here) and ends the oldest ones over the caps. 0 when it cannot be held.
    std::uint64_t enter(const platform::SockAddr& ip, const platform::TcpStream& conn) {
        auto clone = conn.try_clone();
        if (!clone) return 0;
        std::lock_guard lk(mu_);
        auto live = [&](auto pred) {
            std::size_t n = 0;
            for (const auto& e : entries_) n += !e.ended && pred(e);
            return n;
        };
        auto end_oldest = [&](auto pred) {
            for (auto& e : entries_)
                if (!e.ended && pred(e)) {
                    e.ended = true;
                    e.conn.set_abortive_close(true);
                    e.conn.shutdown_both();
                    return;
                }
        };
        const auto same = [&](const Entry& e) { return e.ip.same_ip(ip); };
        const auto any = [](const Entry&) { return true; };
        if (live(same) >= limits_.handshakes_per_address)
            end_oldest(same);
        else if (live(any) >= limits_.handshakes)
            end_oldest(any);
        entries_.push_back(Entry{++next_, ip, std::move(*clone), false});
        return next_;
    }

    void leave(std::uint64_t id) {
        std::lock_guard lk(mu_);
        std::erase_if(entries_, [&](const Entry& e) { return e.id == id; });
    }

private:
    struct Entry {
        std::uint64_t id;
        platform::SockAddr ip;
        platform::TcpStream conn;
        bool ended;
    };
    ListenerLimits limits_;
    std::mutex mu_;
    std::deque<Entry> entries_;  // oldest first
    std::uint64_t next_ = 0;
};

// A connection whose preamble has not all arrived.
struct Waiting {
    platform::TcpStream conn;
    platform::SockAddr ip;
    ListenClock::time_point deadline;
    std::array<std::uint8_t, preamble_text + 1> head{};
    std::size_t have = 0;

    std::size_t wanted() const {
        const std::array<std::uint8_t, preamble_text> p = first();
        return have >= preamble_text && is(p, "TORVIPAIR1"sv) ? preamble_text + 1 : preamble_text;
    }
    std::array<std::uint8_t, preamble_text> first() const {
        std::array<std::uint8_t, preamble_text> p{};
        std::copy_n(head.begin(), preamble_text, p.begin());
        return p;
    }
};

// The package, --send and --notify connections are served one after another
// off the accept loop, so none of them holds a phone up.
struct LocalJob {
    std::array<std::uint8_t, preamble_text> preamble;
    platform::TcpStream conn;
};

void serve_job(ListenerContext& ctx, LocalJob& job) {
    const auto& p = job.preamble;
    auto& conn = job.conn;
    (void)conn.set_recv_timeout(ctx.timings.preamble);
    if (is(p, "TORVINOTE1"sv)) {
        if (from_local_user(ctx, conn)) serve_notice(ctx, conn);
    } else if (is(p, "TORVIAPK1\n"sv)) {
        serve_package(ctx, conn);
    } else if (is(p, "TORVISEND1"sv)) {
        if (from_local_user(ctx, conn)) serve_send(ctx, conn);
    }
}

class Acceptor {
public:
    explicit Acceptor(std::shared_ptr<ListenerContext> ctx)
        : ctx_(std::move(ctx)), gate_(std::make_shared<HandshakeGate>(ctx_->limits)) {
        auto [tx, rx] = chan::bounded<LocalJob>(local_queue);
        jobs_ = std::move(tx);
        try {
            std::thread([ctx = ctx_, rx = std::move(rx)]() mutable {
                const std::string name(local_thread_name);
                platform::set_thread_name(name);
                // A failure ends that one client's connection.
                worker::guarded(name, [&] {
                    while (auto job = rx.recv()) worker::guarded(name, [&] { serve_job(*ctx, *job); }, {}, false);
                });
            }).detach();
        } catch (const std::system_error&) {
            // Without it those connections are refused: the sender is dropped below.
        }
    }

    void run() {
        auto& ctx = *ctx_;
        std::vector<platform::PollItem> items;
        for (;;) {
            const auto now = ListenClock::now();
            std::erase_if(waiting_, [&](const Waiting& w) { return w.deadline <= now; });
            const bool accepting = now >= accept_resume_;
            items.clear();
            if (accepting) items.push_back({ctx.listener.fd(), false});
            for (const auto& w : waiting_) items.push_back({w.conn.fd(), false});
            // Sleep until a socket stirs, the oldest preamble is due or the pause ends.
            std::optional<ListenClock::time_point> wake;
            if (!waiting_.empty()) wake = waiting_.front().deadline;
            if (!accepting && (!wake || accept_resume_ < *wake)) wake = accept_resume_;
            std::optional<std::chrono::milliseconds> timeout;
            if (wake)
                timeout = std::chrono::ceil<std::chrono::milliseconds>(std::max(*wake - now, ListenClock::duration{}));
            platform::wait_readable(items, timeout);
            if (ctx.stop->load()) return;

            const std::size_t offset = accepting ? 1 : 0;
            std::vector<std::size_t> done;
            for (std::size_t i = 0; i < waiting_.size(); ++i)
                if (items[offset + i].ready && !read_more(waiting_[i])) done.push_back(i);
            for (auto it = done.rbegin(); it != done.rend(); ++it) {
                Waiting w = std::move(waiting_[*it]);
                waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(*it));
                if (w.have == w.wanted()) hand_over(std::move(w));
            }
            if (accepting && items[0].ready) accept_waiting();
        }
    }

private:
    static constexpr std::size_t local_queue = 8;
    static constexpr int accepts_per_turn = 64;

    // False once the connection leaves the waiting list: whole, closed or failed.
    static bool read_more(Waiting& w) {
        for (;;) {
            const std::size_t want = w.wanted();
            if (w.have == want) return false;
            auto n = w.conn.read_ready(std::span(w.head).subspan(w.have, want - w.have));
            if (!n) return false;
            if (*n == 0) return true;
            w.have += *n;
        }
    }

    void accept_waiting() {
        auto& ctx = *ctx_;
        for (int i = 0; i < accepts_per_turn; ++i) {
            auto conn = ctx.listener.try_accept();
            if (conn) {
                admit(std::move(*conn));
                continue;
            }
            if (conn.error() == platform::TcpListener::AcceptError::OutOfFiles) {
                // The waiting connection stays queued: pause instead of spinning,
                // and give up the oldest unproven one to make room.
                if (!waiting_.empty()) waiting_.erase(waiting_.begin());
                accept_resume_ = ListenClock::now() + ctx.limits.out_of_files_pause;
            }
            return;
        }
    }

    void admit(platform::TcpStream conn) {
        auto& ctx = *ctx_;
        auto peer = conn.peer_address();
        if (!peer) return;
        const auto same = [&](const Waiting& w) { return w.ip.same_ip(*peer); };
        if (static_cast<std::size_t>(std::count_if(waiting_.begin(), waiting_.end(), same)) >=
            ctx.limits.preambles_per_address)
            waiting_.erase(std::find_if(waiting_.begin(), waiting_.end(), same));
        else if (waiting_.size() >= ctx.limits.preambles)
            waiting_.erase(waiting_.begin());
        conn.set_abortive_close(true);
        Waiting w{std::move(conn), *peer, ListenClock::now() + ctx.timings.preamble};
        if (read_more(w)) {
            waiting_.push_back(std::move(w));
        } else if (w.have == w.wanted()) {
            hand_over(std::move(w));
        }
    }

    void hand_over(Waiting w) {
        auto& ctx = *ctx_;
        const auto p = w.first();
        w.conn.set_abortive_close(false);
        if (is(p, "TORVILINK1"sv)) {
            const std::uint64_t ticket = gate_->enter(w.ip, w.conn);
            if (ticket == 0) return;
            try {
                std::thread([on = ctx.on_link, link = ctx.link, c = std::move(w.conn), store = ctx.store,
                             gate = gate_, ticket]() mutable {
                    platform::set_thread_name("torvi-link");
                    // Unauthenticated input: a failure ends this session alone,
                    // and its place at the gate is given back.
                    worker::guarded(
                        "torvi-link",
                        [&] {
                            on(std::move(link), std::move(c), std::move(store), [gate, ticket] { gate->leave(ticket); });
                        },
                        [&](const std::string&) { gate->leave(ticket); }, false);
                }).detach();
            } catch (const std::system_error&) {
                gate_->leave(ticket);
            }
        } else if (is(p, "TORVIPAIR1"sv)) {
            if (w.head[preamble_text] != '\n') return;
            if (ctx.pairing_busy->exchange(true)) return;
            (void)security::start_pairing(std::move(w.conn),
                                          security::PairingContext{ctx.store, ctx.pairing_slot, ctx.pairing_answers,
                                                                   ctx.pairing_outcomes, ctx.pairing_busy,
                                                                   ctx.timings.pairing});
        } else if (is(p, "TORVINOTE1"sv) || is(p, "TORVIAPK1\n"sv) || is(p, "TORVISEND1"sv)) {
            // A full queue refuses the newcomer; what waits is served first.
            (void)jobs_.try_send(LocalJob{p, std::move(w.conn)});
        }
    }

    std::shared_ptr<ListenerContext> ctx_;
    std::shared_ptr<HandshakeGate> gate_;
    chan::Sender<LocalJob> jobs_;
    std::deque<Waiting> waiting_;  // oldest first; all share one deadline length
    ListenClock::time_point accept_resume_{};
};

}  // namespace

bool local_client_allowed(const std::optional<platform::SockAddr>& peer, std::optional<std::uint32_t> peer_uid,
                          std::uint32_t own_uid) {
    return peer && peer->is_loopback() && peer_uid && *peer_uid == own_uid;
}

std::vector<std::string> parse_send_body(protocol::ByteView body) {
    std::vector<std::string> out;
    if (body.size() < 2) return out;
    const std::size_t count = protocol::get_u16(body, 0);
    std::size_t at = 2;
    for (std::size_t i = 0; i < count && body.size() - at >= 2; ++i) {
        const std::size_t n = protocol::get_u16(body, at);
        if (body.size() - at - 2 < n) break;
        out.push_back(lossy(body.subspan(at + 2, n)));
        at += 2 + n;
    }
    return out;
}

Notice parse_notice_body(protocol::ByteView body) {
    Notice n;
    if (body.empty()) return n;
    n.sound = body[0] & 1;
    std::size_t at = 1;
    auto text = [&]() -> std::string {
        if (body.size() - at < 2) return {};
        const std::size_t len = protocol::get_u16(body, at);
        at += 2;
        if (body.size() - at < len) return {};
        std::string t = lossy(body.subspan(at, len));
        at += len;
        return t;
    };
    n.title = text();
    n.body = text();
    return n;
}

std::expected<std::uint64_t, std::string> copy_to_socket(platform::File& file, platform::TcpStream& conn,
                                                         std::uint64_t limit) {
    std::array<std::uint8_t, 8192> buf{};
    std::uint64_t total = 0;
    while (total < limit) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), limit - total));
        auto n = file.read_some(std::span(buf.data(), want));
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        if (auto w = conn.write_all(protocol::ByteView(buf.data(), *n)); !w) return std::unexpected(w.error());
        total += *n;
    }
    return total;
}

void listener_thread(ListenerContext ctx) {
    Acceptor(std::make_shared<ListenerContext>(std::move(ctx))).run();
}

bool start_listener(ListenerContext ctx) {
    try {
        std::thread([ctx = std::make_shared<ListenerContext>(std::move(ctx))]() mutable {
            platform::set_thread_name("torvi-tcp");
            // A restart keeps the listening socket; connections met before
            // the failure are dropped with it.
            worker::Failure unseen;
            worker::guarded("torvi-tcp", [&] { Acceptor(ctx).run(); }, ctx->link ? ctx->link->listener_failure : unseen);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::link
