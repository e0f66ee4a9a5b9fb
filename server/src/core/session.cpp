#include "core/session.hpp"

#include "base/i18n.hpp"
#include "base/version.hpp"
#include "update/versions.hpp"

using namespace std::chrono_literals;

namespace torvi::main {

namespace {

void take_key(PcSoundSession& s, const security::TrailerResult& t) {
    s.cipher.emplace(security::new_cipher(security::udp_session_key(t.pair_key, t.token)));
    s.paired = true;
    s.phone_name = t.phone_name;
    s.token = t.token;
}

protocol::AudioConfig sans_tag(protocol::AudioConfig c) {
    c.tag = 0;
    return c;
}

}  // namespace

PcSoundSession new_session(const platform::SockAddr& from, const protocol::AudioConfig& cfg,
                           const std::optional<std::string>& app_version, const security::TrailerResult* proof,
                           Clock::time_point now) {
    PcSoundSession s;
    s.addr = from;
    s.config = cfg;
    s.started = s.last_seen = now;
    s.app_version = app_version;
    // An app too old to switch the stream hears it from the start.
    s.streaming = !app_switches_sound(s);
    if (proof) take_key(s, *proof);
    s.streaming_since = now;
    s.last_start_attempt = now - 10s;
    return s;
}

bool restart_settings(PcSoundSession& s, const protocol::AudioConfig& cfg,
                      const std::optional<std::string>& app_version, const security::TrailerResult* proof) {
    s.app_version = app_version;
    if (cfg == s.config) {
        if (!s.paired && proof) take_key(s, *proof);
        return false;
    }
    if (proof && (!s.paired || s.token != proof->token)) take_key(s, *proof);
    const auto old = s.config;
    s.config = cfg;
    return s.capture && sans_tag(old) != sans_tag(cfg);
}

protocol::Bytes busy_reply(const std::string& ip) {
    protocol::Bytes busy = protocol::header(protocol::PacketType::PcBusy);
    protocol::put_u8(busy, static_cast<std::uint8_t>(ip.size()));
    protocol::put_bytes(busy, protocol::as_bytes(ip));
    return busy;
}

protocol::Bytes refused_reply(security::TrailerCheck check) {
    protocol::Bytes refused = protocol::header(protocol::PacketType::SessionRefused);
    protocol::put_u8(refused, static_cast<std::uint8_t>(check));
    return refused;
}

bool peer_on_usb(const PcSoundSession& s) {
    if (s.addr.v6) return false;
    return netpath::is_usb_peer(netpath::Ipv4{s.addr.ip[0], s.addr.ip[1], s.addr.ip[2], s.addr.ip[3]});
}

std::string expiry_line(const PcSoundSession& s, Clock::time_point now) {
    const auto lived = std::chrono::duration_cast<std::chrono::seconds>(now - s.started).count();
    return "[CONN] sessão de " + s.addr.text() + " encerrada: o celular parou de responder há 5 s · durou " +
           std::to_string(lived) + " s · " + (peer_on_usb(s) ? "cabo USB" : "Wi-Fi/rede") + " · RTT " +
           i18n::plain_decimal(s.phone_rtt, 1) + " ms";
}

bool app_switches_sound(const PcSoundSession& s) {
    return s.app_version &&
           appupdate::version_order(*s.app_version, version::app_switches_sound) != appupdate::VersionOrder::Lower;
}

bool take_stream_request(PcSoundSession& s, const protocol::StreamRequest& r) {
    if (s.control_seen && s.control_value == r.value) return false;
    s.control_seen = true;
    s.control_value = r.value;
    if (r.wanted == s.streaming) return false;
    s.streaming = r.wanted;
    return true;
}

protocol::Bytes stream_state(const PcSoundSession& s) {
    return protocol::build_stream_state(s.streaming, s.control_seen, s.control_value);
}

protocol::Bytes pc_hello(const update::PhoneAppScanner& phone_app) {
    const auto& offer = phone_app.offer();
    if (!offer) return protocol::build_pc_hello(protocol::hello_features, std::nullopt);
    return protocol::build_pc_hello(
        protocol::hello_features_with_offer,
        protocol::PhoneAppOffer{offer->version_code, offer->size, offer->sha256, offer->version_name});
}

void publish_package(const update::PhoneAppScanner& phone_app,
                     link::Guarded<std::optional<link::OfferedFile>>& package_path) {
    std::optional<link::OfferedFile> slot;
    if (const auto& f = phone_app.offered_file()) slot = link::OfferedFile{f->path, f->size, f->modified_ns};
    std::lock_guard lk(package_path.mu);
    package_path.value = std::move(slot);
}

}  // namespace torvi::main
