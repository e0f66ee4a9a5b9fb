#include "support/commands_fixture.hpp"

using namespace torvi::test::command_rig;

namespace {

// With no sound panel on the desktop the user learns why nothing opened.
TEST_F(Commands, SoundSettingsThatCannotOpenSayWhy) {
    sound_settings_missing = true;
    run(torvi::ui::cmd::OpenSoundSettings{});
    EXPECT_TRUE(activity_has(torvi::appstate::kind::failure,
                             "Configurações de som: nenhum painel encontrado (instale o pavucontrol)"));
}

}  // namespace
