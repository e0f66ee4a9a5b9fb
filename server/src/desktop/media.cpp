#include "desktop/media.hpp"

#include "audio/mixer.hpp"
#include "base/budget.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "platform/files.hpp"
#include "platform/https.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"
#include "platform/screen_activity.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

namespace torvi::media {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The phone is sent the state at least this often, from what the players
// told last; they are asked again only when they signal a change.
constexpr auto resend_after = 2s;
constexpr auto manager_retry = 5s;
constexpr std::size_t status_text_cap = 48;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The local path of a file:// address; none for another host or a bad escape.
std::optional<std::string> file_url_path(std::string_view url) {
    url.remove_prefix(7);
    if (url.starts_with("localhost/")) url.remove_prefix(9);
    if (!url.starts_with('/')) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] != '%') {
            out.push_back(url[i]);
            continue;
        }
        const int hi = i + 2 < url.size() ? hex(url[i + 1]) : -1, lo = i + 2 < url.size() ? hex(url[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        const char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0') return std::nullopt;
        out.push_back(c);
        i += 2;
    }
    return out;
}

std::string quoted_list(const std::vector<std::string>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? ", \"" : "\"") + ids[i] + "\"";
    return out + "]";
}

bool same_state(const protocol::MediaRecord& a, const protocol::MediaRecord& b) {
    return a.playback == b.playback && a.controls == b.controls && a.duration_ms == b.duration_ms &&
           a.art_id == b.art_id && a.shuffle == b.shuffle && a.repeat == b.repeat && a.title == b.title &&
           a.artist == b.artist && a.album == b.album && a.app == b.app;
}

class Worker {
public:
    Worker(platform::UdpSocket& socket, chan::Receiver<MediaCommand>& rx, bool debug, const ConnectSessions& connect)
        : socket_(socket), rx_(rx), debug_(debug), connect_(connect) {
        const auto past = Clock::now() - 60s;
        last_attempt_ = last_send_ = past;
    }

    void run() {
        // One bell for the channel and the players' signals.
        rx_.ring_on(bell_);
        request_manager(true);
        for (;;) {
            const auto rung = bell_->count();
            for (;;) {
                auto r = rx_.try_recv();
                if (!r) {
                    if (r.error() == chan::RecvError::Disconnected) return;
                    break;
                }
                std::visit([this](auto& c) { handle(c); }, *r);
            }
            turn();
            if (const auto wait = next_wakeup()) (void)bell_->wait_past_for(rung, *wait);
            else bell_->wait_past(rung);
        }
    }

private:
    // Only a known phone gives the worker timed work: the players' signals
    // keep their order while none is there, and the worker sleeps between.
    // With one, the state of a player goes out again now and then; the
    // players and the screen tell their changes.
    std::optional<Clock::duration> next_wakeup() const {
        if (!peer_) return std::nullopt;
        const auto now = Clock::now();
        if (!sessions_) return std::max(Clock::duration::zero(), last_attempt_ + manager_retry + 1ms - now);
        if (prev_.app.empty()) return std::nullopt;
        return std::max(Clock::duration::zero(), last_send_ + resend_after + 1ms - now);
    }

    void say(const std::string& line) {
        log::append(line);
        if (debug_) std::cout << line << std::endl;
    }

    // A line the phone's commands cause, within the log's budget: the phone
    // (or any host while pairing is off) sends them at will.
    void say_limited(std::string_view kind, std::string line) {
        const auto left_out = budget_.line(kind, peer_ ? peer_->ip_text() : std::string(), Clock::now());
        if (left_out) say(budget::with_left_out(std::move(line), *left_out));
    }

    void request_manager(bool log_it) {
        last_attempt_ = Clock::now();
        sessions_ = connect_();
        seen_.clear();
        if (sessions_) {
            sessions_->follow([bell = bell_] { bell->ring(); });
            // Found playing together: the bus's order decides among them.
            const std::uint64_t now_stamp = stamp_ + 1;
            for (const auto& id : sessions_->players()) appeared(id, now_stamp);
            stamp_ = now_stamp;
        }
        // Retried every few seconds: only a change is worth a line.
        const bool ok = sessions_ != nullptr;
        if (log_it && reported_ok_ != ok)
            say(std::string("[MEDIA] MPRIS no barramento de sessão: ") + (ok ? "ok" : "indisponível"));
        if (log_it) reported_ok_ = ok;
    }

