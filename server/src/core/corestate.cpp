#include "core/corestate.hpp"

#include "core/appstate.hpp"
#include "core/i18n.hpp"
#include "core/log.hpp"
#include "core/main.hpp"
#include "core/sealed.hpp"
#include "core/settings.hpp"
#include "core/tray.hpp"
#include "core/utf8.hpp"
#include "core/worker.hpp"
#include "desktop/linkwin.hpp"
#include "link/netpath.hpp"
#include "link/linkcore.hpp"
#include "link/transfer.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/session.hpp"
#include "update/appupdate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

using namespace std::chrono_literals;

namespace torvi::main {

namespace {

constexpr auto session_timeout = 5s;
constexpr auto busy_window = 3s;
constexpr auto notice_life = 8s;
constexpr auto refused_life = 10s;
constexpr auto battery_life = 180s;
constexpr std::size_t rtt_samples = 60;
constexpr std::string_view pc_fallback_name = "PC";

using protocol::PacketType;

// clang-format off
constexpr std::string_view kBindBusy = i18n::tr_noop("A porta UDP {} já está em uso por outro programa (provavelmente uma cópia antiga do Torvi). Feche-a pelo ícone da bandeja → Sair.");
// clang-format on


bool peer_on_usb(const PcSoundSession& s) {
    if (s.addr.v6) return false;
    return netpath::is_usb_peer(netpath::Ipv4{s.addr.ip[0], s.addr.ip[1], s.addr.ip[2], s.addr.ip[3]});
}

std::string one_decimal(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

template <class T>
void drop_if_stuck(const chan::Sender<T>& tx, T msg) {
    (void)tx.try_send(std::move(msg));
}

}  // namespace

bool Every::due(Clock::time_point now) {
    if (last_ && now - *last_ < period_ && now >= *last_) return false;
    last_ = now;
    return true;
}

// ---- Texts ---------------------------------------------------------------------

std::string version_mismatch_text(const std::optional<std::string>& v) {
    const std::string_view pc = protocol::server_version;
    if (!v) return i18n::tr_fill("O app do celular é anterior à 2.5.2: atualize-o (PC {}).", pc);
    auto major_minor = [](std::string_view s) {
        const auto first = s.find('.');
        const auto second = first == std::string_view::npos ? first : s.find('.', first + 1);
        return s.substr(0, second);
    };
    if (appupdate::version_less(major_minor(*v), major_minor(pc)) == 0) return {};
    switch (appupdate::version_less(*v, pc)) {
        case 1: return i18n::tr_fill("Versões diferentes: celular {} · PC {}. Atualize o servidor do PC.", *v, pc);
        case -1:
            return i18n::tr_fill(
                "Versões diferentes: celular {} · PC {}. Atualize o celular (o app oferece a atualização pelo PC).",
                *v, pc);
        default: return {};
    }
}

std::string status_line_text(const std::optional<std::string>& fresh_notice,
                             const std::optional<std::string>& paired_session_name,
                             const std::vector<std::string>& paired_names) {
    if (fresh_notice) return *fresh_notice;
    if (paired_session_name) return i18n::tr_fill("🔒 Conexão pareada com {}", *paired_session_name);
    if (!paired_names.empty()) {
        std::string joined;
        for (const auto& n : paired_names) joined += (joined.empty() ? "" : ", ") + n;
        return i18n::tr_fill("Celulares pareados: {}", joined);
    }
    return i18n::tr("Nenhum celular pareado — no app toque em PAREAR COM ESTE PC");
}

std::string battery_text(const PhoneBattery& b) {
    const long temp = std::lround(b.temperature);
    if (b.charging) return i18n::tr_fill("Bateria do celular: {}% ⚡ carregando · {} °C", b.percent, temp);
    if (b.percent <= 20) return i18n::tr_fill("Bateria do celular: {}% · BATERIA BAIXA · {} °C", b.percent, temp);
    return i18n::tr_fill("Bateria do celular: {}% · {} °C", b.percent, temp);
}

std::string tooltip_text(const std::optional<PhoneBattery>& b) {
    if (!b) return "Torvi";
    if (b->charging) return i18n::tr_fill("Torvi · celular {}% ⚡", b->percent);
    if (b->percent <= 20) return i18n::tr_fill("Torvi · celular {}% · bateria baixa", b->percent);
    return i18n::tr_fill("Torvi · celular {}%", b->percent);
}

std::string session_label(const PcSoundSession& s) {
    return s.phone_name ? *s.phone_name : s.addr.ip_text();
}

// ---- Session start ---------------------------------------------------------------

TrailerResult check_session_trailer(protocol::ByteView d, const std::optional<security::Id16>& current_token,
                                    security::SecurityStore& store, Clock::time_point now) {
    TrailerResult r;
    if (d.size() <= 62 || d[d.size() - trailer_size] != trailer_marker) return r;
    const std::size_t at = d.size() - trailer_size;
    security::Id16 id{}, token{};
    security::Mac16 proof{};
    std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(at + 1), 16, id.begin());
    std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(at + 17), 16, token.begin());
    std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(at + 33), 16, proof.begin());
    r.check = TrailerCheck::UnknownPhone;
    const auto* phone = security::find_phone(store, id);
    if (!phone) return r;
    const auto mac = security::session_start_mac(phone->key, d.first(at), token);
    if (!security::ct_eq16(mac, proof)) return r;
    // A proved token is spent at once: a second start with it would get a
    // second cipher under the same key from counter zero.
    const bool own = current_token && *current_token == token;
    if (!own && !security::take_token(store, token, now)) {
        r.check = TrailerCheck::UnknownToken;
        return r;
    }
    r.check = TrailerCheck::Accepted;
    r.phone_name = phone->name;
    r.pair_key = phone->key;
    r.token = token;
    return r;
}

