#include "link/linkstr.hpp"

#include "base/utf8_bytes.hpp"

namespace torvi::linkstr {

void write_str(protocol::Bytes& buffer, std::string_view text) {
    const std::size_t n = utf8::prefix(text, max_str);
    protocol::put_u16(buffer, static_cast<std::uint16_t>(n));
    protocol::put_bytes(buffer, protocol::as_bytes(text.substr(0, n)));
}

std::optional<std::string> read_str(protocol::ByteView payload, std::size_t& offset) {
    if (offset > payload.size() || payload.size() - offset < 2) return std::nullopt;
    const std::size_t n = protocol::get_u16(payload, offset);
    if (payload.size() - offset - 2 < n) return std::nullopt;
    std::string text = utf8::from_utf8_lossy(payload.subspan(offset + 2, n));
    offset += 2 + n;
    return text;
}

}  // namespace torvi::linkstr
