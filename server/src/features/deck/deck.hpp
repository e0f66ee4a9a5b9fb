// The phone's deck: shortcuts, texts, programs and power actions carried out
// by the deck worker, its answers sent back to the phone.
#pragma once

#include "desktop/deck.hpp"
#include "features/unit.hpp"

namespace torvi::features {

class MediaControl;

class DeckFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void ring_on(const std::shared_ptr<chan::Bell>& bell) override;
    void periodic(Clock::time_point now) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

    chan::Sender<deck::DeckAction> actions;
    chan::Receiver<deck::DeckResult> results;

private:
    void on_deck(protocol::ByteView d);

    CoreAccess* core_ = nullptr;
    MediaControl* media_ = nullptr;  // where the media and volume follow-ups go
};

}  // namespace torvi::features