// ---- Core --------------------------------------------------------------------------

Core::Core(platform::UdpSocket socket, std::shared_ptr<security::SharedStore> store,
           chan::Sender<ui::UiSnapshot> snapshots, bool debug)
    : socket_(std::move(socket)), store_(std::move(store)), snapshots_(std::move(snapshots)), debug_(debug) {
    const auto s = settings::load();
    require_pairing_ = s.require_pairing;
    clip_auto_ = s.clip_auto;
    remote_input_ = s.remote_input;
}

void Core::send(protocol::ByteView data, const platform::SockAddr& to) { (void)socket_.send_to(data, to); }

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

void Core::dispatch(protocol::ByteView d, const platform::SockAddr& from, Clock::time_point now) {
    if (!server_on_) return;
    if (!protocol::header_ok(d)) return;
    const bool from_session = session_ && session_->addr == from;
    switch (static_cast<PacketType>(d[3])) {
        case PacketType::Discover: discovery_reply(from); break;
        case PacketType::AudioConfig: session_start(d, from, now); break;
        case PacketType::Ping: {
            if (d.size() < 16) return;
            protocol::Bytes pong = protocol::header(PacketType::Pong);
            pong.insert(pong.end(), d.begin() + 4, d.begin() + 12);
            send(pong, from);
            if (from_session) {
                session_->last_seen = now;
                session_->phone_rtt = protocol::get_f32(d, 12);
            }
            break;
        }
        case PacketType::Bye:
            if (!from_session) return;
            log::append("[CONN] sessão de " + from.text() +
                        " encerrada pelo celular (Desconectar, app fechado ou troca de rede)");
            end_session(false);
            break;
        case PacketType::MediaCommand:
            if (!from_session) return;
            session_->last_seen = now;
            if (d.size() >= 9 && d[4] >= 1 && d[4] <= 8)
                (void)workers.media.send(media::msg::Action{d[4], protocol::get_u32(d, 5)});
            break;
        case PacketType::AlbumArtRequest:
            if (!from_session) return;
            session_->last_seen = now;
            if (d.size() >= 8) (void)workers.media.send(media::msg::ArtRequest{protocol::get_u32(d, 4)});
            break;
        case PacketType::MixerListRequest:
            if (!from_session) return;
            session_->last_seen = now;
            (void)workers.mixer.send(mixer::msg::SendList{from});
            break;
        case PacketType::MixerSet: {
            if (!from_session) return;
            session_->last_seen = now;
            if (d.size() < 10) return;
            mixer::msg::SetSession set;
            set.id = protocol::get_u32(d, 4);
            if (d[8] != 0xFF) set.volume = std::min<std::uint8_t>(d[8], 100);
            set.mute = d[9] == 0 ? 0 : d[9] == 0xFF ? 2 : 1;
            (void)workers.mixer.send(set);
            (void)workers.mixer.send(mixer::msg::SendList{from});
            break;
        }
        case PacketType::VideoConfig:
            if (!from_session) return;
            if (auto cfg = protocol::parse_video_config(d))
                drop_if_stuck<webcam::WebcamCommand>(workers.webcam, webcam::msg::Config{*cfg});
            break;
        case PacketType::VideoFragment: {
            if (!session_ || !session_->addr.same_ip(from)) return;
            protocol::Bytes copy(d.begin(), d.end());
            if (mirror::window_open.load())
                (void)workers.mirror.send(mirror::msg::Fragment{std::move(copy)});
            else
                (void)workers.webcam.send(webcam::msg::Datagram{std::move(copy)});
            break;
        }
        case PacketType::MicAudio:
            if (!from_session) return;
            (void)workers.mic.send(mic::msg::Audio{protocol::Bytes(d.begin(), d.end())});
            break;
        case PacketType::MicState:
            if (!from_session || d.size() < 6) return;
            (void)workers.mic.send(mic::msg::State{d[4] != 0, d[5] != 0});
            break;
        case PacketType::Sealed: {
            if (!from_session || !session_->paired || !session_->cipher) return;
            auto opened = security::open_record(*session_->cipher, d);
            if (!opened) {
                log::append("[SEC] pacote cifrado rejeitado de " + from.text());
                return;
            }
            session_->last_seen = now;
            sealed_record(opened->kind, opened->data, now);
            break;
        }
        case PacketType::PhoneSound:
            if (!from_session || !session_->paired) return;
            (void)workers.phone_audio.send(phoneaudio::msg::Audio{protocol::Bytes(d.begin(), d.end())});
            break;
        case PacketType::StreamControl:
            if (!from_session || d.size() < 6) return;
            stream_control(d, now);
            break;
        default: break;
    }
}

