// Text operations the link code and its neighbours share: the link string
// (u16 length + UTF-8) of every TCP-side format, UTF-8 cutting and lossy
// decoding, picking a web link out of a text, and safe file names.
#pragma once

#include "link/protocol.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace torvi::linkcore {

using protocol::ByteView;
using protocol::Bytes;

inline constexpr std::size_t max_str = 4000;

// Length of the longest prefix of `text` of at most `cap` bytes that does not
// end inside a multi-byte character.
std::size_t utf8_prefix(std::string_view text, std::size_t cap);

bool is_valid_utf8(ByteView bytes);

// Decodes UTF-8, each invalid sequence replaced by U+FFFD (maximal subparts,
// as Unicode recommends).
std::string from_utf8_lossy(ByteView bytes);
inline std::string from_utf8_lossy(std::string_view s) { return from_utf8_lossy(protocol::as_bytes(s)); }

// Appends u16 n and the text cut to at most 4000 bytes on a character boundary.
void write_str(Bytes& buffer, std::string_view text);

// Reads the link string at `offset` and moves `offset` past it; nullopt when
// the string is missing (its length or its bytes run past the payload).
std::optional<std::string> read_str(ByteView payload, std::size_t& offset);

// The first http or https link in the text, or none.
std::optional<std::string> find_urls(std::string_view text);

// The host part of a link (with any user information and port): what follows
// the first "://" up to the next "://", '/', '?' or '#'; the whole text
// without "://".
std::string_view split_scheme(std::string_view text);

inline constexpr std::string_view fallback_file_name = "arquivo";

// A non-empty name that can be created as a file inside a folder, on Windows
// and here: no separators, no control or reserved characters, no device name.
std::string sanitize_file_name(std::string_view name);

}  // namespace torvi::linkcore
