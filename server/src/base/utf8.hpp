// The one UTF-8 decoder of the program: the text readers (settings file,
// command line) and the wire formats all go through it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace torvi::utf8 {

struct Decoded {
    char32_t cp;      // U+FFFD for an invalid sequence
    std::size_t len;  // bytes taken: the sequence, or its maximal invalid subpart
    bool valid;
};

// One character at s[i] (i < s.size()). Overlong forms, surrogates and values
// past U+10FFFF are invalid.
Decoded decode_one(std::string_view s, std::size_t i);

// Decodes the code point starting at s[i]. Returns its byte length, or 0 for
// an invalid sequence.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp);

bool valid(std::string_view s);

// The Unicode White_Space property. U+FEFF is not white space.
bool is_white_space(char32_t cp);

// The C0 and C1 control characters and DEL.
inline bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

// Strips leading and trailing White_Space characters; stops at an invalid
// sequence.
std::string_view trim(std::string_view s);

// A copy with every maximal invalid subpart replaced by U+FFFD.
std::string sanitize(std::string_view s);

// The longest prefix of at most `cap` bytes that does not cut a character.
std::size_t prefix(std::string_view text, std::size_t cap);

// Characters as the phone counts them: every byte that does not continue a
// sequence.
std::size_t char_count(std::string_view s);

// Equal but for the letter case of A to Z.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace torvi::utf8