void Core::discovery_reply(const platform::SockAddr& from) {
    security::Id16 pc_id{}, token{};
    {
        std::lock_guard lk(store_->mu);
        pc_id = security::key_id(store_->store.identity);
        token = security::issue_token(store_->store);
    }
    send(protocol::build_hello_reply(require_pairing_, pc_id, token, pc_name), from);
    log::append("[CONN] OFFER -> " + from.text());
}

void Core::key_step(PcSoundSession& s, const TrailerResult& t) {
    s.cipher.emplace(security::new_cipher(security::udp_session_key(t.pair_key, t.token)));
    s.paired = true;
    s.phone_name = t.phone_name;
    s.token = t.token;
}

void Core::session_start(protocol::ByteView d, const platform::SockAddr& from, Clock::time_point now) {
    if (session_ && session_->addr != from && (session_->last_seen > now || now - session_->last_seen < busy_window)) {
        const std::string ip = session_->addr.ip_text();
        protocol::Bytes busy = protocol::header(PacketType::PcBusy);
        protocol::put_u8(busy, static_cast<std::uint8_t>(ip.size()));
        protocol::put_bytes(busy, protocol::as_bytes(ip));
        send(busy, from);
        if (!last_refused_ || !last_refused_->first.same_ip(from))
            log::append("[CONN] " + from.text() + " recusado: PC em uso por " + ip);
        last_refused_ = {{from, now}};
        return;
    }
    const auto cfg = protocol::parse_audio_config(d);
    if (!cfg) return;
    const auto version = appupdate::hello_app_version(d);
    const bool same = session_ && session_->addr == from;
    const std::optional<security::Id16> current = same ? session_->token : std::nullopt;
    TrailerResult t;
    {
        std::lock_guard lk(store_->mu);
        t = check_session_trailer(d, current, store_->store, now);
    }
    const bool accepted = t.check == TrailerCheck::Accepted;
    if (!accepted && require_pairing_) {
        protocol::Bytes refused = protocol::header(PacketType::SessionRefused);
        protocol::put_u8(refused, static_cast<std::uint8_t>(t.check));
        send(refused, from);
        if (same) {
            log::append("[SEC] sessão de " + from.text() + " encerrada: pareamento exigido");
            end_session(true);
        }
        return;
    }
    const std::string version_text = version ? *version : "< 2.5.2";
    if (same) {
        auto& s = *session_;
        s.last_seen = now;
        s.app_version = version;
        if (*cfg == s.config) {
            if (!s.paired && accepted) key_step(s, t);
            return;
        }
        if (accepted && (!s.paired || s.token != t.token)) key_step(s, t);
        const auto old = s.config;
        s.config = *cfg;
        auto sans_tag = [](protocol::AudioConfig c) {
            c.tag = 0;
            return c;
        };
        // No capture runs yet, so a changed configuration only changes the record.
        if (sans_tag(old) != sans_tag(*cfg))
            log::append("[CONN] sessão " + from.text() + " · app " + version_text + " · " +
                        protocol::describe_audio_config(*cfg) + " (mesma captura)");
        return;
    }
    end_session(true);  // a phone no longer heard from: it is told, then replaced
    PcSoundSession s;
    s.addr = from;
    s.config = *cfg;
    s.started = s.last_seen = now;
    s.streaming = !version || appupdate::version_less(*version, "2.14.0") < 0;
    s.app_version = version;
    if (accepted) key_step(s, t);
    log::append("[CONN] sessão " + from.text() + " · app " + version_text + " · " +
                protocol::describe_audio_config(*cfg));
    session_ = std::move(s);
    send_stream_state();
    tick_5s_.force();
    lock_sent_at_.reset();
    find_phone_on_ = false;
    usb_link_ = 2;
}

