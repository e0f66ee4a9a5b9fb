// The link string of every TCP-side format: a u16 length, then UTF-8.
#pragma once

#include "link/protocol.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace torvi::linkstr {

inline constexpr std::size_t max_str = 4000;

// Appends u16 n and the text cut to at most 4000 bytes on a character boundary.
void write_str(protocol::Bytes& buffer, std::string_view text);

// Reads the link string at `offset` and moves `offset` past it; nullopt when
// the string is missing (its length or its bytes run past the payload).
std::optional<std::string> read_str(protocol::ByteView payload, std::size_t& offset);

}  // namespace torvi::linkstr
