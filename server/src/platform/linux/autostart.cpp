#include "platform/autostart.hpp"

#include "platform/files.hpp"
#include "platform/folders.hpp"

#include <unistd.h>

namespace torvi::platform {
namespace {

constexpr const char* entry_name = "torvi-server.desktop";

bool plain_arg(const std::string& a) {
    if (a.empty()) return false;
    for (const unsigned char c : a) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.' || c == '/' || c == '=' || c == ',' || c == ':' || c == '+';
        if (!ok) return false;
    }
    return true;
}

// The Exec key's own rules: quote an argument with reserved characters, and
// inside the quotes escape ", `, $ and \ with a backslash.
std::string exec_arg(const std::string& a) {
    std::string out;
    const bool quote = !plain_arg(a);
    if (quote) out += '"';
    for (const char c : a) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
        if (c == '%') out += '%';  // a field code otherwise
    }
    if (quote) out += '"';
    return out;
}

// A string value's escapes, applied over the Exec quoting.
std::string string_value(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c; break;
        }
    }
    return out;
}

}  // namespace

std::optional<std::filesystem::path> autostart_entry_path() {
    auto dir = known_folder(KnownFolder::Startup);
    if (!dir) return std::nullopt;
    return *dir / entry_name;
}

bool autostart_entry_exists() {
    const auto p = autostart_entry_path();
    return p && ::access(p->c_str(), F_OK) == 0;
}

std::string desktop_exec_value(const std::vector<std::string>& argv) {
    std::string exec;
    for (const auto& a : argv) {
        if (!exec.empty()) exec += ' ';
        exec += exec_arg(a);
    }
    return string_value(exec);
}

std::string autostart_entry_text(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Torvi Server\n"
           "Exec=" + desktop_exec_value(argv) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool write_autostart_entry(const std::filesystem::path& program, const std::vector<std::string>& args) {
    const auto path = autostart_entry_path();
    if (!path || !create_folders(path->parent_path(), 0700)) return false;
    const std::string text = autostart_entry_text(program, args);
    return write_file_atomic(*path, path->string() + ".tmp",
                             {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0644)
        .has_value();
}

void remove_autostart_entry() {
    if (const auto p = autostart_entry_path()) ::unlink(p->c_str());
}

}  // namespace torvi::platform
