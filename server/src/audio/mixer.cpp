#include "audio/mixer.hpp"

#include "audio/duckstate.hpp"
#include "audio/pipeline.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "base/worker.hpp"
#include "platform/locale.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"
#include "platform/sound.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace torvi::mixer {

namespace {

using platform::SoundHost;

constexpr std::size_t max_datagram = 1400;
constexpr std::size_t max_name = 40;

// The level a call lowered from and its output; empty when no duck is in
// force. The state folder's file holds the same while it is set.
std::mutex duck_mu;
std::optional<duckstate::Saved> duck_saved;
// The level is owed: its call (or an earlier run) ended while the server was
// away, and the server's return gives it back. A duck of a call in progress
// is not.
bool duck_owed = false;

struct Level {
    std::uint8_t volume = 100;
    bool muted = false;
};

// The program's own name for itself; its file's where it gives none or only
// repeats the file's.
std::string stream_label(const SoundHost::ProgramStream& s, std::uint32_t pid) {
    const auto name = utf8::trim(s.app_name);
    if (!name.empty() && !utf8::ascii_iequal(name, s.binary)) return utf8::sanitize(name);
    return s.binary.empty() ? app_label_for_process(pid) : app_label(s.binary);
}

// Program streams of the default output by mixer key, the first stream of a
// process giving its level.
std::map<std::uint32_t, Level> session_map(const std::vector<SoundHost::ProgramStream>& streams,
                                           std::map<std::uint32_t, std::string>* names) {
    std::map<std::uint32_t, Level> map;
    for (const auto& s : streams) {
        std::uint32_t key = 0;
        if (s.role == "event") {
            key = system_sounds_key;
        } else {
            if (!s.pid || s.own || *s.pid == 0 || *s.pid == system_sounds_key ||
                *s.pid == static_cast<std::uint32_t>(speakers_id))
                continue;
            key = *s.pid;
        }
        if (map.emplace(key, Level{level_percent(s.level), s.muted}).second && names && key != system_sounds_key)
            (*names)[key] = stream_label(s, key);
    }
    return map;
}

// "Name (1)", "Name (2)" … in key order where programs share a name; the
// number survives the list's cut of long names.
void number_shared_names(std::vector<MixerEntry>& entries) {
    std::map<std::string, int> count, seen;
    for (const auto& e : entries) ++count[e.name];
    for (auto& e : entries) {
        if (count[e.name] < 2) continue;
        const std::string suffix = " (" + std::to_string(++seen[e.name]) + ")";
        e.name = e.name.substr(0, utf8::prefix(e.name, max_name - suffix.size())) + suffix;
    }
}

// The streams that stand for one mixer key.
std::vector<std::uint32_t> streams_of(const std::vector<SoundHost::ProgramStream>& streams, std::uint32_t id) {
    std::vector<std::uint32_t> out;
    for (const auto& s : streams) {
        const bool event = s.role == "event";
        if (event ? id == system_sounds_key : (s.pid && !s.own && *s.pid == id)) out.push_back(s.index);
    }
    return out;
}

void send_list(SoundHost& host, platform::UdpSocket& socket, const platform::SockAddr& to) {
    const auto until = platform::sound_deadline();
    const auto sink = host.default_sink_name(until);
    if (!sink) return;
    const auto master = host.sink_level(*sink, until);
    if (!master) return;
    const float gain = std::max(pipeline::stream_gain.load(std::memory_order_relaxed), 0.0f);
    const auto stream_volume = static_cast<std::uint8_t>(std::min<int>(level_percent(std::sqrt(gain)), 100));
    const bool stream_muted = pipeline::stream_muted.load(std::memory_order_relaxed);
    const auto streams = host.program_streams(*sink, until);
    if (!streams) return;

    std::map<std::uint32_t, std::string> names;
    std::vector<MixerEntry> entries;
    for (const auto& [key, level] : session_map(*streams, &names)) {
        if (key == system_sounds_key)
            entries.push_back({"Sons do sistema", system_sounds_id, level.muted ? std::uint8_t{1} : std::uint8_t{0},
                               level.volume});
        else
            entries.push_back({names[key], static_cast<std::int32_t>(key), level.muted ? std::uint8_t{1} : std::uint8_t{0},
                               level.volume});
    }
    number_shared_names(entries);
    sort_entries(entries);
    entries.push_back({"Alto-falantes do PC", speakers_id, master->muted ? std::uint8_t{1} : std::uint8_t{0},
                       level_percent(master->level)});
    (void)socket.send_to(build_mixer_list(stream_volume, stream_muted, entries), to);
}

void set_session(SoundHost& host, const msg::SetSession& m) {
    if (m.id == 0) {
        if (m.volume) {
            const float v = static_cast<float>(std::min<std::uint8_t>(*m.volume, 100)) / 100.0f;
            pipeline::stream_gain.store(v * v, std::memory_order_relaxed);
        }
        if (m.mute != 2) pipeline::stream_muted.store(m.mute != 0, std::memory_order_relaxed);
        return;
    }
    const auto until = platform::sound_deadline();
    const auto sink = host.default_sink_name(until);
    if (!sink) return;
    const float level = m.volume ? static_cast<float>(std::min<std::uint8_t>(*m.volume, 100)) / 100.0f : 0.0f;
    if (m.id == static_cast<std::uint32_t>(speakers_id)) {
        if (m.volume) (void)host.set_sink_level(*sink, level, until);
        if (m.mute != 2) (void)host.set_sink_muted(*sink, m.mute != 0, until);
        return;
    }
    const auto streams = host.program_streams(*sink, until);
    if (!streams) return;
    for (const auto index : streams_of(*streams, m.id)) {
        if (m.volume) (void)host.set_program_level(index, level, until);
        if (m.mute != 2) (void)host.set_program_muted(index, m.mute == 1, until);
    }
}

void master_step(SoundHost& host, std::int8_t step) {
    const auto until = platform::sound_deadline();
    const auto sink = host.default_sink_name(until);
    if (!sink) return;
    const auto now = host.sink_level(*sink, until);
    if (!now) return;
    if (step == 0) {
        (void)host.set_sink_muted(*sink, !now->muted, until);
        return;
    }
    (void)host.set_sink_level(*sink, std::clamp(now->level + static_cast<float>(step) * 0.05f, 0.0f, 1.0f), until);
}

void duck(SoundHost& host) {
    std::lock_guard lk(duck_mu);
    // A level still owed stays lowered for this call, which now owns it.
    duck_owed = false;
    if (duck_saved) return;
    const auto until = platform::sound_deadline();
    const auto sink = host.default_sink_name(until);
    if (!sink) return;
    const auto now = host.sink_level(*sink, until);
    if (!now || now->level <= ducked_level) return;
    // On disk before the speakers go down: an end in between leaves a level
    // the next start finds untouched and leaves alone.
    const auto path = duckstate::default_path();
    duckstate::Saved saved{*sink, now->level};
    if (auto kept = duckstate::save(path, saved); !kept)
        log::append("[MIXER] o volume de antes da chamada não foi guardado: " + kept.error());
    if (host.set_sink_level(*sink, ducked_level, until))
        duck_saved = std::move(saved);
    else
        duckstate::remove(path);
}

// Gives the level back when the call's level is still there; a level the
// user moved during the call stays. False when the server could not say.
bool give_back(SoundHost& host, const duckstate::Saved& saved) {
    const auto until = platform::sound_deadline();
    const auto now = host.sink_level(saved.sink, until);
    // A server that answers without that output: nothing is left to give back.
    if (!now) return host.default_sink_name(until).has_value();
    if (std::fabs(now->level - ducked_level) >= duck_tolerance) return true;
    return host.set_sink_level(saved.sink, saved.level, until);
}

void restore_ducked_volume(SoundHost& host);

// A level an earlier run lowered and could not give back.
void resume_earlier_duck(SoundHost& host) {
    auto left = duckstate::load(duckstate::default_path());
    if (!left) return;
    log::append("[MIXER] volume de antes da chamada deixado pela última execução: " +
                std::to_string(level_percent(left->level)) + "% em " + utf8::sanitize(left->sink));
    {
        std::lock_guard lk(duck_mu);
        if (!duck_saved) {
            duck_saved = std::move(*left);
            duck_owed = true;
        }
    }
    restore_ducked_volume(host);
}

void give_back_owed(SoundHost& host) {
    {
        std::lock_guard lk(duck_mu);
        if (!duck_owed) return;
    }
    restore_ducked_volume(host);
}

// `bell` rings with each command and each return of the sound server.
void mixer_thread(platform::UdpSocket& socket, chan::Receiver<MixerCommand>& rx, SoundHost& host, chan::Bell& bell) {
    auto appearances = host.facts().appearances;
    resume_earlier_duck(host);
    for (;;) {
        const auto rung = bell.count();
        if (const auto now = host.facts().appearances; now != appearances) {
            appearances = now;
            give_back_owed(host);
        }
        auto m = rx.try_recv();
        if (!m) {
            if (m.error() == chan::RecvError::Disconnected) return;
            bell.wait_past(rung);
            continue;
        }
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, msg::SendList>)
                    send_list(host, socket, c.to);
                else if constexpr (std::is_same_v<T, msg::SetSession>)
                    set_session(host, c);
                else if constexpr (std::is_same_v<T, msg::MasterStep>)
                    master_step(host, c.step);
                else if (c.lower)
                    duck(host);
                else
                    restore_ducked_volume(host);
            },
            *m);
    }
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool spawn_mixer_thread(platform::UdpSocket socket, chan::Receiver<MixerCommand> rx,
                        std::shared_ptr<platform::SoundHost> host) {
    try {
        std::thread([socket = std::move(socket), rx = std::move(rx), host = std::move(host)]() mutable {
            const std::string name(mixer_thread_name);
            platform::set_thread_name(name);
            if (!host) host = platform::sound_host();
            // The sound server's return wakes the worker, to give back an owed level.
            const auto bell = std::make_shared<chan::Bell>();
            rx.ring_on(bell);
            host->on_appeared([w = std::weak_ptr<chan::Bell>(bell)] {
                if (auto b = w.lock()) b->ring();
            });
            worker::guarded(name, [&] { mixer_thread(socket, rx, *host, *bell); });
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void restore_ducked_volume() { restore_ducked_volume(*platform::sound_host()); }

namespace {

void restore_ducked_volume(SoundHost& host) {
    std::optional<duckstate::Saved> saved;
    {
        std::lock_guard lk(duck_mu);
        saved.swap(duck_saved);
    }
    if (!saved) return;
    const bool settled = give_back(host, *saved);
    std::lock_guard lk(duck_mu);
    // A newer duck's file stays; so does this one while the server is away.
    if (duck_saved) return;
    duck_owed = !settled;
    if (settled) {
        duckstate::remove(duckstate::default_path());
    } else {
        log::append("[MIXER] o servidor de som não respondeu: o volume de antes da chamada fica para ser devolvido quando ele voltar");
        duck_saved = std::move(saved);
    }
}

}  // namespace

std::uint8_t level_percent(float level) {
    const double v = std::round(static_cast<double>(level) * 100.0);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

std::string app_label(std::string_view file) {
    if (const auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    if (file.ends_with(".exe") || file.ends_with(".EXE")) file.remove_suffix(4);
    std::string lower(file);
    std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
    static constexpr std::pair<std::string_view, std::string_view> known[] = {
        {"steam", "Steam"},     {"steamwebhelper", "Steam"}, {"chrome", "Chrome"},   {"msedge", "Edge"},
        {"firefox", "Firefox"}, {"spotify", "Spotify"},      {"discord", "Discord"},
    };
    for (const auto& [k, v] : known)
        if (lower == k) return std::string(v);
    return platform::upper_first(file);
}

std::string app_label_for_process(std::uint32_t pid) {
    const auto name = platform::process_file_name(pid);
    return name ? app_label(*name) : "PID " + std::to_string(pid);
}

void sort_entries(std::vector<MixerEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const MixerEntry& a, const MixerEntry& b) {
        const bool sa = a.id == system_sounds_id, sb = b.id == system_sounds_id;
        if (sa != sb) return sb;
        // std::string compares as unsigned bytes.
        return a.name < b.name;
    });
}

protocol::Bytes build_mixer_list(std::uint8_t stream_volume, bool stream_muted, const std::vector<MixerEntry>& entries) {
    protocol::Bytes b = protocol::header(protocol::PacketType::MixerList);
    protocol::put_u8(b, std::min<std::uint8_t>(stream_volume, 100));
    protocol::put_u8(b, stream_muted ? 1 : 0);
    const std::size_t count_at = b.size();
    protocol::put_u8(b, 0);
    std::size_t written = 0;
    for (const auto& e : entries) {
        std::size_t len = std::min(e.name.size(), max_name);
        while (len > 0 && len < e.name.size() && (static_cast<unsigned char>(e.name[len]) & 0xC0) == 0x80) --len;
        if (b.size() + 7 + len > max_datagram || written >= 255) break;
        protocol::put_u32(b, static_cast<std::uint32_t>(e.id));
        protocol::put_u8(b, std::min<std::uint8_t>(e.volume, 100));
        protocol::put_u8(b, e.mute ? 1 : 0);
        protocol::put_u8(b, static_cast<std::uint8_t>(len));
        b.insert(b.end(), e.name.begin(), e.name.begin() + static_cast<long>(len));
        ++written;
    }
    b[count_at] = static_cast<std::uint8_t>(written);
    return b;
}

}  // namespace torvi::mixer
