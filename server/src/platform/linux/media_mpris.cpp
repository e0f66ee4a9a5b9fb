// Media players over MPRIS on the session bus.
#include "platform/media_sessions.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace torvi::platform {

namespace {

using namespace std::chrono_literals;
using Props = std::map<std::string, sdbus::Variant>;

const std::string player_name_prefix = "org.mpris.MediaPlayer2.";
const std::string player_path = "/org/mpris/MediaPlayer2";
const std::string player_iface = "org.mpris.MediaPlayer2.Player";
const std::string properties_iface = "org.freedesktop.DBus.Properties";
constexpr auto call_timeout = 2s;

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
    // The players are followed through the bus's name changes, so a poll
    // costs no round trip to the bus when nothing plays.
    explicit Mpris(std::unique_ptr<sdbus::IConnection> bus) : bus_(std::move(bus)) {
        names_match_ = bus_->addMatch(
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
            "member='NameOwnerChanged',arg0namespace='org.mpris.MediaPlayer2'",
            [this](sdbus::Message& m) {
                std::string name, old_owner, new_owner;
                try {
                    m >> name >> old_owner >> new_owner;
                } catch (const sdbus::Error&) {
                    return;
                }
                if (!name.starts_with(player_name_prefix)) return;
                pids_.erase(name);
                if (new_owner.empty()) names_.erase(name);
                else names_.insert(name);
            });
        // Listed after the match is in place, so no player slips between.
        std::vector<std::string> names;
        auto proxy = sdbus::createProxy(*bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        proxy->callMethod("ListNames")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(call_timeout)
            .storeResultsTo(names);
        for (auto& n : names)
            if (n.starts_with(player_name_prefix)) names_.insert(std::move(n));
    }

    bool connected() const override { return connected_; }

    std::vector<std::string> players() override {
        try {
            while (bus_->processPendingRequest()) {
            }
        } catch (const sdbus::Error&) {
            // The bus itself is gone.
            connected_ = false;
            return {};
        }
        return {names_.begin(), names_.end()};
    }

    // Each owner is asked once, when its name is first seen.
    std::vector<std::uint32_t> player_pids() override {
        std::vector<std::uint32_t> out;
        for (const auto& name : players()) {
            auto it = pids_.find(name);
            if (it == pids_.end()) {
                std::uint32_t pid = 0;
                try {
                    auto proxy = sdbus::createProxy(*bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
                    proxy->callMethod("GetConnectionUnixProcessID")
                        .onInterface("org.freedesktop.DBus")
                        .withTimeout(call_timeout)
                        .withArguments(name)
                        .storeResultsTo(pid);
                } catch (const sdbus::Error&) {
                }
                it = pids_.emplace(name, pid).first;
            }
            if (it->second != 0) out.push_back(it->second);
        }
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

    std::unique_ptr<sdbus::IConnection> bus_;
    sdbus::Slot names_match_;
    std::set<std::string> names_;
    std::map<std::string, std::uint32_t> pids_;
    bool connected_ = true;
};

}  // namespace

std::unique_ptr<MediaSessions> connect_media_sessions() {
    try {
        return std::make_unique<Mpris>(sdbus::createSessionBusConnection());
    } catch (const sdbus::Error&) {
        return nullptr;
    }
}

}  // namespace torvi::platform
