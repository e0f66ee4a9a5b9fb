// Each page's answer to its last click. The feature that carries a click out
// takes a Reply for it here; the worker that finishes the job sends the
// result through it as a message, and the core keeps the newest per page
// until the next click there, or for a while, for the snapshot to carry.
#pragma once

#include "features/shared/answers.hpp"
#include "features/unit.hpp"

#include <array>

namespace torvi::features {

// How long an answer stays when nothing else happens on its page.
inline constexpr std::chrono::seconds answer_life{15};

class AnswersFeature : public Feature, public Answers {
public:
    AnswersFeature();

    void attach(Registry&, CoreAccess&) override {}
    void ring_on(const std::shared_ptr<chan::Bell>& bell) override { rx_.ring_on(bell); }
    void periodic(Clock::time_point now) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

    answer::Reply click(Place place) override;

    struct Message {
        Place place;
        std::uint64_t click = 0;
        bool ok = false;
        std::string text;
    };

private:
    struct Shown {
        bool ok = false;
        std::string text;
        Clock::time_point at;
    };

    chan::Sender<Message> tx_;
    chan::Receiver<Message> rx_;
    std::array<std::uint64_t, place_count> clicks_{};
    std::array<std::optional<Shown>, place_count> shown_{};
};

}  // namespace torvi::features
