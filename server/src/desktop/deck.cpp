#include "desktop/deck.hpp"

#include "base/worker.hpp"

#include <memory>

namespace torvi::deck {

bool spawn_deck_thread(chan::Receiver<DeckAction> rx, chan::Sender<DeckResult> results) {
    auto out = std::make_shared<chan::Sender<DeckResult>>(std::move(results));
    return worker::spawn_drain<DeckAction>("torvi-deck", std::move(rx), [out](DeckAction&) {});
}

}  // namespace torvi::deck
