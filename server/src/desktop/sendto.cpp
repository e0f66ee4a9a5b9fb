#include "desktop/sendto.hpp"

#include "base/i18n.hpp"
#include "platform/autostart.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"

#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace torvi::sendto {

namespace fs = std::filesystem;

namespace {

// The menu shows a script by its file name: the same in every language, as
// the window's hint names it.
constexpr std::string_view script_name = "Torvi (celular)";
constexpr std::string_view action_name = "torvi-send";
constexpr std::string_view icon_name = "torvi-server";

// For the shell and for GLib's parser, which Nemo's Exec goes through.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A key file's string escapes.
std::string key_value(const std::string& s) {
    std::string out;
    for (const char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// The Exec value by the Desktop Entry rules, for Dolphin and the
// file-manager actions.
std::string desktop_exec(const fs::path& exe) {
    // GLib looks for the program before it undoes "%%", so a path with a "%"
    // is started through env, which it does find.
    std::vector<std::string> argv{exe.native(), "--send"};
    if (exe.native().find('%') != std::string::npos) argv.insert(argv.begin(), "/usr/bin/env");
    return platform::desktop_exec_value(argv) + " %F";
}

std::vector<fs::path> entry_paths() {
    std::vector<fs::path> out;
    for (const auto& e : entries("/", "")) out.push_back(e.path);
    out.push_back(fs::path("applications") / old_entry_file_name);
    return out;
}

bool write_file(const fs::path& path, const std::string& text, bool executable) {
    if (!platform::create_folders(path.parent_path())) return false;
    fs::path tmp = path;
    tmp += ".tmp";
    const auto written = platform::write_file_atomic(
        path, tmp, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, executable ? 0755 : 0666);
    if (!written) return false;
    std::error_code ec;
    // The file managers run the script only with these bits, whatever the umask.
    if (executable)
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::replace | fs::perm_options::nofollow, ec);
    return !ec;
}

// The cache's lists without the old entry; a type it alone opened goes.
std::string cache_without_old_entry(const std::string& text) {
    const std::string old = std::string(old_entry_file_name) + ";";
    std::istringstream in(text);
    std::string out, line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos && !line.starts_with('[')) {
            std::string value = line.substr(eq + 1);
            for (auto at = value.find(old); at != std::string::npos; at = value.find(old, at)) {
                if (at == 0 || value[at - 1] == ';') value.erase(at, old.size());
                else at += old.size();
            }
            if (value.empty()) continue;
            line = line.substr(0, eq + 1) + value;
        }
        out += line + "\n";
    }
    return out;
}

// The cache is only read where it is a plain file of its own.
std::optional<std::string> read_cache(const fs::path& cache) {
    if (platform::file_kind(cache) != platform::FileKind::Regular) return std::nullopt;
    std::ifstream in(cache, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) return std::nullopt;
    return text.str();
}

bool names_old_entry(const fs::path& applications) {
    const auto text = read_cache(applications / "mimeinfo.cache");
    return text && cache_without_old_entry(*text) != *text;
}

}  // namespace

void forget_old_entry(const fs::path& applications) {
    if (!names_old_entry(applications)) return;
    const auto updated = platform::run_and_wait("update-desktop-database", {applications.native()});
    if (updated && *updated == 0) return;
    const fs::path cache = applications / "mimeinfo.cache";
    const auto before = read_cache(cache);
    if (!before) return;
    const std::string after = cache_without_old_entry(*before);
    if (after == *before) return;
    fs::path tmp = cache;
    tmp += ".tmp";
    (void)platform::write_file_atomic(cache, tmp, {reinterpret_cast<const std::uint8_t*>(after.data()), after.size()},
                                      0644);
}

std::vector<Entry> entries(const fs::path& exe, std::string_view name) {
    const std::string label(name);
    const std::string exec = desktop_exec(exe);
    std::vector<Entry> out;
    out.push_back({fs::path("nautilus/scripts") / script_name,
                   "#!/bin/sh\n# " + label + "\nexec " + shell_quote(exe.native()) + " --send \"$@\"\n", true});
    out.push_back({fs::path("nemo/actions") / (std::string(action_name) + ".nemo_action"),
                   "[Nemo Action]\nName=" + label + "\nComment=" + label + "\nIcon-Name=" + std::string(icon_name) +
                       "\nExec=" + key_value(shell_quote(exe.native())) + " --send %F\nSelection=notnone\nExtensions=any;\n",
                   false});
    // Dolphin reads an entry of the user's own folder only when it may be run.
    out.push_back({fs::path("kio/servicemenus") / (std::string(action_name) + ".desktop"),
                   "[Desktop Entry]\nType=Service\nMimeType=all/all;\nActions=send;\n"
                   "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n\n[Desktop Action send]\nName=" +
                       label + "\nIcon=" + std::string(icon_name) + "\nExec=" + exec + "\n",
                   true});
    out.push_back({fs::path("file-manager/actions") / (std::string(action_name) + ".desktop"),
                   "[Desktop Entry]\nType=Action\nName=" + label + "\nTooltip=" + label + "\nIcon=" +
                       std::string(icon_name) + "\nProfiles=send;\n\n[X-Action-Profile send]\nMimeTypes=all/all;\nExec=" +
                       exec + "\n",
                   false});
    // Thunar's "Send To" takes any application entry of its folder; outside
    // `applications`, no MIME cache ever reads it.
    out.push_back({fs::path("Thunar/sendto") / (std::string(action_name) + ".desktop"),
                   "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + label + "\nIcon=" + std::string(icon_name) +
                       "\nExec=" + exec + "\n",
                   false});
    return out;
}

std::optional<fs::path> data_folder() {
    const auto apps = platform::known_folder(platform::KnownFolder::Applications);
    if (!apps) return std::nullopt;
    return apps->parent_path();
}

void write_entries() {
    const auto data = data_folder();
    const auto exe = platform::exe_path();
    if (!data || !exe) return;
    for (const auto& e : entries(*exe, i18n::tr("Enviar ao celular pelo Torvi")))
        (void)write_file(*data / e.path, e.text, e.executable);
    std::error_code ec;
    fs::remove(*data / "applications" / old_entry_file_name, ec);
    // A cache built while the entry was there names it as the default of its
    // types, whichever version removed the file.
    try {
        std::thread([apps = *data / "applications"] { forget_old_entry(apps); }).detach();
    } catch (const std::system_error&) {
    }
}

void remove_entries() {
    const auto data = data_folder();
    if (!data) return;
    for (auto p : entry_paths()) {
        std::error_code ec;
        fs::remove(*data / p, ec);
        p += ".tmp";  // of a write that did not end
        fs::remove(*data / p, ec);
    }
    forget_old_entry(*data / "applications");
}

}  // namespace torvi::sendto
