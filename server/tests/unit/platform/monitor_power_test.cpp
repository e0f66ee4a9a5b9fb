#include "platform/monitor.hpp"

#include "support/xvfb.hpp"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros would clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <cstdlib>

namespace {

struct DisplayEnv {
    explicit DisplayEnv(const char* value) {
        if (const char* d = std::getenv("DISPLAY")) old = d;
        if (value) setenv("DISPLAY", value, 1);
        else unsetenv("DISPLAY");
    }
    ~DisplayEnv() {
        if (old.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", old.c_str(), 1);
    }
    std::string old;
};

}  // namespace

TEST(MonitorPower, OffThroughDpmsOrTheReasonItCannot) {
    {
        DisplayEnv none(nullptr);
        const auto r = torvi::platform::default_monitors()->power_off();
        ASSERT_FALSE(r);
        EXPECT_FALSE(r.error().empty());
    }
    torvi::test::Xvfb x;
    TORVI_NEED(x);
    DisplayEnv env(x.name().c_str());
    Display* d = XOpenDisplay(x.name().c_str());
    ASSERT_NE(d, nullptr);
    int ev = 0, err = 0;
    const bool dpms = DPMSQueryExtension(d, &ev, &err) && DPMSCapable(d);
    const auto r = torvi::platform::default_monitors()->power_off();
    if (!dpms) {
        // Xvfb has no DPMS: the user gets the reason, not a claim that the screen went off.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "the X display does not support DPMS");
    } else {
        EXPECT_TRUE(r) << r.error();
        CARD16 level = 0;
        BOOL on = False;
        ASSERT_TRUE(DPMSInfo(d, &level, &on));
        EXPECT_EQ(level, DPMSModeOff);
    }
    XCloseDisplay(d);
}
