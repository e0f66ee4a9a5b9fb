#include "desktop/sendto.hpp"

#include "base/i18n.hpp"
#include "platform/autostart.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"

#include <fstream>
#include <system_error>
#include <vector>

namespace torvi::sendto {

namespace fs = std::filesystem;

std::string entry_text(const fs::path& exe, std::string_view name) {
    // GLib looks for the program before it undoes "%%", so a path with a "%"
    // is started through env, which it does find.
    std::vector<std::string> argv{exe.native(), "--send"};
    if (exe.native().find('%') != std::string::npos) argv.insert(argv.begin(), "/usr/bin/env");
    std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    out += "Name=" + std::string(name) + "\n";
    out += "Exec=" + platform::desktop_exec_value(argv) + " %F\n";
    out += "MimeType=application/octet-stream;inode/directory;\n";
    out += "NoDisplay=true\nTerminal=false\n";
    return out;
}

std::optional<fs::path> entry_path() {
    const auto dir = platform::known_folder(platform::KnownFolder::Applications);
    if (!dir) return std::nullopt;
    return *dir / entry_file_name;
}

void write_entry() {
    const auto path = entry_path();
    const auto exe = platform::exe_path();
    if (!path || !exe) return;
    if (!platform::create_folders(path->parent_path())) return;
    fs::path tmp = *path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << entry_text(*exe, i18n::tr("Enviar ao celular pelo Torvi"));
        out.flush();
        if (!out) return;
    }
    std::error_code ec;
    fs::rename(tmp, *path, ec);
    if (ec) fs::remove(tmp, ec);
}

}  // namespace torvi::sendto
