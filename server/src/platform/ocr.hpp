// Text recognition of pictures (tesseract).
#pragma once

#include "platform/image.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::platform {

// The recogniser's language codes ("por", "eng", "spa", "fra") of a session
// language list such as "pt_BR:en" or "fr_FR.UTF-8", in order, without
// repeats; "C" and "POSIX" mean English. Other languages are left out.
std::vector<std::string> ocr_codes(std::string_view languages);

// The codes of the session's languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG)
// whose recognition data is installed; when none is, those of English,
// Portuguese, Spanish and French that are. The error names what is missing.
std::expected<std::vector<std::string>, std::string> session_ocr_languages();

// The folder of the installed recognition data ($TESSDATA_PREFIX first).
std::filesystem::path ocr_data_folder();

// The text lines of the picture, top to bottom, each without its line end.
// The error is the recogniser's reason.
std::expected<std::vector<std::string>, std::string> recognize_lines(const GrayPixels& picture,
                                                                     const std::vector<std::string>& languages);

}  // namespace torvi::platform
