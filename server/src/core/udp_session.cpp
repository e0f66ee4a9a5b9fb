// The UDP session: which datagram may do what, the session start with its
// trailer, discovery, the stream switch and the end of a session.
#include "core/corestate.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/version.hpp"
#include "core/session.hpp"
#include "link/netpath.hpp"
#include "link/protocol_sealed.hpp"
#include "update/versions.hpp"

#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;

namespace torvi::main {

using protocol::PacketType;

// ---- Routing -------------------------------------------------------------------
//
// Per type: who may send it, whether it counts as a sign of life of the
// session (before its length is looked at), and the handler; the shortest
// datagram acted on is the type's in the protocol's table. Types nobody
// registered are ignored; the features register theirs.
void Core::add_routes() {
    auto route = [this](PacketType type, Access access, bool alive,
                        void (Core::*handle)(protocol::ByteView, const platform::SockAddr&, Clock::time_point)) {
        routes_.datagram(type, {access, alive, [this, handle](protocol::ByteView d, const platform::SockAddr& from,
                                                              Clock::time_point now) { (this->*handle)(d, from, now); }});
    };
    // type                     access                 alive  handler
    route(PacketType::Discover,      Access::Anyone,        false, &Core::discovery_reply);
    route(PacketType::AudioConfig,   Access::Anyone,        false, &Core::session_start);
    route(PacketType::Ping,          Access::Anyone,        false, &Core::on_ping);
    route(PacketType::Bye,           Access::Session,       false, &Core::on_bye);
    route(PacketType::Sealed,        Access::PairedSession, false, &Core::on_sealed);
    route(PacketType::StreamControl, Access::Session,       false, &Core::on_stream_control);
}

bool Core::allowed(Access access, const platform::SockAddr& from) const {
    switch (access) {
        case Access::Anyone: return true;
        case Access::Session: return session_ && session_->addr == from;
        // Video may come from another port of the phone.
        case Access::SessionIp: return session_ && session_->addr.same_ip(from);
        case Access::PairedSession: return session_ && session_->addr == from && session_->paired;
    }
    return false;
}

void Core::dispatch(protocol::ByteView d, const platform::SockAddr& from, Clock::time_point now) {
    if (!server_on_) return;
    const protocol::PacketInfo* type = protocol::readable_type(d);
    if (!type) return;
    const features::DatagramRoute* route = routes_.datagram_route(d[3]);
    if (!route || !allowed(route->access, from)) return;
    if (route->alive) session_->last_seen = now;
    if (d.size() < type->min_length) return;
    route->handle(d, from, now);
}

// ---- Handlers ------------------------------------------------------------------

void Core::on_ping(protocol::ByteView d, const platform::SockAddr& from, Clock::time_point now) {
    const auto ping = protocol::parse_ping(d);
    if (!ping) return;
    send(protocol::build_pong(*ping), from);
    if (session_ && session_->addr == from) {
        session_->last_seen = now;
        session_->phone_rtt = ping->phone_rtt;
    }
}

void Core::on_bye(protocol::ByteView, const platform::SockAddr& from, Clock::time_point now) {
    log_limited("[CONN] bye", from.ip_text(),
                "[CONN] sessão de " + from.text() + " encerrada pelo celular (Desconectar, app fechado ou troca de rede)",
                now);
    end_session(false);
}

void Core::on_sealed(protocol::ByteView d, const platform::SockAddr& from, Clock::time_point now) {
    if (!session_->cipher) return;
    auto opened = security::open_record(*session_->cipher, d);
    if (!opened) {
        log_limited("[SEC] pacote cifrado rejeitado", from.text(), "[SEC] pacote cifrado rejeitado de " + from.text(), now);
        return;
    }
    session_->last_seen = now;
    sealed_record(opened->kind, opened->data, from, now);
}

// The record's inner kind finds its handler among the features'; kinds
// nobody registered are ignored. Only the paired session holds a cipher, so
// for now every kind comes from it.
void Core::sealed_record(std::uint8_t kind, protocol::ByteView d, const platform::SockAddr& from,
                         Clock::time_point now) {
    const protocol::SealedKindInfo* info = protocol::sealed_from_phone(kind);
    const features::SealedRoute* route = routes_.sealed_route(kind);
    if (!info || !route || !allowed(route->access, from) || d.size() < info->min_length) return;
    route->handle(d, now);
}

void Core::on_stream_control(protocol::ByteView d, const platform::SockAddr&, Clock::time_point now) {
    if (auto r = protocol::parse_stream_control(d)) stream_control(*r, now);
}

// ---- Hand-offs ---------------------------------------------------------------------

void DropLog::count(std::string_view worker, std::size_t n, Clock::time_point now) {
    total_ += n;
    auto it = untold_.find(worker);
    if (it == untold_.end()) it = untold_.emplace(std::string(worker), 0).first;
    it->second += n;
    flush(now);
}

void DropLog::flush(Clock::time_point now) {
    if (untold_.empty() || (logged_ && now - *logged_ < 1s && now >= *logged_)) return;
    std::string line = "[UDP] fila cheia, descartados:";
    for (const auto& [worker, n] : untold_) line += " " + worker + " " + std::to_string(n);
    log::append(line);
    untold_.clear();
    logged_ = now;
}

// ---- Sending and ending ----------------------------------------------------------

void Core::send(protocol::ByteView data, const platform::SockAddr& to) { replies_.send(socket_, data, to); }

void Core::send_sealed(std::uint8_t kind, protocol::ByteView data) {
    if (!session_ || !session_->paired || !session_->cipher) return;
    const auto rec = security::seal_record(*session_->cipher, kind, data);
    send(rec, session_->addr);
}

void Core::end_session(bool tell_phone) {
    if (!session_) return;
    if (tell_phone) send(protocol::header(PacketType::Bye), session_->addr);
    session_.reset();
}

void Core::expire_session(Clock::time_point now) {
    if (!session_ || now <= session_->last_seen || now - session_->last_seen <= session_timeout) return;
    log::append(expiry_line(*session_, now));
    session_.reset();
}

// ---- Session start -------------------------------------------------------------

void Core::log_limited(std::string_view kind, std::string_view source, std::string line, Clock::time_point now) {
    if (const auto left_out = budget_.line(kind, source, now)) log::append(budget::with_left_out(std::move(line), *left_out));
}

void Core::discovery_reply(protocol::ByteView, const platform::SockAddr& from, Clock::time_point now) {
    const auto [pc_id, token] = pairing.discovery(from, session_ && session_->paired && session_->addr == from, now);
    send(protocol::build_hello_reply(pairing.required, pc_id, token, pc_name), from);
    log_limited("[CONN] OFFER", from.ip_text(), "[CONN] OFFER -> " + from.text(), now);
}

void Core::session_start(protocol::ByteView d, const platform::SockAddr& from, Clock::time_point now) {
    if (session_ && session_->addr != from && (session_->last_seen > now || now - session_->last_seen < busy_window)) {
        const std::string ip = session_->addr.ip_text();
        send(busy_reply(ip), from);
        if (!last_refused_ || !last_refused_->first.same_ip(from))
            log_limited("[CONN] recusado: PC em uso", from.ip_text(),
                        "[CONN] " + from.text() + " recusado: PC em uso por " + ip, now);
        last_refused_ = {{from, now}};
        return;
    }
    const auto cfg = protocol::parse_audio_config(d);
    if (!cfg) return;
    const auto version = appupdate::hello_app_version(d);
    const bool same = session_ && session_->addr == from;
    const std::optional<security::Id16> current = same ? session_->token : std::nullopt;
    const security::TrailerResult t = pairing.check(d, current, from, now);
    const bool accepted = t.check == security::TrailerCheck::Accepted;
    if (!accepted && pairing.required) {
        send(refused_reply(t.check), from);
        if (same) {
            log::append("[SEC] sessão de " + from.text() + " encerrada: pareamento exigido");
            end_session(true);
        }
        return;
    }
    const std::string version_text = version ? *version : "< 2.5.2";
    if (same) {
        session_->last_seen = now;
        // The running capture takes new settings without a restart.
        if (restart_settings(*session_, *cfg, version, accepted ? &t : nullptr)) {
            pc_sound_.post_config(*session_);
            log_limited("[CONN] mesma captura", from.ip_text(),
                        "[CONN] sessão " + from.text() + " · app " + version_text + " · " +
                            protocol::describe_audio_config(*cfg) + " (mesma captura)",
                        now);
        }
        return;
    }
    end_session(true);  // a phone no longer heard from: it is told, then replaced
    log_limited("[CONN] sessão", from.ip_text(),
                "[CONN] sessão " + from.text() + " · app " + version_text + " · " + protocol::describe_audio_config(*cfg),
                now);
    session_ = new_session(from, *cfg, version, accepted ? &t : nullptr, now);
    pc_sound_.session_started(*session_, now);
    for (const auto& f : features) f->session_started();
    send_stream_state();
    tick_5s_.force();
    usb_link_ = 2;
}

void Core::stream_control(const protocol::StreamRequest& r, Clock::time_point now) {
    session_->last_seen = now;
    if (take_stream_request(*session_, r)) pc_sound_switched(true);
    else send_stream_state();
}

void Core::pc_sound_switched(bool from_phone) {
    if (!session_) return;
    pc_sound_.switched(*session_, from_phone);
    send_stream_state();
}

void Core::send_stream_state() {
    if (session_ && app_switches_sound(*session_)) send(stream_state(*session_), session_->addr);
}

void Core::send_pc_hello() {
    if (session_) send(pc_hello(phone_app), session_->addr);
}

void Core::publish_offer() { publish_package(phone_app, *workers.package_path); }

void Core::peer_address_changed() {
    const std::optional<platform::SockAddr> now_addr =
        session_ ? std::optional<platform::SockAddr>(session_->addr) : std::nullopt;
    if (last_peer_addr_ && *last_peer_addr_ == now_addr) return;
    last_peer_addr_ = now_addr;
    netpath::refresh_adapters();
    {
        std::lock_guard lk(workers.phone_ip->mu);
        workers.phone_ip->value = now_addr;
    }
    for (const auto& f : features) f->peer_changed(now_addr);
}

}  // namespace torvi::main
