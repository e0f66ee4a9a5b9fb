#include "link/link.hpp"

#include "base/utf8.hpp"
#include "base/utf8_bytes.hpp"
#include "link/linkstr.hpp"
#include "platform/net.hpp"

#include <algorithm>
#include <array>

using namespace std::chrono_literals;

namespace torvi::link {
namespace {

constexpr std::string_view send_preamble = "TORVISEND1";
constexpr std::string_view note_preamble = "TORVINOTE1";

void put_bytes(std::vector<std::uint8_t>& out, std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
}

bool blank(std::string_view s) { return utf8::trim(s).empty(); }

}  // namespace

std::vector<std::uint8_t> build_send_request(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::uint8_t> out;
    put_bytes(out, send_preamble);
    const auto count = static_cast<std::uint16_t>(std::min(paths.size(), max_send_paths));
    out.push_back(static_cast<std::uint8_t>(count & 0xFF));
    out.push_back(static_cast<std::uint8_t>(count >> 8));
    for (std::size_t i = 0; i < count; ++i) {
        // The running instance has another working folder: a relative path
        // would name a different file there.
        std::error_code ec;
        std::filesystem::path p = std::filesystem::absolute(paths[i], ec);
        if (ec) p = paths[i];
        linkstr::write_str(out, utf8::from_utf8_lossy(std::string_view(p.native())));
    }
    return out;
}

bool send_client(const std::vector<std::filesystem::path>& paths) {
    auto conn = platform::tcp_connect("127.0.0.1", tcp_port, 2000ms);
    if (!conn) return false;
    auto buf = build_send_request(paths);
    return conn->write_all(buf).has_value();
}

int notify_client(const std::string& title, const std::string& body, std::uint8_t sound) {
    if (blank(title)) return 4;
    auto conn = platform::tcp_connect("127.0.0.1", tcp_port, 2000ms);
    if (!conn) return 3;
    conn->set_timeouts(5000ms, 5000ms);
    std::vector<std::uint8_t> buf;
    put_bytes(buf, note_preamble);
    buf.push_back(sound);
    linkstr::write_str(buf, title);
    linkstr::write_str(buf, body);
    if (!conn->write_all(buf)) return 3;
    conn->shutdown_write();
    std::array<std::uint8_t, 1> reply{};
    if (!conn->read_exact(reply)) return 3;
    switch (reply[0]) {
    case 1: return 0;
    case 2: return 5;
    default: return 2;
    }
}

}  // namespace torvi::link
