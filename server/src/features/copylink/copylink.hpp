// The web link copied on the PC opened on the phone, and the phone's links on the PC.
#pragma once

#include "features/copylink/copied_link.hpp"
#include "features/unit.hpp"

#include <memory>

#include <optional>
#include <string>

namespace torvi::features {

class CopiedLinkFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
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
    // What the link-events thread opens the phone's links through.
    std::shared_ptr<copylink::Context> from_phone_ = std::make_shared<copylink::Context>();
};

}  // namespace torvi::features
