#include "features/answers/answers.hpp"

namespace torvi::features {

namespace {

std::size_t at(Place p) { return static_cast<std::size_t>(p); }

}  // namespace

AnswersFeature::AnswersFeature() {
    auto [tx, rx] = chan::unbounded<Message>();
    tx_ = std::move(tx);
    rx_ = std::move(rx);
}

answer::Reply AnswersFeature::click(Place place) {
    const std::uint64_t n = ++clicks_[at(place)];
    shown_[at(place)].reset();
    return answer::Reply([tx = tx_, place, n](bool ok, std::string text) {
        (void)tx.send(Message{place, n, ok, std::move(text)});
    });
}

void AnswersFeature::periodic(Clock::time_point now) {
    while (auto m = rx_.try_recv()) {
        if (m->click != clicks_[at(m->place)]) continue;
        auto& shown = shown_[at(m->place)];
        if (m->text.empty()) shown.reset();
        else shown = Shown{m->ok, std::move(m->text), now};
    }
}

void AnswersFeature::fill(ui::UiSnapshot& s, Clock::time_point now) {
    const auto put = [&](Place p, std::string& text, bool& ok) {
        auto& shown = shown_[at(p)];
        if (shown && now - shown->at >= answer_life) shown.reset();
        text = shown ? shown->text : std::string();
        ok = shown && shown->ok;
    };
    put(Place::Files, s.files_answer, s.files_answer_ok);
    put(Place::About, s.about_answer, s.about_answer_ok);
    put(Place::System, s.system_answer, s.system_answer_ok);
    put(Place::Webcam, s.webcam_answer, s.webcam_answer_ok);
    put(Place::Monitor, s.monitor_answer, s.monitor_answer_ok);
    put(Place::Messages, s.messages_answer, s.messages_answer_ok);
    put(Place::Screen, s.screen_answer, s.screen_answer_ok);
}

}  // namespace torvi::features
