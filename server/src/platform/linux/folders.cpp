#include "platform/folders.hpp"

#include "platform/linux/user_dirs.hpp"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace torvi::platform {
namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::optional<fs::path> home() {
    if (auto h = env("HOME")) return fs::path(*h);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
    return std::nullopt;
}

// XDG base folders must be absolute; a relative value is ignored.
std::optional<fs::path> xdg_base(const char* var, const char* fallback_under_home) {
    if (auto v = env(var); v && fs::path(*v).is_absolute()) return fs::path(*v);
    if (auto h = home()) return *h / fallback_under_home;
    return std::nullopt;
}

// One entry of user-dirs.dirs: XDG_DOWNLOAD_DIR="$HOME/Downloads".
std::optional<fs::path> user_dirs_entry(const char* key) {
    auto h = home();
    if (!h) return std::nullopt;
    const auto v = user_dirs::value(key);
    if (!v) return std::nullopt;
    if (v->rfind("$HOME", 0) == 0) return *h / fs::path(v->substr(5)).relative_path();
    if (fs::path(*v).is_absolute()) return fs::path(*v);
    return std::nullopt;
}

std::optional<fs::path> user_dir(const char* key, const char* fallback) {
    if (auto v = env(key); v && fs::path(*v).is_absolute()) return fs::path(*v);
    if (auto v = user_dirs_entry(key)) return v;
    if (auto h = home()) return *h / fallback;
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> known_folder(KnownFolder which) {
    switch (which) {
    case KnownFolder::RoamingAppData: return xdg_base("XDG_CONFIG_HOME", ".config");
    case KnownFolder::LocalAppData: return xdg_base("XDG_STATE_HOME", ".local/state");
    case KnownFolder::Downloads: return user_dir("XDG_DOWNLOAD_DIR", "Downloads");
    case KnownFolder::Pictures: return user_dir("XDG_PICTURES_DIR", "Pictures");
    case KnownFolder::Videos: return user_dir("XDG_VIDEOS_DIR", "Videos");
    case KnownFolder::Desktop: return user_dir("XDG_DESKTOP_DIR", "Desktop");
    case KnownFolder::Cache: return xdg_base("XDG_CACHE_HOME", ".cache");
    case KnownFolder::Applications: {
        auto data = xdg_base("XDG_DATA_HOME", ".local/share");
        if (!data) return std::nullopt;
        return *data / "applications";
    }
    case KnownFolder::Startup: {
        auto cfg = xdg_base("XDG_CONFIG_HOME", ".config");
        if (!cfg) return std::nullopt;
        return *cfg / "autostart";
    }
    }
    return std::nullopt;
}

std::optional<fs::path> temp_folder_name() {
    auto cache = xdg_base("XDG_CACHE_HOME", ".cache");
    if (!cache) return std::nullopt;
    return *cache / "Torvi" / "tmp";
}

bool known_folder_present(KnownFolder which) {
    const auto dir = known_folder(which);
    if (!dir) return false;
    if (const auto kept = user_dirs::present(*dir)) return *kept;
    std::error_code ec;
    return fs::is_directory(*dir, ec);
}

std::optional<fs::path> temp_folder() {
    const auto name = temp_folder_name();
    if (!name) return std::nullopt;
    const fs::path& dir = *name;
    if (!create_folders(dir, 0700)) return std::nullopt;
    // An existing folder made by someone else, or open to others, is not ours to use.
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return std::nullopt;
    if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0) return std::nullopt;
    return dir;
}

std::optional<fs::path> runtime_folder() {
    if (auto v = env("XDG_RUNTIME_DIR"); v && fs::path(*v).is_absolute()) return fs::path(*v);
    auto local = known_folder(KnownFolder::LocalAppData);
    if (!local) return std::nullopt;
    fs::path dir = *local / "Torvi";
    if (!create_folders(dir, 0700)) return std::nullopt;
    return dir;
}

bool create_folders(const fs::path& dir, mode_t mode) {
    if (dir.empty()) return false;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir && !fs::is_directory(parent, ec)) {
        if (!create_folders(parent, mode)) return false;
    }
    if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return false;
    return fs::is_directory(dir, ec);
}

}  // namespace torvi::platform
