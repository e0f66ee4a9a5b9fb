// The phone as a deck of PC actions.
#pragma once

#include "base/chan.hpp"

#include <cstdint>
#include <string>

namespace torvi::deck {

inline constexpr std::size_t request_capacity = 32;

struct DeckAction {
    std::uint8_t type = 0;
    std::string text;
};

struct DeckResult {
    std::uint8_t outcome = 0;  // 0 success, 1 failure
    std::string text;
    std::uint8_t target = 2;  // 0 media, 1 mixer, 2 none
    std::uint8_t value = 0;
};

bool spawn_deck_thread(chan::Receiver<DeckAction> rx, chan::Sender<DeckResult> results);

}  // namespace torvi::deck