void Core::stream_control(protocol::ByteView d, Clock::time_point now) {
    auto& s = *session_;
    const bool wanted = d[4] != 0;
    const std::uint8_t value = d[5];
    s.last_seen = now;
    if (!(s.control_seen && s.control_value == value)) {
        s.control_seen = true;
        s.control_value = value;
        if (wanted != s.streaming) {
            s.streaming = wanted;
            set_pc_sound_streaming(true);
            return;
        }
    }
    send_stream_state();
}

void Core::send_stream_state() {
    if (!session_ || !session_->app_version || appupdate::version_less(*session_->app_version, "2.14.0") < 0)
        return;
    send(protocol::build_stream_state(session_->streaming, session_->control_seen, session_->control_value),
         session_->addr);
}

void Core::send_pc_hello() {
    if (!session_) return;
    send(protocol::build_pc_hello(protocol::hello_features, std::nullopt), session_->addr);
}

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
    drop_if_stuck<media::MediaCommand>(workers.media, media::msg::PeerAddress{now_addr});
    drop_if_stuck<webcam::WebcamCommand>(workers.webcam, webcam::msg::PeerAddress{now_addr});
    drop_if_stuck<mic::MicCommand>(workers.mic, mic::msg::PeerAddress{now_addr});
    drop_if_stuck<phoneaudio::PhoneAudioCommand>(workers.phone_audio, phoneaudio::msg::PeerAddress{now_addr});
}

void Core::periodic(Clock::time_point now) {
    // a. Connect and disconnect lines.
    const std::optional<std::string> label = session_ ? std::optional(session_label(*session_)) : std::nullopt;
    if (!last_phone_label_ && label) {
        appstate::push_activity(0, i18n::tr_fill("{} conectado", *label));
        if (settings::load().show_on_connect) {
            request_show();
            post_to_tray_thread();
        }
    } else if (last_phone_label_ && !label) {
        appstate::push_activity(0, i18n::tr_fill("{} desconectado", *last_phone_label_));
    }
    last_phone_label_ = label;

    // b. Workers learn the phone's address.
    peer_address_changed();

    // c. Deck results.
    while (auto r = workers.deck_results.try_recv()) {
        if (const auto* m = std::get_if<deck::follow::Media>(&r->follow_up))
            (void)workers.media.send(media::msg::Action{m->code, 0});
        if (const auto* v = std::get_if<deck::follow::Volume>(&r->follow_up))
            (void)workers.mixer.send(mixer::msg::MasterStep{v->step});
        protocol::Bytes out{static_cast<std::uint8_t>(r->ok ? 1 : 0)};
        const std::string_view text = std::string_view(r->text).substr(0, utf8::prefix(r->text, 400));
        protocol::put_bytes(out, protocol::as_bytes(text));
        send_sealed(sealed::deck_reply, out);
    }

    // d, e. Keys and buttons left held down by a silent or departed phone.
    release_stale_input(now);

    // f, g. Values other threads read.
    const std::uint32_t code =
        session_ && session_->app_version ? appupdate::version_code(*session_->app_version) : 0;
    phone_app_version_code.store(code);
    const bool link_connected = link::is_connected(*workers.link);
    clipboard::auto_send.store(clip_auto_ && link_connected && code >= 2'013'000);

    // h. Clipboard images: kept until a link session can carry them.
    while (workers.clip_images.try_recv()) {
    }
    // i. Clipboard texts.
    while (auto t = workers.clip_texts.try_recv()) {
        last_clip_text_ = std::move(*t);
        if (clip_auto_ && session_ && session_->paired) {
            send_long_text(*last_clip_text_);
            const auto chars = std::count_if(last_clip_text_->begin(), last_clip_text_->end(),
                                             [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; });
            log::append("[CLIP] PC -> celular (" + std::to_string(chars) + " caracteres)");
        }
    }

    // j. Pairing results.
    while (auto r = workers.pairing_results.try_recv()) {
        const std::string text = r->paired ? i18n::tr_fill("Pareado com {}", r->text)
                                           : i18n::tr_fill("Pareamento não concluído: {}", i18n::tr(r->text));
        appstate::push_activity(7, text);
        log::append("[SEC] " + text);
        notice_ = {{text, now}};
    }

    // k. Performance figures the phone asked for.
    send_perf(now);

    // l. Lock state, at most once a second.
    if (tick_1s_.due(now)) {
        const bool locked = desktop.desktop_locked();
        if (locked != locked_) log::append(locked ? "[PC] sessão bloqueada" : "[PC] sessão desbloqueada");
        const bool changed = locked != locked_;
        if (session_ && session_->paired && (changed || !lock_sent_at_ || now - *lock_sent_at_ >= 5s)) {
            const std::uint8_t b = locked ? 1 : 0;
            send_sealed(sealed::lock_state, protocol::ByteView(&b, 1));
            lock_sent_at_ = now;
        }
        locked_ = locked;

        // o. Once a second: the automatic mode, the round-trip history, the stream state.
        automatic_mode(now);
        if (rtt_history_.size() >= rtt_samples) rtt_history_.pop_front();
        rtt_history_.push_back(session_ ? session_->phone_rtt : -1.0f);
        if (session_) send_stream_state();
    }

    // m. Find phone: now and twice more, 0.7 s apart.
    if (find_phone_ && now >= find_phone_->next) {
        const std::uint8_t b = find_phone_->ring ? 1 : 0;
        send_sealed(sealed::find_phone, protocol::ByteView(&b, 1));
        if (find_phone_->resends_left >= 2) {
            --find_phone_->resends_left;
            find_phone_->next = now + 700ms;
        } else {
            find_phone_.reset();
        }
    }

    // n. Every 5 s.
    if (tick_5s_.due(now)) {
        netpath::refresh_adapters();
        send_pc_hello();
    }

    // p. Every 250 ms.
    if (tick_250_.due(now)) {
        if (session_ && now > session_->last_seen && now - session_->last_seen > session_timeout) {
            const auto lived = std::chrono::duration_cast<std::chrono::seconds>(now - session_->started).count();
            log::append("[CONN] sessão de " + session_->addr.text() +
                        " encerrada: o celular parou de responder há 5 s · durou " + std::to_string(lived) +
                        " s · " + (peer_on_usb(*session_) ? "cabo USB" : "Wi-Fi/rede") + " · RTT " +
                        one_decimal(session_->phone_rtt) + " ms");
            session_.reset();
        }
        auto snap = build_snapshot(now);
        update_tray(now);
        (void)snapshots_.send(std::move(snap));
    }
}

