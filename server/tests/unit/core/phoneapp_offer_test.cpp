// The core's phone-app offer: hashed off the core thread, announced in the
// PC hello, put in the listener's slot, and shown in the diagnostics file.
#include "core/corestate.hpp"

#include "base/appstate.hpp"
#include "phone_wire.hpp"
#include "platform/shell.hpp"
#include "support/core_phone.hpp"
#include "support/eventually.hpp"
#include "support/fake_bus.hpp"
#include "support/fake_file_manager.hpp"

#include <gtest/gtest.h>


#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
namespace up = torvi::update;
using torvi::test::read_file;
using torvi::test::write_file;
using namespace std::chrono_literals;

namespace {

// Whether a thread of that name is at work now (running or reading the
// disk), not waiting for its next job.
bool thread_busy(const std::string& name) {
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(e.path() / "comm");
        std::string comm;
        std::getline(in, comm);
        if (comm != name) continue;
        std::ifstream st(e.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
        const auto at = stat.rfind(')');
        if (at != std::string::npos && at + 2 < stat.size()) return stat[at + 2] == 'R' || stat[at + 2] == 'D';
    }
    return false;
}

class Offer : public torvi::test::CorePhoneFixture {
protected:
    void SetUp() override {
        CorePhoneFixture::SetUp();
        torvi::appstate::detail::reset();
        fs::create_directories(dir());
        core->phone_app = up::PhoneAppScanner({dir()});
        core->set_require_pairing(false);
    }
    fs::path dir() const { return home.root() / "programa"; }

    // Turns of the core's loop until the offer is in (or gone).
    bool offered(bool want) {
        return torvi::testing::eventually([&] {
            core->periodic(now);
            return core->phone_app.offer().has_value() == want;
        }, 60s);
    }
    std::optional<torvi::link::OfferedFile> slot() {
        std::lock_guard lk(core->workers.package_path->mu);
        return core->workers.package_path->value;
    }
};

TEST_F(Offer, PingIsAnsweredWhileThePackageIsHashed) {
    write_file(dir() / "torvi.apk", "");
    fs::resize_file(dir() / "torvi.apk", up::max_package_size);
    from_phone(start());
    ASSERT_TRUE(core->session());
    core->periodic(now);  // the first scan hands the package to the worker
    // The hash is under way on its own thread, and the Pong comes meanwhile.
    ASSERT_TRUE(torvi::testing::eventually([] { return thread_busy("torvi-apk-hash"); }, 10s));
    from_phone(peer::ping(1, 3.5f));
    EXPECT_TRUE(reply(peer::type::pong));
    EXPECT_TRUE(thread_busy("torvi-apk-hash")) << "the Pong came while the package was still hashed";
    EXPECT_FALSE(core->phone_app.take_result()) << "nor was the hash done";
    ASSERT_TRUE(offered(true));
    EXPECT_EQ(core->phone_app.offer()->size, up::max_package_size);
}

TEST_F(Offer, HelloAndListenerSlotFollowTheOffer) {
    write_file(dir() / "torvi-2.apk", "abc");
    write_file(dir() / "Torvi-android.version", "2.30.1 2030001");
    from_phone(start());
    core->periodic(now);
    auto bare = reply(peer::type::pc_hello);
    ASSERT_TRUE(bare);
    EXPECT_EQ(peer::parse_pc_hello(*bare)->features, 0x77u);
    EXPECT_FALSE(slot());

    ASSERT_TRUE(offered(true));
    ASSERT_TRUE(slot());
    EXPECT_EQ(slot()->path, dir() / "torvi-2.apk");
    EXPECT_EQ(slot()->size, 3u);
    EXPECT_EQ(core->build_snapshot(now).offered_app_version, "2.30.1");
    now += 5s;
    from_phone(peer::ping(2, 1.0f));  // keeps the session
    core->periodic(now);
    auto with = reply(peer::type::pc_hello);
    ASSERT_TRUE(with);
    const auto h = peer::parse_pc_hello(*with);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->features, 0x7Fu);
    EXPECT_TRUE(h->offer);
    EXPECT_EQ(h->version_code, 2030001u);
    EXPECT_EQ(h->size, 3u);
    EXPECT_EQ(h->sha256, core->phone_app.offer()->sha256);
    EXPECT_EQ(h->file_name, "2.30.1");

    // Removed: the next scan withdraws the offer and empties the slot.
    fs::remove(dir() / "torvi-2.apk");
    now += 5s;
    from_phone(peer::ping(3, 1.0f));
    core->periodic(now);
    auto gone = reply(peer::type::pc_hello);
    ASSERT_TRUE(gone);
    EXPECT_EQ(peer::parse_pc_hello(*gone)->features, 0x77u);
    EXPECT_FALSE(slot());
}

// The folder is read again when the system reports the copy, not on the 5 s tick.
TEST_F(Offer, APackageCopiedInIsOfferedWithoutWaitingForTheTick) {
    core->periodic(now);
    ASSERT_FALSE(core->phone_app.offer());
    const auto hashes = core->phone_app.hashes_started();
    write_file(dir() / "torvi.apk", "abc");
    now += torvi::main::Rescans::settle;
    core->periodic(now);
    EXPECT_EQ(core->phone_app.hashes_started(), hashes + 1);
    ASSERT_TRUE(offered(true));

    // Changes close together wait for one read, settle after the last read.
    write_file(dir() / "notes.txt", "a");
    now += 10ms;
    core->periodic(now);
    fs::remove(dir() / "torvi.apk");
    now += 10ms;
    core->periodic(now);
    EXPECT_TRUE(core->phone_app.offer()) << "read again before the changes settled";
    now += torvi::main::Rescans::settle;
    core->periodic(now);
    EXPECT_FALSE(core->phone_app.offer());
    EXPECT_FALSE(slot());
}

TEST_F(Offer, DiagnosticsShowTheOfferAndTheFileManagerShowsTheFile) {
    const fs::path shown = home.root() / "shown";
    torvi::test::FakeBusService fm(home.root(), torvi::test::fake_file_manager, {shown.string()});
    TORVI_NEED(fm);
    const char* old_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved_bus = old_bus ? old_bus : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", fm.address().c_str(), 1);

    const auto desktop = home.root() / "Mesa";
    fs::create_directories(desktop);
    write_file(home.config() / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desktop.string() + "\"\n");
    write_file(dir() / "torvi.apk", std::string(2048, 'a'));
    write_file(dir() / "torvi.version", "1.8.0 108");
    ASSERT_TRUE(offered(true));

    core->handle_command(torvi::ui::cmd::SaveDiagnostics{}, now);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(desktop)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(read_file(files[0]).find("\nSessão: nenhuma\n"), std::string::npos);
    EXPECT_NE(read_file(files[0]).find("\nAPK para o celular: 1.8.0 (código 108, 2 KB)\n"), std::string::npos);
    EXPECT_TRUE(torvi::testing::eventually([&] { return fs::exists(shown) && !read_file(shown).empty(); }, 10s));
    EXPECT_EQ(read_file(shown), torvi::platform::file_uri(files[0]) + "\n");

    if (old_bus)
        setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
