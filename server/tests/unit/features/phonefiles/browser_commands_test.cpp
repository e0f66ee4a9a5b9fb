#include "support/commands_fixture.hpp"
#include "link/linkstr.hpp"

using namespace torvi::test::command_rig;

namespace {

TEST_F(Commands, PhoneBrowserOpensFoldersAndFetchesFilesOnly) {
    torvi::phonefs::detail::reset();
    link_up();
    torvi::main::phone_app_version_code.store(2'024'003);
    run(cmd::BrowsePhoneFolder{"DCIM"});
    ASSERT_EQ(link_sent().size(), 1u);
    answer_dcim();

    // A file or a place past the list opens nothing; a folder or a place past
    // the list fetches nothing.
    const auto shown = torvi::phonefs::browser_state().changes;
    run(cmd::OpenPhoneEntry{1, "a.jpg", shown});
    run(cmd::OpenPhoneEntry{2, "", shown});
    run(cmd::FetchPhoneFile{0, true, "Camera", shown});
    run(cmd::FetchPhoneFile{5, false, "", shown});
    EXPECT_TRUE(link_sent().empty());
    EXPECT_TRUE(activity().empty());

    // Another name at that place, or a listing that changed since: nothing.
    run(cmd::FetchPhoneFile{1, false, "b.jpg", shown});
    run(cmd::FetchPhoneFile{1, false, "a.jpg", shown + 1});
    run(cmd::OpenPhoneEntry{0, "Camera", shown - 1});
    EXPECT_TRUE(link_sent().empty());

    run(cmd::FetchPhoneFile{1, false, "a.jpg", shown});
    auto sent = link_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, 24);
    std::size_t at = 1;
    EXPECT_EQ(sent[0].payload[0], 0) << "saved, not opened";
    EXPECT_EQ(torvi::linkstr::read_str(sent[0].payload, at), "DCIM/a.jpg");
    EXPECT_TRUE(activity_has(1, "Baixar pedido ao celular: a.jpg"));

    {
        std::lock_guard lk(core->workers.link->mu);
        core->workers.link->session.reset();
    }
    run(cmd::FetchPhoneFile{1, true, "a.jpg", torvi::phonefs::browser_state().changes});
    EXPECT_EQ(torvi::phonefs::browser_state().message, "Celular desconectado");
    torvi::phonefs::detail::reset();
}

// The window showed DCIM; a new listing of another folder lands before the
// click reaches the core.
TEST_F(Commands, AClickOnAReplacedListingFetchesNothing) {
    torvi::phonefs::detail::reset();
    link_up();
    torvi::main::phone_app_version_code.store(2'024'003);
    run(cmd::BrowsePhoneFolder{"DCIM"});
    answer_dcim();
    (void)link_sent();
    const auto shown = torvi::phonefs::browser_state().changes;

    run(cmd::BrowsePhoneFolder{"Music"});
    answer("Music", {{"Albums", true, 0, 0}, {"a.jpg", false, 99, 0}});
    (void)link_sent();

    run(cmd::FetchPhoneFile{1, true, "a.jpg", shown});
    run(cmd::OpenPhoneEntry{0, "Camera", shown});
    EXPECT_TRUE(link_sent().empty()) << "same name, other listing";
    EXPECT_TRUE(activity().empty());

    // After the refresh the window names the new listing.
    run(cmd::FetchPhoneFile{1, true, "a.jpg", torvi::phonefs::browser_state().changes});
    auto sent = link_sent();
    ASSERT_EQ(sent.size(), 1u);
    std::size_t at = 1;
    EXPECT_EQ(torvi::linkstr::read_str(sent[0].payload, at), "Music/a.jpg");
    torvi::phonefs::detail::reset();
}

}  // namespace
