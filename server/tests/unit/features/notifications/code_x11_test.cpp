// One-time codes from the phone against a real X clipboard, with xclip as
// the other program and the fake notification service. Whether a text the
// user copied meanwhile survives is the restore's own test (CodeRestore).
#include "base/appstate.hpp"
#include "base/settings.hpp"
#include "support/fake_bus.hpp"
#include "support/fake_notifications.hpp"
#include "support/link_events_rig.hpp"
#include "support/temp_home.hpp"
#include "support/x11.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>

namespace feature = torvi::link::feature;
using namespace std::chrono_literals;

namespace {

using torvi::test::spin_until;


// The restore's two minutes: over when the test says so.
struct Minutes {
    std::mutex mu;
    std::condition_variable cv;
    int asked = 0;
    bool over = false;
    std::chrono::seconds wanted{0};
};

class CodeX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!torvi::test::x11_unavailable.empty()) GTEST_SKIP() << torvi::test::x11_unavailable;
        if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "xclip (package xclip) is not installed";
        fake.emplace(home.root(), "body");
        TORVI_NEED(*fake);
        torvi::appstate::detail::reset();
        torvi::settings::detail::reset_cache();
        toasts = std::make_unique<torvi::notify::Toasts>();
        auto [tx, rx] = torvi::chan::unbounded<torvi::link::FeatureEvent>();
        events = std::move(tx);
        torvi::test::LinkEventsParts ctx;
        ctx.link = std::make_shared<torvi::link::LinkState>();
        ctx.events = std::move(rx);
        ctx.work_dir = home.root();
        ctx.toasts = toasts.get();
        ctx.sleep = [m = minutes](std::chrono::seconds d) {
            std::unique_lock lk(m->mu);
            m->wanted = d;
            ++m->asked;
            m->cv.wait(lk, [&] { return m->over; });
        };
        ASSERT_TRUE(torvi::test::start_link_events(std::move(ctx)));
    }
    void TearDown() override {
        pass_minutes();
        events = {};
    }

    void copy(const std::string& text) {
        const auto f = home.root() / "copy.txt";
        torvi::test::write_file(f, text);
        const int before = changed;
        const auto c = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [this] { ++changed; });
        ASSERT_EQ(std::system(("xclip -selection clipboard -i '" + f.string() + "' >/dev/null 2>&1").c_str()), 0);
        ASSERT_TRUE(spin_until([&] { return changed > before; }));
        QObject::disconnect(c);
    }
    void send_code() {
        feature::Notification n;
        n.app = "Banco";
        n.title = "Seu código";
        n.text = "Use 123456";
        n.code = "123456";
        ASSERT_TRUE(events.send(n));
        // The restore starts last, so the copy and the toast came before it.
        ASSERT_TRUE(spin_until([&] {
            std::lock_guard lk(minutes->mu);
            return minutes->asked == 1;
        }));
    }
    void pass_minutes() {
        std::lock_guard lk(minutes->mu);
        minutes->over = true;
        minutes->cv.notify_all();
    }

    torvi::test::TempHome home;
    std::optional<torvi::test::FakeNotifications> fake;
    std::unique_ptr<torvi::notify::Toasts> toasts;
    torvi::chan::Sender<torvi::link::FeatureEvent> events;
    std::shared_ptr<Minutes> minutes = std::make_shared<Minutes>();
    int changed = 0;
};

}  // namespace

TEST_F(CodeX11, ACodeIsASecretOnTheClipboardAndThePreviousTextComesBack) {
    copy("texto de antes");
    send_code();
    EXPECT_EQ(torvi::test::x_clipboard("UTF8_STRING"), "123456");
    EXPECT_EQ(torvi::test::x_clipboard("x-kde-passwordManagerHint"), "secret");
    EXPECT_EQ(minutes->wanted, 120s);
    const auto calls = fake->calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("|Código 123456 copiado|"), std::string::npos) << calls[0];
    EXPECT_NE(calls[0].find("transient=true;"), std::string::npos) << calls[0];

    pass_minutes();
    ASSERT_TRUE(spin_until([] { return QGuiApplication::clipboard()->text() == "texto de antes"; }));
    EXPECT_EQ(torvi::test::x_clipboard("UTF8_STRING"), "texto de antes");
    EXPECT_NE(torvi::test::x_clipboard("x-kde-passwordManagerHint"), "secret");
}
