// Each page's answer to its last click, as the features that carry clicks
// out see it: one feature keeps the answers, the others and the core take a
// Reply from it through this, found in the list of all features.
#pragma once

#include "base/answer.hpp"

#include <cstddef>
#include <cstdint>

namespace torvi::features {

// Where the answer is shown.
enum class Place : std::uint8_t { Files, About, System, Webcam, Monitor, Messages, Screen };
inline constexpr std::size_t place_count = 7;

class Answers {
public:
    // A new click at `place`: the page's last answer goes, and the reply is
    // this click's; a reply to an older click that comes later is dropped.
    virtual answer::Reply click(Place place) = 0;

protected:
    ~Answers() = default;
};

}  // namespace torvi::features