void Core::automatic_mode(Clock::time_point now) {
    const bool modes_auto = settings::load().modes_auto;
    std::uint8_t wanted = 0;
    if (session_ && modes_auto) {
        bool camera = false, mic = false;
        {
            std::lock_guard lk(workers.webcam_status->mu);
            camera = workers.webcam_status->in_use;
        }
        {
            std::lock_guard lk(workers.mic_status->mu);
            mic = workers.mic_status->active;
        }
        wanted = camera || mic ? 2 : media::status_code.load() == 1 ? 1 : 0;
    }
    if (wanted != desired_mode_) {
        desired_mode_ = wanted;
        mode_changed_at_ = now;
    }
    if (wanted == published_mode.load()) return;
    // Leaving a mode waits longer than entering one, so that a short pause
    // in a call does not flip the phone's notifications back and forth.
    const Clock::duration hold = wanted == 0 && session_ && modes_auto ? Clock::duration(15s)
                                 : wanted != 0                         ? Clock::duration(3s)
                                                                       : Clock::duration(0s);
    if (now - mode_changed_at_ < hold) return;
    published_mode.store(wanted);
    static constexpr std::string_view texts[] = {
        i18n::tr_noop("Modo normal"),
        i18n::tr_noop("Modo Jogo: notificações silenciosas, backup em pausa"),
        i18n::tr_noop("Modo Reunião: notificações silenciosas"),
    };
    appstate::push_activity(0, i18n::tr(texts[wanted]));
}

void Core::update_tray(Clock::time_point now) {
    const bool enabled = session_.has_value();
    const bool checked = session_ && session_->streaming;
    if (tray_enabled_ != enabled || tray_checked_ != checked) {
        tray_enabled_ = enabled;
        tray_checked_ = checked;
        put_tray_pc_sound(enabled, checked);
        post_to_tray_thread();
    }
    const bool fresh = phone_battery_ && now - phone_battery_->at < battery_life;
    std::string tip = tooltip_text(fresh ? phone_battery_ : std::nullopt);
    if (tooltip_ != tip) {
        tooltip_ = tip;
        put_tray_tooltip(std::move(tip));
        post_to_tray_thread();
    }
}

