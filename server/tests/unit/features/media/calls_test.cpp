#include "support/link_events_fixture.hpp"

using namespace torvi::test::link_rig;

namespace {

TEST(LinkFeatures, CallsPauseOrLowerOnceAndUndoTheSameChoice) {
    using torvi::media::msg::CallPause;
    using torvi::mixer::msg::CallVolume;
    struct Case {
        const char* name;
        bool duck, pause;
        std::vector<std::uint8_t> states;
        bool pause_off_mid_call;  // the setting changes after the first state
        std::vector<bool> paused, ducked;
        std::vector<std::string> lines;  // newest first
    } cases[] = {
        {"pause", true, true, {1, 2, 2, 0}, false, {true, false}, {},
         {"Ligação encerrada: mídia do PC retomada", "Ligação no celular: mídia do PC pausada"}},
        {"lower", true, false, {1, 2, 0, 0}, false, {}, {true, false},
         {"Ligação encerrada: som do PC de volta", "Ligação no celular: som do PC abaixado"}},
        {"answered at once", true, false, {2, 0}, false, {}, {true, false},
         {"Ligação encerrada: som do PC de volta", "Ligação no celular: som do PC abaixado"}},
        {"setting changed mid-call", true, true, {1, 0}, true, {true, false}, {},
         {"Ligação encerrada: mídia do PC retomada", "Ligação no celular: mídia do PC pausada"}},
        {"calls leave the sound alone", false, true, {1, 2, 0}, false, {}, {}, {}},
    };
    for (const auto& c : cases) {
        Rig rig;
        torvi::settings::update([&](torvi::settings::Settings& s) {
            s.call_duck = c.duck;
            s.call_pause = c.pause;
        });
        rig.start();
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            rig.send(feature::CallState{c.states[i]});
            if (i == 0 && c.pause_off_mid_call) {
                rig.settle();
                torvi::settings::set_call_pause(false);
            }
        }
        rig.settle();
        std::vector<bool> paused, ducked;
        for (const auto& m : all_of<CallPause>(rig.media)) paused.push_back(m.pause);
        for (const auto& m : all_of<CallVolume>(rig.mixer)) ducked.push_back(m.lower);
        EXPECT_EQ(paused, c.paused) << c.name;
        EXPECT_EQ(ducked, c.ducked) << c.name;
        EXPECT_EQ(texts(appstate::activity_copy()), c.lines) << c.name;
    }
}

TEST(LinkFeatures, ALinkDropMidCallUndoesItSilently) {
    Rig rig;
    torvi::settings::update([](torvi::settings::Settings& s) { s.call_pause = true; });
    rig.start();
    rig.send(feature::PhoneControlState{"toque para controlar", true});
    rig.send(feature::CallState{2});
    rig.send(feature::LinkState{false});
    rig.send(feature::CallState{0});  // the call is already over here
    rig.send(feature::CallState{1});  // the next call starts from idle
    rig.settle();
    std::vector<bool> paused;
    while (auto m = rig.media.try_recv()) paused.push_back(std::get<torvi::media::msg::CallPause>(*m).pause);
    EXPECT_EQ(paused, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(texts(appstate::activity_copy()),
              (std::vector<std::string>{"Ligação no celular: mídia do PC pausada", "Ligação no celular: mídia do PC pausada"}));
    EXPECT_FALSE(torvi::mirror::phone_control_ready.load());
}

}  // namespace
