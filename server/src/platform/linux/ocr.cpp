#include "platform/ocr.hpp"

#include "platform/linux/library.hpp"

#include <tesseract/capi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

namespace torvi::platform {

namespace fs = std::filesystem;

namespace {

// The recogniser and its image library are large and only photo-to-text uses
// them: loaded at the first picture.
struct Tesseract {
    decltype(&::TessBaseAPICreate) create = nullptr;
    decltype(&::TessBaseAPIInit2) init = nullptr;
    decltype(&::TessBaseAPISetImage) set_image = nullptr;
    decltype(&::TessBaseAPIRecognize) recognize = nullptr;
    decltype(&::TessBaseAPIGetIterator) iterator = nullptr;
    decltype(&::TessResultIteratorGetUTF8Text) line_text = nullptr;
    decltype(&::TessResultIteratorNext) next = nullptr;
    decltype(&::TessResultIteratorDelete) delete_iterator = nullptr;
    decltype(&::TessDeleteText) delete_text = nullptr;
    decltype(&::TessBaseAPIDelete) destroy = nullptr;
    std::string missing;  // why it cannot be used; empty when it can
};

const Tesseract& tesseract() {
    static Library lib("libtesseract.so.5");
    static const Tesseract t = [] {
        Tesseract t;
        if (!lib.open()) {
            t.missing = lib.error();
            return t;
        }
        t.create = TORVI_LIBRARY_FN(lib, TessBaseAPICreate);
        t.init = TORVI_LIBRARY_FN(lib, TessBaseAPIInit2);
        t.set_image = TORVI_LIBRARY_FN(lib, TessBaseAPISetImage);
        t.recognize = TORVI_LIBRARY_FN(lib, TessBaseAPIRecognize);
        t.iterator = TORVI_LIBRARY_FN(lib, TessBaseAPIGetIterator);
        t.line_text = TORVI_LIBRARY_FN(lib, TessResultIteratorGetUTF8Text);
        t.next = TORVI_LIBRARY_FN(lib, TessResultIteratorNext);
        t.delete_iterator = TORVI_LIBRARY_FN(lib, TessResultIteratorDelete);
        t.delete_text = TORVI_LIBRARY_FN(lib, TessDeleteText);
        t.destroy = TORVI_LIBRARY_FN(lib, TessBaseAPIDelete);
        const bool all = t.create && t.init && t.set_image && t.recognize && t.iterator && t.line_text && t.next &&
                         t.delete_iterator && t.delete_text && t.destroy;
        if (!all) t.missing = "libtesseract.so.5 lacks a function of its C interface";
        return t;
    }();
    return t;
}

}  // namespace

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
    const Tesseract& t = tesseract();
    if (!t.missing.empty()) return std::unexpected("text recognition is not installed (" + t.missing + ")");
    const std::unique_ptr<TessBaseAPI, void (*)(TessBaseAPI*)> api(t.create(), t.destroy);
    if (!api) return std::unexpected(std::string("recognition failed"));
    if (t.init(api.get(), ocr_data_folder().string().c_str(), joined.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        return std::unexpected("could not load " + joined);
    t.set_image(api.get(), picture.gray.data(), static_cast<int>(picture.width), static_cast<int>(picture.height), 1,
                static_cast<int>(picture.width));
    if (t.recognize(api.get(), nullptr) != 0) return std::unexpected(std::string("recognition failed"));
    std::vector<std::string> lines;
    if (TessResultIterator* it = t.iterator(api.get())) {
        do {
            char* text = t.line_text(it, tesseract::RIL_TEXTLINE);
            if (!text) continue;
            std::string line(text);
            t.delete_text(text);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            lines.push_back(std::move(line));
        } while (t.next(it, tesseract::RIL_TEXTLINE));
        t.delete_iterator(it);
    }
    return lines;
}

}  // namespace torvi::platform