    void turn() {
        for (const auto& [kind, left_out] : budget_.overdue(Clock::now())) say(budget::with_left_out(kind, left_out));
        if (sessions_ && !sessions_->connected()) sessions_.reset();
        if (!sessions_ && Clock::now() - last_attempt_ > manager_retry) request_manager(true);
        const bool changed = sessions_ && follow_changes();
        if (screen_changed_->exchange(false)) look_at_screen_ = true;
        if (!peer_ || !sessions_) return;
        const auto now = Clock::now();
        if (changed || force_) {
            poll(now);
        } else if (look_at_screen_) {
            check_screen(prev_);
        } else if (!prev_.app.empty() && now - last_send_ > resend_after) {
            resend(now);
        }
    }

    // The state told last, its position moved on by the time that passed.
    void resend(Clock::time_point now) {
        if (prev_.playback == 3) {
            const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_send_).count();
            std::uint64_t at = prev_.position_ms + static_cast<std::uint64_t>(since);
            if (prev_.duration_ms != 0) at = std::min<std::uint64_t>(at, prev_.duration_ms);
            prev_.position_ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(at, 0xFFFFFFFFu));
        }
        (void)socket_.send_to(protocol::build_media_state(++sequence_, prev_), *peer_);
        last_send_ = now;
    }

    // What fills the screen, asked of the X server only after it told a
    // change; the phone hears the status when it differs from the last.
    void check_screen(const protocol::MediaRecord& state) {
        if (look_at_screen_) {
            look_at_screen_ = false;
            front_ = platform::fullscreen_window_process();
        }
        if (!blind_spot_said_ && platform::fullscreen_sees_only_x_windows()) {
            say("[MEDIA] tela cheia: janelas nativas do Wayland não são vistas neste desktop, só as do Xwayland");
            blind_spot_said_ = true;
        }
        auto status = fullscreen_mode(front_, state.playback, state.app, [this] {
            return sessions_ ? sessions_->player_pids() : std::vector<std::uint32_t>{};
        });
        status_code.store(status.first);
        if (told_status_ == status && !force_) return;
        (void)socket_.send_to(build_media_status(status.first, status.second), *peer_);
        told_status_ = std::move(status);
    }

    // The player the user used last, as MPRIS users know it: the one whose
    // playback state changed last or that the phone controlled last. One
    // found already playing counts as just started; among equals the bus's
    // order holds.
    std::optional<platform::MediaPlayer> current_player() {
        std::map<std::string, Seen> seen;
        std::optional<platform::MediaPlayer> latest;
        std::uint64_t latest_stamp = 0;
        const std::uint64_t now_stamp = stamp_ + 1;
        for (const auto& id : sessions_->players()) {
            auto p = sessions_->player(id);
            if (!p) continue;
            Seen s{p->status, 0};
            if (const auto it = seen_.find(id); it != seen_.end())
                s.stamp = it->second.status == p->status ? it->second.stamp : now_stamp;
            else if (p->status == "Playing")
                s.stamp = now_stamp;
            if (!latest || s.stamp > latest_stamp) {
                latest_stamp = s.stamp;
                latest = *p;
            }
            seen.emplace(id, std::move(s));
        }
        if (latest_stamp == now_stamp) stamp_ = now_stamp;
        seen_ = std::move(seen);
        return latest;
    }

    // A player's state as it comes: one found playing counts as just started.
    void appeared(const std::string& id, std::uint64_t stamp) {
        const auto p = sessions_->player(id);
        const std::string status = p ? p->status : "Stopped";
        seen_[id] = Seen{status, status == "Playing" ? stamp : 0};
    }

    // The order of use from the players' signals, as they came; true when
    // any came.
    bool follow_changes() {
        const auto changes = sessions_->changes();
        for (const auto& c : changes) {
            using Kind = platform::MediaChange::Kind;
            if (c.kind == Kind::Gone) {
                seen_.erase(c.id);
            } else if (c.kind == Kind::Appeared) {
                appeared(c.id, ++stamp_);
            } else if (c.status) {
                Seen& s = seen_[c.id];
                if (s.status != *c.status) s = Seen{*c.status, ++stamp_};
            }
        }
        return !changes.empty();
    }

    void mark_used(const std::string& id) {
        if (const auto it = seen_.find(id); it != seen_.end()) it->second.stamp = ++stamp_;
    }

    void poll(Clock::time_point now) {
        const auto player = current_player();
        protocol::MediaRecord next = player ? media_record(*player) : protocol::MediaRecord{};

        if (!next.app.empty() && (next.app != prev_.app || next.controls != prev_.controls))
            say("[MEDIA] " + next.app + ": " + controls_text(next.controls));
        if (!next.app.empty() && next.app == prev_.app && (next.controls & 0x60) &&
            (next.shuffle != prev_.shuffle || next.repeat != prev_.repeat)) {
            static const char* const repeat[] = {"desligado", "a faixa", "a lista"};
            say("[MEDIA] " + next.app + ": aleatório " + (next.shuffle ? "ligado" : "desligado") + " · repetir " +
                repeat[std::min<int>(next.repeat, 2)]);
        }

        bool send = force_ || !same_state(next, prev_);
        if (!send) {
            const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_send_).count();
            const long long expected = static_cast<long long>(prev_.position_ms) + (next.playback == 3 ? since : 0);
            send = std::llabs(static_cast<long long>(next.position_ms) - expected) > 1500;
        }
        if (!send) send = now - last_send_ > 2s;
        if (send) {
            (void)socket_.send_to(protocol::build_media_state(++sequence_, next), *peer_);
            last_send_ = now;
        }

        if (next.art_id != 0 && player) {
            if (next.art_id != failed_art_ && (!cover_ || cover_id_ != next.art_id)) {
                if (auto bytes = read_cover(player->art_url)) {
                    cover_ = std::move(*bytes);
                    cover_id_ = next.art_id;
                    pushed_to_.reset();
                } else {
                    cover_.reset();
                    failed_art_ = next.art_id;
                }
            }
            if (cover_ && cover_id_ == next.art_id && pushed_to_ != peer_) {
                spawn_art_thread(socket_, *peer_, cover_id_, *cover_);
                pushed_to_ = peer_;
            }
        }

        check_screen(next);
        prev_ = std::move(next);
        force_ = false;
    }

    void handle(msg::PeerAddress& m) {
        peer_ = m.addr;
        pushed_to_.reset();
        force_ = true;
        look_at_screen_ = true;
        // Watched from the first phone on: without one nothing is checked.
        if (peer_ && !screen_watch_)
            screen_watch_ = platform::watch_fullscreen([changed = screen_changed_, bell = bell_] {
                changed->store(true);
                bell->ring();
            });
    }

    void handle(msg::Action& m) {
        if (sessions_) {
            if (const auto p = current_player()) {
                const bool ok = act(*p, m.action, m.value);
                mark_used(p->id);
                say_limited("[MEDIA] cmd", "[MEDIA] cmd " + std::to_string(m.action) + " (" +
                                               std::to_string(m.value) + ") -> " + (ok ? "true" : "false"));
            }
        }
        force_ = true;
    }

    bool act(const platform::MediaPlayer& p, std::uint8_t action, std::uint32_t value) {
        using platform::MediaCall;
        auto& s = *sessions_;
        switch (action) {
            case 1: return s.call(p.id, MediaCall::Play);
            case 2: return s.call(p.id, MediaCall::Pause);
            case 3: return s.call(p.id, MediaCall::PlayPause);
            case 4: return s.call(p.id, MediaCall::Next);
            case 5:
                // Early in a track, or where the player cannot seek, the
                // previous track; later on, the start of this one.
                if (!p.can_seek || (p.can_previous && p.position_us < 3'000'000)) return s.call(p.id, MediaCall::Previous);
                return s.set_position(p.id, p.track_id, p.position_us, 0);
            case 6: return s.set_position(p.id, p.track_id, p.position_us, static_cast<std::int64_t>(value) * 1000);
            case 7: return s.set_shuffle(p.id, value != 0);
            case 8: return s.set_loop(p.id, value == 1 ? "Track" : value == 2 ? "Playlist" : "None");
            default: return false;
        }
    }

    void handle(msg::ArtRequest& m) {
        if (peer_ && cover_ && cover_id_ == m.art_id) spawn_art_thread(socket_, *peer_, cover_id_, *cover_);
    }

    void handle(msg::CallPause& m) {
        if (!sessions_) request_manager(false);
        if (!sessions_) {
            force_ = true;
            return;
        }
        if (m.pause) {
            if (paused_.empty()) {
                std::vector<std::string> now_paused;
                for (const auto& id : sessions_->players()) {
                    const auto p = sessions_->player(id);
                    if (p && p->status == "Playing" && sessions_->call(id, platform::MediaCall::Pause))
                        now_paused.push_back(id);
                }
                paused_ = std::move(now_paused);
            }
            say_limited("[MEDIA] ligação", "[MEDIA] ligação pausou: " + quoted_list(paused_));
        } else {
            for (const auto& id : paused_) {
                const auto p = sessions_->player(id);
                if (p && p->status == "Paused") (void)sessions_->call(id, platform::MediaCall::Play);
            }
            say_limited("[MEDIA] ligação", "[MEDIA] ligação retomou: " + quoted_list(paused_));
            paused_.clear();
        }
        force_ = true;
    }

    struct Seen {
        std::string status;
        std::uint64_t stamp = 0;
    };

    platform::UdpSocket& socket_;
    chan::Receiver<MediaCommand>& rx_;
    bool debug_ = false;
    const ConnectSessions& connect_;
    std::optional<bool> reported_ok_;  // what the last MPRIS line said
    std::unique_ptr<platform::MediaSessions> sessions_;
    std::optional<platform::SockAddr> peer_;
    protocol::MediaRecord prev_;
    std::uint32_t sequence_ = 0;
    bool force_ = true;
    bool blind_spot_said_ = false;
    Clock::time_point last_attempt_, last_send_;
    std::optional<std::uint32_t> front_;  // the full-screen window's process, as last asked
    bool look_at_screen_ = true;
    std::optional<std::pair<std::uint8_t, std::string>> told_status_;
    std::shared_ptr<std::atomic<bool>> screen_changed_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<platform::FullscreenWatch> screen_watch_;
    std::optional<std::vector<std::uint8_t>> cover_;
    std::uint32_t cover_id_ = 0;
    std::uint32_t failed_art_ = 0;
    std::optional<platform::SockAddr> pushed_to_;
    std::vector<std::string> paused_;
    std::map<std::string, Seen> seen_;
    std::uint64_t stamp_ = 0;
    budget::Budget budget_;
    std::shared_ptr<chan::Bell> bell_ = std::make_shared<chan::Bell>();
};

}  // namespace

