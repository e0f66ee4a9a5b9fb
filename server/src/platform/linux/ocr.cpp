#include "platform/ocr.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace torvi::platform {

namespace fs = std::filesystem;

std::vector<std::string> ocr_codes(std::string_view languages) {
    std::vector<std::string> out;
    while (!languages.empty()) {
        const auto colon = languages.find(':');
        std::string_view tag = languages.substr(0, colon);
        languages.remove_prefix(colon == std::string_view::npos ? languages.size() : colon + 1);
        tag = tag.substr(0, std::min(tag.find('_'), std::min(tag.find('.'), tag.find('@'))));
        const char* code = nullptr;
        if (tag == "pt") code = "por";
        else if (tag == "en" || tag == "C" || tag == "POSIX") code = "eng";
        else if (tag == "es") code = "spa";
        else if (tag == "fr") code = "fra";
        if (code && std::find(out.begin(), out.end(), code) == out.end()) out.emplace_back(code);
    }
    return out;
}

fs::path ocr_data_folder() {
    if (const char* p = std::getenv("TESSDATA_PREFIX"); p && *p) return fs::path(p);
    return "/usr/share/tesseract-ocr/5/tessdata";
}

std::expected<std::vector<std::string>, std::string> session_ocr_languages() {
    std::string list;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            list = v;
            break;
        }
    }
    if (list.empty()) list = "C";
    const fs::path data = ocr_data_folder();
    std::vector<std::string> installed;
    std::vector<std::string> wanted = ocr_codes(list);
    for (const auto& code : wanted) {
        std::error_code ec;
        if (fs::is_regular_file(data / (code + ".traineddata"), ec)) installed.push_back(code);
    }
    if (!installed.empty()) return installed;
    // A session language without data of its own (German, say): the four
    // languages the program speaks, as far as they are installed, read the
    // Latin script well enough.
    for (const char* code : {"eng", "por", "spa", "fra"}) {
        std::error_code ec;
        if (fs::is_regular_file(data / (std::string(code) + ".traineddata"), ec)) installed.emplace_back(code);
    }
    if (!installed.empty()) return installed;
    if (wanted.empty()) return std::unexpected("no recognition data for the language " + list + " in " + data.string());
    std::string names;
    for (const auto& c : wanted) names += (names.empty() ? "" : ", ") + c;
    return std::unexpected("missing " + names + " in " + data.string());
}

std::expected<std::vector<std::string>, std::string> recognize_lines(const GrayPixels& picture,
                                                                     const std::vector<std::string>& languages) {
    if (picture.width == 0 || picture.height == 0 ||
        picture.gray.size() != static_cast<std::size_t>(picture.width) * picture.height)
        return std::unexpected(std::string("empty picture"));
    std::string joined;
    for (const auto& l : languages) joined += (joined.empty() ? "" : "+") + l;
    tesseract::TessBaseAPI api;
    if (api.Init(ocr_data_folder().string().c_str(), joined.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        return std::unexpected("could not load " + joined);
    api.SetImage(picture.gray.data(), static_cast<int>(picture.width), static_cast<int>(picture.height), 1,
                 static_cast<int>(picture.width));
    if (api.Recognize(nullptr) != 0) return std::unexpected(std::string("recognition failed"));
    std::vector<std::string> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text) continue;
            std::string line(text.get());
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.End();
    return lines;
}

}  // namespace torvi::platform
