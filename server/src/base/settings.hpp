// The user's choices that survive a restart: settings.txt, read once, then
// served from one cache behind one mutex.
#pragma once

#include "base/chan.hpp"
#include "base/window_commands.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace torvi::settings {

struct Settings {
    std::string lang;                                // "pt", "en", "es", "fr"; empty follows the system
    std::optional<std::filesystem::path> recv_dir;   // unset: the default received-files folder
    std::string remote_desktop_token;                // the desktop's remembered input consent; empty: none
    // The window's kept switches (base/window_commands.hpp), then the others.
#define TORVI_SETTINGS_SWITCH(N, key, start) bool key = start;
    TORVI_WINDOW_SWITCHES(TORVI_SETTINGS_SWITCH)
#undef TORVI_SETTINGS_SWITCH
    bool pc_lowlat = false;

    bool operator==(const Settings&) const = default;
};

// A copy of the cached settings; the first call of the process reads the file.
Settings load();

// A settings file the first read could not read or decode, or one with no key
// of ours, kept aside.
struct KeptAside {
    std::string why;      // the system's or the reader's reason
    std::string kept_as;  // the name it was kept under; empty when it could not be moved
};
// What the first read kept aside; none when the file was fine or missing.
std::optional<KeptAside> kept_aside();

// $XDG_CONFIG_HOME/Torvi/settings.txt; none when the folder is unknown.
std::optional<std::filesystem::path> path();

// The 18-line file text, in its fixed key order.
std::string to_text(const Settings& s);

// Reads file bytes by the reading rules: defaults for invalid UTF-8, line by
// line otherwise.
Settings parse(std::string_view bytes);

// Replaces the whole record as one update. The file is written on the writer
// thread (filewriter) through settings.tmp and a rename; a failure is logged
// and kept for take_save_failure, and the next change writes again. Other modules change
// settings through update(), never by saving a record of their own, so that
// no change overwrites another.
void save(const Settings& s);

// The one update-and-save path: `change` runs on the cached record under the
// settings mutex; the file is written later, never on the caller's thread.
// Must not call back into this module.
void update(const std::function<void(Settings&)>& change);

// The reason of the first save that failed since the last one that worked,
// once: the next call gives none until a save fails again after a success.
std::optional<std::string> take_save_failure();
// Rings `bell` when a save fails after one that worked (or after the start).
void ring_on_save_failure(std::shared_ptr<chan::Bell> bell);

// set_<key> for each kept switch.
#define TORVI_SETTINGS_SETTER(N, key, start) void set_##key(bool v);
TORVI_WINDOW_SWITCHES(TORVI_SETTINGS_SETTER)
#undef TORVI_SETTINGS_SETTER
void reset_recv_dir();
void set_remote_desktop_token(const std::string& token);

namespace detail {
// Tests only: let the writer write, then forget the cache so that the next
// load reads the file again.
void reset_cache();
// Tests only: runs on the loading thread after each load() has taken its
// copy, before the copy is returned; empty: nothing runs.
void set_after_load(std::function<void()> hook);
}  // namespace detail

}  // namespace torvi::settings