bool spawn_media_thread(platform::UdpSocket socket, chan::Receiver<MediaCommand> rx, bool debug,
                        ConnectSessions connect) {
    try {
        std::thread([socket = std::move(socket), rx = std::move(rx), debug, connect = std::move(connect)]() mutable {
            const std::string name(media_thread_name);
            platform::set_thread_name(name);
            worker::guarded(name, [&] { Worker(socket, rx, debug, connect).run(); });
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::string app_name(std::string_view id) {
    constexpr std::string_view prefix = "org.mpris.MediaPlayer2.";
    if (id.starts_with(prefix)) id.remove_prefix(prefix.size());
    if (const auto dot = id.find(".instance"); dot != std::string_view::npos) id = id.substr(0, dot);
    if (const auto slash = id.find_last_of("/\\"); slash != std::string_view::npos) id.remove_prefix(slash + 1);
    if (const auto cut = id.find_first_of("_!"); cut != std::string_view::npos) id = id.substr(0, cut);
    if (id.ends_with(".exe") || id.ends_with(".EXE")) id.remove_suffix(4);
    static constexpr std::pair<std::string_view, std::string_view> known[] = {
        {"vlc", "VLC"},         {"opera", "Opera"},     {"brave", "Brave"},
        {"chrome", "Chrome"},   {"msedge", "Edge"},     {"firefox", "Firefox"},
        {"spotify", "Spotify"}, {"microsoft.zunemusic", "Media Player"}, {"microsoft.media.player", "Media Player"},
    };
    const std::string l = lower(id);
    for (const auto& [k, v] : known)
        if (l == k) return std::string(v);
    return std::string(id);
}

std::uint32_t art_id(const protocol::MediaRecord& m) {
    std::uint32_t h = 2166136261u;
    auto add = [&h](std::string_view s) {
        for (const char c : s) {
            h ^= static_cast<std::uint8_t>(c);
            h *= 16777619u;
        }
    };
    add(m.app);
    add(std::string_view("\0", 1));
    add(m.title);
    add(std::string_view("\0", 1));
    add(m.artist);
    add(std::string_view("\0", 1));
    add(m.album);
    return h == 0 ? 1 : h;
}

protocol::MediaRecord media_record(const platform::MediaPlayer& p) {
    protocol::MediaRecord m;
    m.playback = p.status == "Playing" ? 3 : p.status == "Paused" ? 2 : 1;
    m.controls = static_cast<std::uint8_t>((p.can_play ? 0x01 : 0) | (p.can_pause ? 0x02 : 0) | (p.can_next ? 0x04 : 0) |
                                           (p.can_previous || p.can_seek ? 0x08 : 0) | (p.can_seek ? 0x10 : 0) |
                                           (p.shuffle ? 0x20 : 0) | (p.loop ? 0x40 : 0));
    auto ms = [](std::int64_t us) {
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(us / 1000, 0, 0xFFFFFFFFll));
    };
    m.duration_ms = ms(p.length_us);
    m.position_ms = ms(p.position_us);
    if (m.duration_ms != 0) m.position_ms = std::min(m.position_ms, m.duration_ms);
    m.app = app_name(p.id);
    m.title = p.title;
    m.artist = p.artist;
    m.album = p.album;
    m.shuffle = p.shuffle.value_or(false) ? 1 : 0;
    m.repeat = p.loop == "Track" ? 1 : p.loop == "Playlist" ? 2 : 0;
    m.art_id = p.art_url.empty() ? 0 : art_id(m);
    return m;
}

std::string controls_text(std::uint8_t c) {
    static constexpr std::pair<std::uint8_t, const char*> words[] = {
        {0x01, "tocar"}, {0x02, "pausar"},    {0x08, "anterior"}, {0x04, "próxima"},
        {0x10, "posição"}, {0x20, "aleatório"}, {0x40, "repetir"},
    };
    std::string out;
    for (const auto& [bit, word] : words)
        if (c & bit) out += (out.empty() ? "" : ", ") + std::string(word);
    return out.empty() ? "nenhum controle" : out;
}

bool is_image(std::span<const std::uint8_t> b) {
    static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
    const auto starts = [&](std::span<const std::uint8_t> sig, std::size_t at = 0) {
        return b.size() >= at + sig.size() &&
               std::equal(sig.begin(), sig.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    };
    static constexpr std::uint8_t riff[] = {'R', 'I', 'F', 'F'}, webp[] = {'W', 'E', 'B', 'P'};
    return starts(png) || starts(jpeg) || (starts(riff) && starts(webp, 8));
}

// Any program on the session bus names the cover: only an image goes to the
// phone. A local one is opened without following a link or waiting on a
// FIFO, and read only when it is a plain file within the limit.
std::optional<std::vector<std::uint8_t>> read_cover(const std::string& url) {
    const std::string scheme = lower(url.substr(0, url.find(':')));
    std::vector<std::uint8_t> bytes;
    if (scheme == "file" && url.compare(scheme.size(), 3, "://") == 0) {
        const auto path = file_url_path(url);
        if (!path) return std::nullopt;
        auto f = platform::File::open_read_regular(*path);
        if (!f) return std::nullopt;
        const auto info = f->info();
        if (!info || !info->regular || info->size == 0 || info->size > max_cover) return std::nullopt;
        bytes.resize(static_cast<std::size_t>(info->size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            auto n = f->read_some(std::span(bytes).subspan(got));
            if (!n || *n == 0) break;
            got += *n;
        }
        bytes.resize(got);
    } else if (scheme == "http" || scheme == "https") {
        platform::HttpRequest req;
        req.url = url;
        // An https cover is never followed to a plain address.
        req.allow_http = scheme == "http";
        req.timeout = 3s;
        req.max_bytes = max_cover;
        auto body = platform::http_get(req);
        if (!body) return std::nullopt;
        bytes = std::move(body->bytes);
    } else {
        return std::nullopt;
    }
    if (bytes.empty() || !is_image(bytes)) return std::nullopt;
    return bytes;
}

std::vector<protocol::Bytes> art_datagrams(std::uint32_t id, const std::vector<std::uint8_t>& cover) {
    std::vector<protocol::Bytes> out;
    const auto total = static_cast<std::uint32_t>(cover.size());
    for (std::size_t at = 0, i = 0; at < cover.size(); at += protocol::album_art_chunk, ++i) {
        const std::size_t n = std::min(protocol::album_art_chunk, cover.size() - at);
        out.push_back(protocol::build_album_art(id, total, static_cast<std::uint32_t>(i),
                                                protocol::ByteView(cover.data() + at, n)));
    }
    return out;
}

void spawn_art_thread(const platform::UdpSocket& socket, const platform::SockAddr& to, std::uint32_t id,
                      const std::vector<std::uint8_t>& cover) {
    auto copy = socket.clone();
    if (!copy) return;
    auto datagrams = art_datagrams(id, cover);
    try {
        std::thread([s = std::move(*copy), to, datagrams = std::move(datagrams)]() mutable {
            platform::set_thread_name("torvi-art");
            for (const auto& d : datagrams) {
                (void)s.send_to(d, to);
                std::this_thread::sleep_for(1ms);
            }
        }).detach();
    } catch (const std::system_error&) {
    }
}

protocol::Bytes build_media_status(std::uint8_t mode, std::string_view text) {
    protocol::Bytes b = protocol::header(protocol::PacketType::MediaStatus);
    protocol::put_u8(b, mode);
    protocol::write_short_str(b, text, status_text_cap);
    return b;
}

bool player_or_browser(std::string_view program) {
    // Names the programs run under on Linux as well as their Windows files.
    static constexpr std::string_view known[] = {
        "mpv", "vlc", "brave", "opera", "mpc-hc", "edge", "chrome", "spotify", "netflix", "firefox", "mpc-hc64",
        "potplayermini64", "applicationframehost",
        "firefox-esr", "firefox-bin", "chromium", "chromium-browser", "google-chrome", "google-chrome-stable",
        "brave-browser", "opera-stable", "vivaldi", "vivaldi-bin", "epiphany", "epiphany-browser", "falkon",
        "konqueror", "midori", "qutebrowser", "librewolf", "msedge", "microsoft-edge",
        "totem", "celluloid", "gnome-mpv", "smplayer", "kodi", "kodi.bin", "kodi-x11", "mplayer", "parole",
        "dragon", "dragonplayer", "haruna", "clapper", "xine", "gxine", "kaffeine", "mpc-qt", "qmplay2",
        "rhythmbox", "audacious", "clementine", "strawberry", "lollypop", "elisa", "gnome-music", "freetube",
        "stremio", "jellyfin-media-player", "plexmediaplayer", "showtime",
    };
    const auto l = lower(program);
    return std::find(std::begin(known), std::end(known), l) != std::end(known);
}

std::pair<std::uint8_t, std::string> fullscreen_mode(std::optional<std::uint32_t> pid, std::uint8_t playback,
                                                     const std::string& app,
                                                     const std::function<std::vector<std::uint32_t>()>& player_pids) {
    if (pid && *pid != 0 && *pid != platform::own_process_id()) {
        const auto file = platform::process_file_name(*pid);
        auto name = mixer::app_label_for_process(*pid);
        bool player = player_or_browser(name) || (file && player_or_browser(*file));
        if (!player && player_pids) {
            const auto pids = player_pids();
            player = std::find(pids.begin(), pids.end(), *pid) != pids.end();
        }
        if (!player) return {1, std::move(name)};
    }
    if (playback == 3) return {2, app};
    return {0, ""};
}

}  // namespace torvi::media
