// Files between the phone and the PC: the Files page's browser of the
// phone's storage (the folder requests, the files fetched from it and the
// listing the window shows) and what comes of the link's transfers.
#pragma once

#include "features/phonefiles/arrivals.hpp"
#include "features/unit.hpp"

#include <memory>

namespace torvi::features {

class Answers;

class PhoneFilesFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void ring_on(const std::shared_ptr<chan::Bell>& bell) override { outbox_.ring_on(bell); }
    void periodic(Clock::time_point now) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

private:
    void request(const std::string& path);
    void fetch(std::uint64_t index, bool open, const std::string& entry, std::uint64_t revision);

    CoreAccess* core_ = nullptr;
    Answers* answers_ = nullptr;
    link::Outbox outbox_;
    std::shared_ptr<const ui::PhoneFolderState> shown_;  // the last the snapshot carried
    // What the link-events thread handles the transfers' outcomes with.
    std::shared_ptr<phonefiles::Context> arrivals_ = std::make_shared<phonefiles::Context>();
};

}  // namespace torvi::features
