// Main for the tests that need a real X server: starts Xvfb on a free display
// and runs Qt on xcb against it.
#include "support/x11.hpp"
#include "xvfb_process.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace torvi::test {
std::string x11_unavailable;
}

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing |= std::string(argv[i]).starts_with("--gtest_list_tests");
    torvi::testx::XvfbProcess x;
    if (!listing) x = torvi::testx::start_xvfb("1920x1080x24");
    if (x.pid != 0) {
        setenv("DISPLAY", x.display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else if (!listing && !x.missing) {
        // Installed but not up: every test here fails rather than skips.
        std::fprintf(stderr, "%s\n", x.why.c_str());
        return 1;
    } else {
        torvi::test::x11_unavailable = listing ? "listing only" : x.why;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int rc = 1;
    {
        QApplication app(argc, argv);  // the tray's menu is a widget
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    torvi::testx::stop_xvfb(x);
    return rc;
}
