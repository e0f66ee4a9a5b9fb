#include "support/commands_fixture.hpp"

using namespace torvi::test::command_rig;

namespace {

TEST_F(Commands, RecordingStartsOnlyWhatIsThereAndStopsWhatRuns) {
    struct Case {
        const char* what;
        bool screen, mirror_open, mirror_recording, cam_in_use, cam_recording;
        std::optional<bool> mirror_record, webcam_record;
        const char* failure;
    };
    const Case cases[] = {
        {"screen, no mirror", true, false, false, false, false, {}, {},
         "Para gravar a tela, espelhe o celular primeiro"},
        {"screen, mirror open", true, true, false, false, false, true, {}, nullptr},
        {"screen, recording, window closed", true, false, true, false, false, false, {}, nullptr},
        {"webcam not in use", false, false, false, false, false, {}, {},
         "Para gravar a webcam, abra a “Torvi Camera” em um app do PC"},
        {"webcam in use", false, false, false, true, false, {}, true, nullptr},
        {"webcam recording", false, false, false, true, true, {}, false, nullptr},
    };
    for (const auto& c : cases) {
        torvi::appstate::detail::reset();
        torvi::mirror::window_open.store(c.mirror_open);
        torvi::mirror::recording.store(c.mirror_recording);
        torvi::webcam::recording.store(c.cam_recording);
        {
            const auto& status = core->feature<torvi::features::WebcamFeature>().status;
            std::lock_guard lk(status->mu);
            status->in_use = c.cam_in_use;
        }
        run(cmd::SetRecording{c.screen});
        auto m = next_of<torvi::mirror::msg::Record>(mirror);
        auto w = next_of<torvi::webcam::msg::Record>(webcam);
        EXPECT_EQ(m.has_value(), c.mirror_record.has_value()) << c.what;
        if (m && c.mirror_record) {
            EXPECT_EQ(m->on, *c.mirror_record) << c.what;
        }
        EXPECT_EQ(w.has_value(), c.webcam_record.has_value()) << c.what;
        if (w && c.webcam_record) {
            EXPECT_EQ(w->on, *c.webcam_record) << c.what;
        }
        if (c.failure)
            EXPECT_TRUE(activity_has(8, c.failure)) << c.what;
        else
            EXPECT_TRUE(activity().empty()) << c.what;
    }
    torvi::mirror::recording.store(false);
    torvi::webcam::recording.store(false);
}

}  // namespace
