// Media players over MPRIS on the session bus.
#include "platform/media_sessions.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include "platform/process.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace torvi::platform {

namespace {

using namespace std::chrono_literals;
using Props = std::map<std::string, sdbus::Variant>;

const std::string player_name_prefix = "org.mpris.MediaPlayer2.";
const std::string player_path = "/org/mpris/MediaPlayer2";
const std::string player_iface = "org.mpris.MediaPlayer2.Player";
const std::string properties_iface = "org.freedesktop.DBus.Properties";
constexpr auto call_timeout = 2s;

// playerctld owns a name of its own that mirrors whichever player was used
// last: the same session again, under a name that is no program's.
bool is_player(const std::string& name) {
    return name.starts_with(player_name_prefix) && name != player_name_prefix + "playerctld";
}

template <class T>
std::optional<T> get(const Props& p, const std::string& key) {
    const auto it = p.find(key);
    if (it == p.end()) return std::nullopt;
    try {
        if (it->second.containsValueOfType<T>()) return it->second.get<T>();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Players disagree on the integer type of times.
std::optional<std::int64_t> get_time(const Props& p, const std::string& key) {
    if (auto v = get<std::int64_t>(p, key)) return v;
    if (auto v = get<std::uint64_t>(p, key)) return static_cast<std::int64_t>(std::min<std::uint64_t>(*v, INT64_MAX));
    if (auto v = get<std::int32_t>(p, key)) return *v;
    if (auto v = get<std::uint32_t>(p, key)) return *v;
    if (auto v = get<double>(p, key)) return static_cast<std::int64_t>(*v);
    return std::nullopt;
}

class Mpris final : public MediaSessions {
public:
    // The players are followed by their signals on a connection of their own,
    // whose thread sleeps until one comes; calls go over `bus`.
    Mpris(std::unique_ptr<sdbus::IConnection> bus, std::unique_ptr<sdbus::IConnection> watch)
        : bus_(std::move(bus)), watch_(std::move(watch)) {
        names_match_ = watch_->addMatch(
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
            "member='NameOwnerChanged',arg0namespace='org.mpris.MediaPlayer2'",
            [this](sdbus::Message& m) { owner_changed(m); });
        props_match_ = watch_->addMatch(
            "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
            "path='/org/mpris/MediaPlayer2',arg0='org.mpris.MediaPlayer2.Player'",
            [this](sdbus::Message& m) { properties_changed(m); });
        // Position is never signalled but where it jumps.
        seek_match_ = watch_->addMatch(
            "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked',path='/org/mpris/MediaPlayer2'",
            [this](sdbus::Message& m) { sender_changed(m.getSender(), std::nullopt); });
        // Listed after the matches are in place, so no player slips between.
        std::vector<std::string> names;
        auto proxy = sdbus::createProxy(*watch_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        proxy->callMethod("ListNames")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(call_timeout)
            .storeResultsTo(names);
        for (auto& n : names) {
            if (!is_player(n)) continue;
            std::string owner;
            try {
                proxy->callMethod("GetNameOwner")
                    .onInterface("org.freedesktop.DBus")
                    .withTimeout(call_timeout)
                    .withArguments(n)
                    .storeResultsTo(owner);
            } catch (const sdbus::Error&) {
                continue;  // gone since
            }
            names_.emplace(std::move(n), std::move(owner));
        }
        watcher_ = std::thread([this] {
            set_thread_name(mpris_thread_name);
            // Whatever ends the watch, the caller is told and connects afresh.
            const auto ended = [this] {
                connected_ = false;
                std::lock_guard lk(mu_);
                if (wake_) wake_();
            };
            run_guarded(
                mpris_thread_name,
                [&] {
                    try {
                        watch_->enterEventLoop();
                    } catch (const sdbus::Error&) {
                        // The bus itself is gone.
                    } catch (...) {
                        ended();
                        throw;
                    }
                    ended();
                },
                false);
        });
    }

    ~Mpris() override {
        watch_->leaveEventLoop();
        if (watcher_.joinable()) watcher_.join();
    }

    void follow(std::function<void()> wake) override {
        std::lock_guard lk(mu_);
        wake_ = std::move(wake);
        if (!changes_.empty() && wake_) wake_();
    }

    std::vector<MediaChange> changes() override {
        std::lock_guard lk(mu_);
        return std::exchange(changes_, {});
    }

    bool connected() const override { return connected_; }

    std::vector<std::string> players() override {
        if (!connected_) return {};
        std::lock_guard lk(mu_);
        std::vector<std::string> out;
        for (const auto& [name, owner] : names_) out.push_back(name);
        return out;
    }

    // Each owner is asked once, when it is first seen.
    std::vector<std::uint32_t> player_pids() override {
        std::map<std::string, std::string> names;
        if (connected_) {
            std::lock_guard lk(mu_);
            names = names_;
        }
        std::map<std::string, std::uint32_t> pids;
        std::vector<std::uint32_t> out;
        for (const auto& [name, owner] : names) {
            std::uint32_t pid = 0;
            if (const auto it = pids_.find(owner); it != pids_.end()) {
                pid = it->second;
            } else {
                try {
                    auto proxy = sdbus::createProxy(*bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
                    proxy->callMethod("GetConnectionUnixProcessID")
                        .onInterface("org.freedesktop.DBus")
                        .withTimeout(call_timeout)
                        .withArguments(owner)
                        .storeResultsTo(pid);
                } catch (const sdbus::Error&) {
                }
            }
            pids.emplace(owner, pid);
            if (pid != 0) out.push_back(pid);
        }
        pids_ = std::move(pids);
        return out;
    }

    std::optional<MediaPlayer> player(const std::string& id) override {
        Props p;
        try {
            auto proxy = sdbus::createProxy(*bus_, id, player_path);
            proxy->callMethod("GetAll")
                .onInterface(properties_iface)
                .withTimeout(call_timeout)
                .withArguments(player_iface)
                .storeResultsTo(p);
        } catch (const sdbus::Error&) {
            return std::nullopt;
        }
        MediaPlayer m;
        m.id = id;
        m.status = get<std::string>(p, "PlaybackStatus").value_or("Stopped");
        const bool control = get<bool>(p, "CanControl").value_or(true);
        m.can_play = control && get<bool>(p, "CanPlay").value_or(false);
        m.can_pause = control && get<bool>(p, "CanPause").value_or(false);
        m.can_next = control && get<bool>(p, "CanGoNext").value_or(false);
        m.can_previous = control && get<bool>(p, "CanGoPrevious").value_or(false);
        m.can_seek = control && get<bool>(p, "CanSeek").value_or(false);
        if (control) {
            m.shuffle = get<bool>(p, "Shuffle");
            m.loop = get<std::string>(p, "LoopStatus");
        }
        m.position_us = get_time(p, "Position").value_or(0);
        if (const auto md = get<Props>(p, "Metadata")) {
            m.length_us = get_time(*md, "mpris:length").value_or(0);
            m.title = get<std::string>(*md, "xesam:title").value_or("");
            m.album = get<std::string>(*md, "xesam:album").value_or("");
            m.art_url = get<std::string>(*md, "mpris:artUrl").value_or("");
            if (const auto artists = get<std::vector<std::string>>(*md, "xesam:artist")) {
                for (const auto& a : *artists) m.artist += (m.artist.empty() ? "" : ", ") + a;
            } else {
                m.artist = get<std::string>(*md, "xesam:artist").value_or("");
            }
            if (const auto t = get<sdbus::ObjectPath>(*md, "mpris:trackid"))
                m.track_id = *t;
            else
                m.track_id = get<std::string>(*md, "mpris:trackid").value_or("");
        }
        return m;
    }

    bool call(const std::string& id, MediaCall c) override {
        static const char* const names[] = {"Play", "Pause", "PlayPause", "Next", "Previous"};
        return method(id, player_iface, names[static_cast<int>(c)]);
    }

    bool set_position(const std::string& id, const std::string& track_id, std::int64_t from_us,
                      std::int64_t to_us) override {
        // The track id is an object path; a player that names it otherwise
        // gets the relative form.
        if (!track_id.empty() && sdbus_object_path(track_id))
            return method(id, player_iface, "SetPosition", sdbus::ObjectPath(track_id), to_us);
        return method(id, player_iface, "Seek", to_us - from_us);
    }

    bool set_shuffle(const std::string& id, bool on) override {
        return method(id, properties_iface, "Set", player_iface, std::string("Shuffle"), sdbus::Variant(on));
    }

    bool set_loop(const std::string& id, const std::string& mode) override {
        return method(id, properties_iface, "Set", player_iface, std::string("LoopStatus"), sdbus::Variant(mode));
    }

private:
    void owner_changed(sdbus::Message& m) {
        std::string name, old_owner, new_owner;
        try {
            m >> name >> old_owner >> new_owner;
        } catch (const sdbus::Error&) {
            return;
        }
        if (!is_player(name)) return;
        std::lock_guard lk(mu_);
        if (new_owner.empty()) {
            if (names_.erase(name) == 0) return;
            push(MediaChange{MediaChange::Kind::Gone, name, std::nullopt});
            return;
        }
        // A new owner is a new player, though the name is the same.
        if (!old_owner.empty()) push(MediaChange{MediaChange::Kind::Gone, name, std::nullopt});
        names_[name] = new_owner;
        push(MediaChange{MediaChange::Kind::Appeared, name, std::nullopt});
    }

    void properties_changed(sdbus::Message& m) {
        std::string iface;
        Props changed;
        try {
            m >> iface >> changed;
        } catch (const sdbus::Error&) {
            return;
        }
        if (iface != player_iface) return;
        const auto status = get<std::string>(changed, "PlaybackStatus");
        // Position is never signalled; a change of nothing but it is none.
        if (!status && changed.size() == 1 && changed.contains("Position")) return;
        sender_changed(m.getSender(), status);
    }

    void sender_changed(const std::string& sender, const std::optional<std::string>& status) {
        std::lock_guard lk(mu_);
        for (const auto& [name, owner] : names_)
            if (owner == sender) push(MediaChange{MediaChange::Kind::Changed, name, status});
    }

    // Under mu_.
    void push(MediaChange c) {
        changes_.push_back(std::move(c));
        // A player flooding signals is not kept in memory: the oldest go.
        if (changes_.size() > max_changes) changes_.erase(changes_.begin());
        if (wake_) wake_();
    }

    static bool sdbus_object_path(const std::string& s) {
        if (s.empty() || s[0] != '/') return false;
        if (s.size() > 1 && s.back() == '/') return false;
        char prev = 0;
        for (const char c : s) {
            const bool ok = c == '/' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!ok || (c == '/' && prev == '/')) return false;
            prev = c;
        }
        return true;
    }

    template <class... A>
    bool method(const std::string& id, const std::string& iface, const std::string& name, const A&... args) {
        try {
            auto proxy = sdbus::createProxy(*bus_, id, player_path);
            if constexpr (sizeof...(A) == 0)
                proxy->callMethod(name).onInterface(iface).withTimeout(call_timeout);
            else
                proxy->callMethod(name).onInterface(iface).withTimeout(call_timeout).withArguments(args...);
            return true;
        } catch (const sdbus::Error&) {
            return false;
        }
    }

    static constexpr std::size_t max_changes = 256;

    std::unique_ptr<sdbus::IConnection> bus_;
    std::unique_ptr<sdbus::IConnection> watch_;
    sdbus::Slot names_match_, props_match_, seek_match_;
    std::mutex mu_;
    std::map<std::string, std::string> names_;  // player name -> its owner's unique name
    std::vector<MediaChange> changes_;
    std::function<void()> wake_;
    std::map<std::string, std::uint32_t> pids_;  // by owner; the caller's thread only
    std::atomic<bool> connected_ = true;
    std::thread watcher_;
};

}  // namespace

std::unique_ptr<MediaSessions> connect_media_sessions() {
    try {
        return std::make_unique<Mpris>(sdbus::createSessionBusConnection(), sdbus::createSessionBusConnection());
    } catch (const sdbus::Error&) {
        return nullptr;
    }
}

}  // namespace torvi::platform