ui::UiSnapshot Core::build_snapshot(Clock::time_point now) {
    ui::UiSnapshot s;
    std::vector<std::string> paired_names;
    {
        std::lock_guard lk(store_->mu);
        for (const auto& p : store_->store.phones) paired_names.push_back(p.name);
    }
    s.server_on = server_on_;
    if (session_) {
        const auto& ss = *session_;
        const std::string ip = ss.addr.ip_text();
        s.peer = ip + " · app " + (ss.app_version ? *ss.app_version : "< 2.5.2");
        s.phone_name = ss.phone_name ? *ss.phone_name : i18n::tr("Celular (não pareado)");
        s.phone_address = ip;
        s.phone_paired = ss.paired;
        s.streaming = ss.streaming;
        s.app_switches_sound = ss.app_version && appupdate::version_less(*ss.app_version, "2.14.0") >= 0;
        s.stream_text = protocol::describe_audio_config(ss.config);
        s.latency_ms = ss.phone_rtt;
        s.phone_app_version = ss.app_version.value_or("");
        const double age = std::max(0.25, std::chrono::duration<double>(now - ss.started).count());
        const double kbps = static_cast<double>(ss.stats->bytes_sent.load()) * 8.0 / 1000.0 / age;
        s.stream_kbps = kbps >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kbps);
        if (last_refused_ && now - last_refused_->second < refused_life)
            s.notice = !ss.error_text.empty()
                           ? i18n::tr_formatted(ss.error_text)
                           : i18n::tr_fill("Outro aparelho ({}) tentou conectar e foi recusado. Feche o Torvi nele.",
                                           last_refused_->first.ip_text());
        else
            s.notice = !ss.error_text.empty() ? i18n::tr_formatted(ss.error_text)
                                              : version_mismatch_text(ss.app_version);
        const std::uint8_t usb = peer_on_usb(ss) ? 1 : 0;
        s.peer_on_usb = usb == 1;
        if (usb != usb_link_) {
            usb_link_ = usb;
            const std::string how = usb ? "pelo cabo USB" : "pela rede";
            log::append("[CONN] celular conectado " + how);
            if (debug_) std::cout << "[CONN] celular conectado " << how << std::endl;
        }
    }
    s.paired_names = paired_names;
    s.find_phone_active = find_phone_on_;
    s.usb_adapter_present = netpath::usb_present();
    s.usb_adapter_up = netpath::usb_interfaces().has_value();
    s.usb_metric_running = netpath::metric_fix_running();
    const netpath::FirewallState fw = netpath::firewall_state();
    s.firewall_attention = netpath::firewall_warning(fw);
    s.firewall_applying = netpath::firewall_busy(fw);
    const bool notice_fresh = notice_ && now - notice_->second < notice_life;
    s.status_line = status_line_text(notice_fresh ? std::optional(notice_->first) : std::nullopt,
                                     session_ && session_->paired ? session_->phone_name : std::nullopt, paired_names);
    s.latency_history.assign(rtt_history_.begin(), rtt_history_.end());
    if (phone_battery_ && now - phone_battery_->at < battery_life) {
        s.battery_percent = phone_battery_->percent;
        s.battery_temp_c = phone_battery_->temperature;
        s.battery_charging = phone_battery_->charging;
        s.battery_text = battery_text(*phone_battery_);
    }
    {
        std::lock_guard lk(workers.webcam_status->mu);
        s.webcam_status = workers.webcam_status->text;
        s.webcam_on = workers.webcam_status->on;
        s.webcam_in_use = workers.webcam_status->in_use;
        s.webcam_registration_known = workers.webcam_status->registration_known;
    }
    {
        std::lock_guard lk(workers.mic_status->mu);
        s.mic_status = workers.mic_status->text;
        s.mic_in_use = workers.mic_status->active;
        s.mic_cable_missing = workers.mic_status->cable_missing;
    }
    {
        std::lock_guard lk(workers.phone_audio_status->mu);
        s.phone_audio_status = workers.phone_audio_status->text;
        s.phone_audio_on = workers.phone_audio_status->playing;
    }
    {
        std::lock_guard lk(workers.folder_stats->mu);
        s.recv_dir = workers.folder_stats->recv_dir_text;
        s.recv_dir_stats = workers.folder_stats->recv_summary;
        s.recv_dir_custom = workers.folder_stats->recv_dir_custom;
        s.backup_dir = workers.folder_stats->backup_dir_text;
        s.backup_dir_stats = workers.folder_stats->backup_summary;
        s.brightness = workers.folder_stats->brightness;
    }
    if (phone_report_ && now - phone_report_->second < 40s) s.phone_report = phone_report_->first;
    {
        std::lock_guard lk(workers.pairing_slot->mu);
        if (auto p = security::pending_pairing(workers.pairing_slot->request, now)) {
            s.pairing_code = p->code;
            s.pairing_seconds_left = p->seconds_left;
            s.pairing_request_name = p->name;
        }
    }
    {
        const auto ls = link::status_snapshot(*workers.link);
        s.link_up = ls.connected;
        s.link_status = ls.status_text;
        s.transfer_name = ls.transfer_name;
        s.transfer_busy = ls.transfer_active;
        s.transfer_incoming = ls.receiving;
        s.transfer_done = ls.transfer_done;
        s.transfer_total = ls.transfer_total;
        s.transfer_speed = ls.transfer_rate;
        s.send_queue_len = ls.queued;
    }
    s.phone_screen_open = mirror::window_open.load();
    s.pc_mode = published_mode.load();
    return s;
}

