// Photo to text: a photo from the phone is read on the PC and its text goes
// to the clipboard and back to the phone.
#pragma once

#include "desktop/notify.hpp"
#include "link/linkstate.hpp"
#include "platform/clipboard.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace torvi::phototext {

// Photos with a longer side are scaled down to it first: enough for print
// at phone-camera distances, and it bounds the recogniser's time.
inline constexpr std::uint32_t max_side = 4000;
inline constexpr std::size_t toast_chars = 160;

// Lines joined with CR LF, white space trimmed at both ends.
std::string join_lines(const std::vector<std::string>& lines);

// The text of the photo, or the Portuguese error text.
std::expected<std::string, std::string> recognize(const std::filesystem::path& photo);

// The whole request: the photo is read and deleted, the text put on the
// clipboard, the user told, the history row written and the phone answered.
void read_photo(link::LinkState& link, platform::Clipboard& clip, const std::filesystem::path& photo,
                notify::Toasts& toasts = notify::toasts());

}  // namespace torvi::phototext
