// The media players of the user's session and their remote controls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torvi::platform {

struct MediaPlayer {
    std::string id;      // the player's stable name in the session
    std::string status;  // "Playing", "Paused" or "Stopped"
    bool can_play = false;
    bool can_pause = false;
    bool can_next = false;
    bool can_previous = false;
    bool can_seek = false;
    std::optional<bool> shuffle;      // absent: the player has none
    std::optional<std::string> loop;  // "None", "Track" or "Playlist"; absent: none
    std::int64_t position_us = 0;
    std::int64_t length_us = 0;  // 0 when unknown
    std::string title;
    std::string artist;  // several joined by ", "
    std::string album;
    std::string art_url;
    std::string track_id;
};

enum class MediaCall : std::uint8_t { Play, Pause, PlayPause, Next, Previous };

// What a player's signal told: it appeared, went, or changed (with its new
// playback state when that changed).
struct MediaChange {
    enum class Kind : std::uint8_t { Appeared, Gone, Changed };
    Kind kind = Kind::Changed;
    std::string id;
    std::optional<std::string> status;
};

// Every call waits at most a bounded time for its player, so one that never
// answers holds up its caller only that long.
class MediaSessions {
public:
    virtual ~MediaSessions() = default;

    // False once the session's bus connection is gone.
    virtual bool connected() const = 0;
    // In a stable order.
    virtual std::vector<std::string> players() = 0;
    virtual std::optional<MediaPlayer> player(const std::string& id) = 0;
    virtual bool call(const std::string& id, MediaCall c) = 0;
    // An absolute position in the given track; when the track has no id, a
    // relative seek from `from_us`.
    virtual bool set_position(const std::string& id, const std::string& track_id, std::int64_t from_us,
                              std::int64_t to_us) = 0;
    virtual bool set_shuffle(const std::string& id, bool on) = 0;
    virtual bool set_loop(const std::string& id, const std::string& mode) = 0;
    // The processes that own the players.
    virtual std::vector<std::uint32_t> player_pids() { return {}; }
    // `wake` runs on a thread of the sessions' own whenever changes() has
    // something new, and never otherwise.
    virtual void follow(std::function<void()> wake) { (void)wake; }
    // What the players' signals told since the last call, oldest first.
    virtual std::vector<MediaChange> changes() { return {}; }
};

// The thread that follows the players' signals; a connection that failed on
// it reports itself gone, and the caller connects afresh.
inline constexpr const char* mpris_thread_name = "torvi-mpris";
// None without a session bus.
std::unique_ptr<MediaSessions> connect_media_sessions();

}  // namespace torvi::platform
