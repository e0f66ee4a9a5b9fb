// Each page's answer to its last click. The feature that carries a click out
// takes a Reply for it here; the worker that finishes the job sends the
// result through it as a message, and the core keeps the newest per page
// until the next click there, or for a while, for the snapshot to carry.
#pragma once

#include "base/answer.hpp"
#include "features/unit.hpp"

#include <array>

namespace torvi::features {

// Where the answer is shown.
enum class Place : std::uint8_t { Files, About, System, Webcam, Monitor, Messages, Screen };
inline constexpr std::size_t place_count = 7;

// How long an answer stays when nothing else happens on its page.
inline constexpr std::chrono::seconds answer_life{15};

class AnswersFeature : public Feature {
public:
    AnswersFeature();

    void attach(Registry&, CoreAccess&) override {}
    void ring_on(const std::shared_ptr<chan::Bell>& bell) override { rx_.ring_on(bell); }
    void periodic(Clock::time_point now) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

    // A new click at `place`: the page's last answer goes, and the reply is
    // this click's; a reply to an older click that comes later is dropped.
    answer::Reply click(Place place);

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
