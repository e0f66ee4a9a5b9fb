// The web link copied on the PC, opened on the phone.
#pragma once

#include "features/unit.hpp"

#include <optional>
#include <string>

namespace torvi::features {

class CopiedLinkFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void ring_on(const std::shared_ptr<chan::Bell>& bell) override;
    void periodic(Clock::time_point now) override;

private:
    void open_on_phone();
    void take_answers();
    void failed(const std::string& error);

    CoreAccess* core_ = nullptr;
    link::Outbox outbox_;
    // The clipboard's text, read on the GUI thread.
    chan::Sender<std::optional<std::string>> texts_tx_;
    chan::Receiver<std::optional<std::string>> texts_;
    bool reading_ = false;
};

}  // namespace torvi::features