void Core::turn(chan::Receiver<ui::UiCommand>& commands) {
    if (auto c = commands.try_recv()) {
        handle_command(*c, Clock::now());
        return;
    }
    auto r = socket_.recv_from(recv_buf_);
    if (r) dispatch(protocol::ByteView(recv_buf_.data(), r->length), r->from, Clock::now());
    periodic(Clock::now());
}

// ---- Binding and start-up ------------------------------------------------------------

platform::UdpSocket bind_core_socket(chan::Sender<ui::UiSnapshot>& snapshots, std::uint16_t port) {
    bool logged = false;
    for (;;) {
        auto s = platform::UdpSocket::bind(port);
        std::string text;
        if (s && s->set_recv_timeout(100ms)) {
            log::append("[UDP] porta " + std::to_string(port) + " aberta");
            return std::move(*s);
        }
        if (s) {
            text = "SO_RCVTIMEO";
        } else if (s.error().bind_step) {
            text = i18n::tr_fill(kBindBusy, port);
        } else {
            text = s.error().text;
        }
        if (!logged) {
            log::append("[UDP] porta " + std::to_string(port) + " indisponível: " + (s ? text : s.error().text));
            logged = true;
        }
        ui::UiSnapshot snap;
        snap.notice = text;
        (void)snapshots.send(std::move(snap));
        std::this_thread::sleep_for(2s);
    }
}

