// The notice banner over the foot of the real program's window, read off a
// private X server.
#pragma once

#include "xdisplay.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <optional>
#include <thread>
#include <utility>

namespace torvi::e2e {

// Whether `done` holds within `limit`, asked every 100 ms.
template <class F>
bool within(std::chrono::seconds limit, F done) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < until);
    return done();
}

inline constexpr int sidebar_width = 212;

// The banner's top and bottom borders on a column through it, or none.
inline std::optional<std::pair<int, int>> banner_edges(XDisplay& x, const XDisplay::Rect& win) {
    constexpr std::uint32_t amber = 0xF5C26B;
    const int column = win.x + sidebar_width + 16 + 30;
    const int y0 = win.y + win.height - 16 - 200;
    const auto px = x.column(column, y0, win.y + win.height - 10);
    std::optional<int> top, bottom;
    for (std::size_t i = 0; i < px.size(); ++i)
        if (near_colour(px[i], amber, 40)) {
            if (!top) top = y0 + static_cast<int>(i);
            bottom = y0 + static_cast<int>(i);
        }
    if (!top || *bottom - *top < 40) return std::nullopt;
    return std::pair{*top, *bottom};
}

// The banner's words once `done` holds of them, else the last reading: the
// banner's frame may be drawn before its text, and the reader may miss a word
// of one picture that it reads in the next.
inline std::string banner_words(XDisplay& x, const XDisplay::Rect& win, const std::filesystem::path& picture,
                                const std::function<bool(const std::string&)>& done) {
    std::string words;
    (void)within(std::chrono::seconds(60), [&] {
        const auto edges = banner_edges(x, win);
        if (!edges) return false;
        const int left = win.x + sidebar_width + 16;
        words = x.words(left, edges->first, win.x + win.width - 16 - left, edges->second - edges->first + 1,
                        picture.string());
        return done(words);
    });
    return words;
}

inline bool words_have(const std::string& words, std::initializer_list<const char*> all) {
    for (const char* w : all)
        if (words.find(w) == std::string::npos) return false;
    return true;
}

}  // namespace torvi::e2e
