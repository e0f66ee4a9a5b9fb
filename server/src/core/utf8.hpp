// UTF-8 checks shared by the text readers (settings file, command line).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace torvi::utf8 {

// Decodes the code point starting at s[i]. Returns its byte length, or 0 for
// an invalid sequence (overlong forms, surrogates and values past U+10FFFF
// are invalid).
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp);

bool valid(std::string_view s);

// The Unicode White_Space property. U+FEFF is not white space.
bool is_white_space(char32_t cp);

// Strips leading and trailing White_Space characters; stops at an invalid
// sequence.
std::string_view trim(std::string_view s);

// A copy with every invalid sequence replaced by U+FFFD.
std::string sanitize(std::string_view s);

}  // namespace torvi::utf8
