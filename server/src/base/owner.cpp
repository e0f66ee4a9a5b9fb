#include "base/owner.hpp"

#include "base/utf8.hpp"
#include "platform/process.hpp"

#include <fstream>

namespace torvi::owner {
namespace {

// Far more than any owner writes; a larger file is not read past this.
constexpr std::size_t read_limit = 64 * 1024;

bool https(std::string_view v) { return v.size() > 8 && v.starts_with("https://"); }

std::string web(std::string_view v) { return https(v) ? std::string(v) : std::string(); }

}  // namespace

Owner parse(std::string_view text) {
    Owner o;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        line = utf8::trim(line);
        if (line.empty() || line.front() == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = utf8::trim(line.substr(0, eq));
        const std::string value(utf8::sanitize(utf8::trim(line.substr(eq + 1))));
        if (key == "author") o.author = value;
        else if (key == "role") o.role = value;
        else if (key == "inspirations") o.inspirations = value;
        else if (key == "credits") o.credits = value;
        else if (key == "payment_service") o.payment_service = value;
        else if (key == "site") o.site = https(value) ? (value.ends_with('/') ? value : value + '/') : std::string();
        else if (key == "privacy") o.privacy = web(value);
        else if (key == "terms") o.terms = web(value);
        else if (key == "donation") o.donation = web(value);
        else if (key == "support_mail") o.support_mail = value.size() > 7 && value.starts_with("mailto:") ? value : "";
        else if (key == "repository") {
            std::string repo = web(value);
            while (repo.ends_with('/')) repo.pop_back();
            o.repository = https(repo) ? repo : std::string();
        }
    }
    return o;
}

std::vector<std::filesystem::path> file_candidates(const std::filesystem::path& program_folder) {
    return {program_folder / file_name,
            (program_folder / ".." / "share" / "torvi-server" / file_name).lexically_normal()};
}

Owner load(std::span<const std::filesystem::path> candidates) {
    for (const auto& path : candidates) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::string text(read_limit, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(in.gcount()));
        return parse(text);
    }
    return {};
}

const Owner& texts() {
    static const Owner owner = [] {
        const auto folder = platform::exe_dir();
        if (!folder) return Owner{};
        const auto candidates = file_candidates(*folder);
        return load(candidates);
    }();
    return owner;
}

}  // namespace torvi::owner
