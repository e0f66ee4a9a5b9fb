#include "link/link.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "link/linkcore.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

namespace torvi::link {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kPreamble = 10;
// Far above what a --send of 500 paths writes, and a bound on what a
// client can make the listener hold.
constexpr std::size_t kMaxBody = 16u << 20;

bool is(const std::array<std::uint8_t, kPreamble>& p, std::string_view want) {
    return std::equal(p.begin(), p.end(), want.begin(), want.end(),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

std::string lossy(protocol::ByteView b) { return linkcore::from_utf8_lossy(b); }

bool blank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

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
    std::optional<std::filesystem::path> path;
    {
        std::lock_guard lk(ctx.package_path->mu);
        path = ctx.package_path->value;
    }
    if (!path) return;
    std::FILE* f = std::fopen(path->c_str(), "rbe");
    if (!f) return;
    std::error_code ec;
    const auto size = std::filesystem::file_size(*path, ec);
    if (!ec) {
        protocol::Bytes head;
        for (int i = 0; i < 8; ++i) head.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        if (conn.write_all(head)) (void)copy_to_socket(f, conn);
    }
    std::fclose(f);
}

void serve_send(ListenerContext& ctx, platform::TcpStream& conn) {
    (void)conn.set_recv_timeout(ctx.timings.body);
    const auto body = conn.read_until_close(kMaxBody);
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
    const auto n = parse_notice_body(conn.read_until_close(kMaxBody));
    std::uint8_t reply = 0;
    const std::uint32_t code = ctx.app_version_code ? ctx.app_version_code() : 0;
    if (is_connected(*ctx.link) && code < 2'013'000) {
        reply = 2;
    } else if (!blank(n.title) && send_notice(*ctx.link, n.title, n.body, n.sound)) {
        appstate::push_activity(0, i18n::tr_fill("Aviso enviado ao celular: {}", n.title));
        reply = 1;
    }
    (void)conn.write_all(protocol::ByteView(&reply, 1));
}

void serve(ListenerContext& ctx, platform::TcpStream conn) {
    (void)conn.set_recv_timeout(ctx.timings.preamble);
    std::array<std::uint8_t, kPreamble> p{};
    if (!conn.read_exact(p)) return;
    if (is(p, "TORVINOTE1"sv)) {
        if (from_local_user(ctx, conn)) serve_notice(ctx, conn);
    } else if (is(p, "TORVILINK1"sv)) {
        try {
            std::thread([on = ctx.on_link, link = ctx.link, c = std::move(conn), store = ctx.store]() mutable {
                platform::set_thread_name("torvi-link");
                on(std::move(link), std::move(c), std::move(store));
            }).detach();
        } catch (const std::system_error&) {
        }
    } else if (is(p, "TORVIAPK1\n"sv)) {
        serve_package(ctx, conn);
    } else if (is(p, "TORVISEND1"sv)) {
        if (from_local_user(ctx, conn)) serve_send(ctx, conn);
    } else if (is(p, "TORVIPAIR1"sv)) {
        std::array<std::uint8_t, 1> lf{};
        if (!conn.read_exact(lf) || lf[0] != '\n') return;
        if (ctx.pairing_busy->exchange(true)) return;
        (void)security::start_pairing(std::move(conn), security::PairingContext{ctx.store, ctx.pairing_slot,
                                                                                ctx.pairing_answers,
                                                                                ctx.pairing_outcomes,
                                                                                ctx.pairing_busy,
                                                                                ctx.timings.pairing});
    }
}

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

std::expected<std::uint64_t, std::string> copy_to_socket(std::FILE* file, platform::TcpStream& conn) {
    std::array<std::uint8_t, 8192> buf{};
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), file);
        if (n == 0) {
            if (!std::ferror(file)) return total;
            if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
            std::clearerr(file);
            continue;
        }
        if (auto w = conn.write_all(protocol::ByteView(buf.data(), n)); !w) return std::unexpected(w.error());
        total += n;
    }
}

void listener_thread(ListenerContext ctx) {
    for (;;) {
        auto conn = ctx.listener.accept();
        if (ctx.stop->load()) return;
        if (!conn) continue;
        serve(ctx, std::move(*conn));
    }
}

bool start_listener(ListenerContext ctx) {
    try {
        std::thread([ctx = std::move(ctx)]() mutable {
            platform::set_thread_name("torvi-tcp");
            listener_thread(std::move(ctx));
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::link
