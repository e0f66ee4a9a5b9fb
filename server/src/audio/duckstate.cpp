#include "audio/duckstate.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <system_error>

namespace fs = std::filesystem;

namespace torvi::duckstate {
namespace {

// A level and a sink name are far below this; more is not our file.
constexpr std::size_t max_file = 4096;

std::optional<Saved> parse(std::string_view text) {
    const auto nl = text.find('\n');
    if (nl == std::string_view::npos || !text.ends_with('\n')) return std::nullopt;
    Saved s;
    const auto* end = text.data() + nl;
    const auto [at, ec] = std::from_chars(text.data(), end, s.level);
    if (ec != std::errc{} || at != end || !std::isfinite(s.level) || s.level < 0) return std::nullopt;
    s.sink = std::string(text.substr(nl + 1, text.size() - nl - 2));
    if (s.sink.empty() || s.sink.find('\n') != std::string::npos) return std::nullopt;
    return s;
}

}  // namespace

fs::path default_path() {
    const auto base = platform::known_folder(platform::KnownFolder::LocalAppData);
    return base ? *base / "Torvi" / "ducked-volume" : fs::path{};
}

std::optional<Saved> load(const fs::path& path) {
    if (path.empty() || platform::file_kind(path) == platform::FileKind::Missing) return std::nullopt;
    std::string text;
    auto file = platform::File::open_read_regular(path);
    if (file) {
        std::array<std::uint8_t, 512> buf{};
        while (text.size() <= max_file) {
            const auto n = file->read_some(buf);
            if (!n || *n == 0) break;
            text.append(reinterpret_cast<const char*>(buf.data()), *n);
        }
    }
    if (auto s = file ? parse(text) : std::nullopt) return s;
    log::append("[MIXER] " + utf8::sanitize(path.native()) + " não é um volume guardado desta versão; removido");
    duckstate::remove(path);
    return std::nullopt;
}

std::expected<void, std::string> save(const fs::path& path, const Saved& saved) {
    if (path.empty()) return std::unexpected(std::string("sem pasta de estado"));
    if (saved.sink.empty() || saved.sink.find('\n') != std::string::npos)
        return std::unexpected(std::string("nome de saída inválido"));
    platform::create_folders(path.parent_path(), 0700);
    std::array<char, 32> num{};
    const auto r = std::to_chars(num.data(), num.data() + num.size(), saved.level);
    std::string text(num.data(), r.ptr);
    text += '\n';
    text += saved.sink;
    text += '\n';
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    auto tmp = path;
    tmp += ".tmp";
    auto made = platform::create_exclusive(tmp, bytes, 0600);
    if (!made && made.error().kind == platform::CreateError::Exists) {
        // An earlier run's, left between its write and its rename; a link
        // or a FIFO there goes itself, never what it names.
        std::error_code ec;
        fs::remove(tmp, ec);
        made = platform::create_exclusive(tmp, bytes, 0600);
    }
    if (!made) return std::unexpected(made.error().text);
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return std::unexpected(ec.message());
    }
    return {};
}

void remove(const fs::path& path) {
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
}

}  // namespace torvi::duckstate