namespace {

void start_tcp_listener(Workers& w, const std::shared_ptr<security::SharedStore>& store, bool debug) {
    auto listener = platform::TcpListener::bind_any(link::kPort);
    if (!listener) {
        const std::string line = "[UPD] TCP " + std::to_string(link::kPort) + " indisponível: " + listener.error();
        log::append(line);
        if (debug) std::cout << line << std::endl;
        return;
    }
    log::append("[TCP] porta " + std::to_string(link::kPort) + " aberta");
    link::ListenerContext lc;
    lc.listener = std::move(*listener);
    lc.phone_ip = w.phone_ip;
    lc.package_path = w.package_path;  // no package is offered yet: downloads are refused
    lc.link = w.link;
    lc.store = store;
    lc.pairing_slot = w.pairing_slot;
    lc.pairing_answers = w.pairing_answers_rx;
    lc.pairing_outcomes = w.pairing_results_tx;
    lc.app_version_code = [] { return phone_app_version_code.load(); };
    lc.own_uid = platform::current_uid();
    (void)link::start_listener(std::move(lc));
}

// In the order the workers have always started in; a failed clone leaves
// only the workers of its step unstarted.
Workers start_workers(const CoreThreadContext& ctx, platform::UdpSocket& socket,
                      std::shared_ptr<security::SharedStore>& store) {
    Workers w;
    const auto s = settings::load();
    auto clone = [&]() -> std::optional<platform::UdpSocket> {
        auto c = socket.clone();
        return c ? std::optional(std::move(*c)) : std::nullopt;
    };

    auto [media_tx, media_rx] = chan::unbounded<media::MediaCommand>();
    auto [mixer_tx, mixer_rx] = chan::unbounded<mixer::MixerCommand>();
    auto [webcam_tx, webcam_rx] = chan::bounded<webcam::WebcamCommand>(webcam::channel_capacity);
    w.media = media_tx;
    w.mixer = mixer_tx;
    w.webcam = webcam_tx;

    auto [mic_tx, mic_rx] = chan::bounded<mic::MicCommand>(mic::channel_capacity);
    w.mic = mic_tx;
    if (auto c = clone()) mic::spawn_mic_thread(std::move(*c), std::move(mic_rx), w.mic_status, ctx.debug);

    auto [laser_tx, laser_rx] = chan::bounded<laser::LaserMessage>(laser::channel_capacity);
    w.laser = laser_tx;
    laser::spawn_laser_thread(std::move(laser_rx), s.laser);

    auto [pa_tx, pa_rx] = chan::bounded<phoneaudio::PhoneAudioCommand>(phoneaudio::channel_capacity);
    w.phone_audio = pa_tx;
    if (auto c = clone())
        phoneaudio::spawn_playback_thread(std::move(*c), std::move(pa_rx), w.phone_audio_status, s.phone_audio);

    {
        auto c1 = clone(), c2 = clone(), c3 = clone();
        if (c1 && c2 && c3) {
            media::spawn_media_thread(std::move(*c1), std::move(media_rx), ctx.debug);
            mixer::spawn_mixer_thread(std::move(*c2), std::move(mixer_rx));
            webcam::spawn_webcam_thread(std::move(*c3), std::move(webcam_rx), ctx.camera, w.webcam_status, ctx.debug);
        }
    }

    store = std::make_shared<security::SharedStore>();
    store->store = security::load_store();

    auto [pairing_answer_tx, pairing_answer_rx] = chan::bounded<security::PairingAnswer>(4);
    auto [pairing_result_tx, pairing_result_rx] = chan::unbounded<security::PairingOutcome>();
    w.pairing_answers = pairing_answer_tx;
    w.pairing_results = std::move(pairing_result_rx);
    // Kept for the TCP listener and its pairing sessions.
    w.pairing_answers_rx = std::make_shared<chan::Receiver<security::PairingAnswer>>(std::move(pairing_answer_rx));
    w.pairing_results_tx = std::move(pairing_result_tx);

    auto [events_tx, events_rx] = chan::unbounded<link::FeatureEvent>();
    const DefaultFolders defaults = default_folders();
    link::Folders folders{defaults.received, defaults.backup, defaults.work};
    if (auto custom = existing_folder(s.recv_dir)) folders.received = *custom;
    w.link = link::start_sender(std::move(events_tx), folders);

    auto [mirror_tx, mirror_rx] = chan::bounded<mirror::MirrorCommand>(mirror::channel_capacity);
    auto [m2f_tx, m2f_rx] = chan::unbounded<mirror::ToFeatures>();
    w.mirror = mirror_tx;
    mirror::spawn_mirror_threads(std::move(mirror_rx), std::move(m2f_tx));

    linkwin::FeaturesContext fctx{w.link,   std::move(events_rx), mirror_tx, std::move(m2f_rx), folders.temp,
                                  mixer_tx, media_tx,          ctx.debug};
    linkwin::start_features_thread(std::move(fctx));

    mirror::topmost.store(s.mirror_topmost);
    mirror::control.store(s.mirror_control);

    start_tcp_listener(w, store, ctx.debug);

    auto [info_tx, info_rx] = chan::unbounded<PcInfoCommand>();
    w.pc_info = info_tx;
    spawn_folder_stats(w.link, w.folder_stats, std::move(info_rx));

    auto [clip_text_tx, clip_text_rx] = chan::bounded<std::string>(clipboard::text_capacity);
    auto [clip_img_tx, clip_img_rx] = chan::bounded<protocol::Bytes>(clipboard::image_capacity);
    w.clip_texts = std::move(clip_text_rx);
    w.clip_images = std::move(clip_img_rx);
    clipboard::spawn_clipboard_thread(std::move(clip_text_tx), std::move(clip_img_tx));

    auto [deck_tx, deck_rx] = chan::bounded<deck::DeckAction>(deck::request_capacity);
    auto [deck_res_tx, deck_res_rx] = chan::unbounded<deck::DeckResult>();
    w.deck = deck_tx;
    w.deck_results = std::move(deck_res_rx);
    deck::spawn_deck_thread(std::move(deck_rx), std::move(deck_res_tx));

    netpath::start_firewall_check();
    netpath::refresh_adapters();

    if (auto dir = log::captures_dir()) log::prune_captures(*dir);
    return w;
}

}  // namespace

void run_core(CoreThreadContext ctx) {
    platform::UdpSocket socket = bind_core_socket(ctx.snapshots, protocol::udp_port);
    std::shared_ptr<security::SharedStore> store;
    Workers workers = start_workers(ctx, socket, store);
    Core core(std::move(socket), store, ctx.snapshots, ctx.debug);
    core.workers = std::move(workers);
    core.output_device = platform::default_output_device_name();
    core.pc_name = platform::host_name().value_or(std::string(pc_fallback_name));
    // Paths of a --send that found no running instance.
    for (const auto& p : take_pending_paths()) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(p, ec)) continue;
        const auto name = linkcore::from_utf8_lossy(std::string_view(p.filename().native()));
        (void)link::queue_file(*core.workers.link, link::SendEntry{std::filesystem::absolute(p, ec), name, false, 0});
    }
    for (;;) core.turn(ctx.commands);
}

}  // namespace torvi::main
