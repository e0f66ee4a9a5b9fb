#include "desktop/monitor.hpp"

#include "support/fake_bus.hpp"
#include "support/fake_logind.hpp"
#include "support/fake_monitors.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace mon = torvi::monitor;
using torvi::test::FakeMonitors;
using torvi::test::FakePanel;
using torvi::test::panel;

TEST(MonitorBrightness, TargetsAndTexts) {
    struct Case {
        const char* what;
        std::vector<FakePanel> panels;
        const char* value;
        bool ok;
        std::string want;
        std::vector<std::vector<std::uint32_t>> set;  // per panel
    };
    const Case cases[] = {
        {"absolute", {panel(0, 30, 100)}, "50", true, "Brilho 50%", {{50}}},
        {"absolute on an offset range", {panel(20, 30, 80)}, " 50 ", true, "Brilho 50%", {{50}}},
        {"above 100", {panel(0, 30, 100)}, "150", true, "Brilho 100%", {{100}}},
        {"zero", {panel(20, 30, 80)}, "0", true, "Brilho 0%", {{20}}},
        {"up, stopped at the top", {panel(0, 95, 100)}, "+10", true, "Brilho 100%", {{100}}},
        {"minus alone", {panel(0, 50, 100)}, "-", true, "Brilho 40%", {{40}}},
        {"plus with no number", {panel(0, 50, 100)}, "+abc", true, "Brilho 60%", {{60}}},
        {"spaced step", {panel(0, 50, 100)}, "- 5", true, "Brilho 45%", {{45}}},
        {"a huge percentage", {panel(0, 30, 65535)}, "99999999", true, "Brilho 100%", {{65535}}},
        {"a huge step down", {panel(10, 30, 65535)}, "-2147483647", true, "Brilho 0%", {{10}}},
        {"letters", {panel(0, 30, 100)}, "abc", false, "brilho: \"abc\"?", {{}}},
        {"empty", {panel(0, 30, 100)}, "", false, "brilho: \"\"?", {{}}},
        {"inner space", {panel(0, 30, 100)}, "5 0", false, "brilho: \"5 0\"?", {{}}},
        {"past 32 bits", {panel(0, 30, 100)}, "2147483648", false, "brilho: \"2147483648\"?", {{}}},
        {"no monitor", {}, "50", false, "nenhum monitor encontrado", {}},
        {"DDC/CI off", {panel(0, 30, 100, true, false)}, "50", false,
         "o monitor não aceita controle de brilho (DDC/CI desligado no menu do monitor?)", {{}}},
        {"two of three", {panel(0, 30, 100), panel(0, 10, 50), panel(0, 0, 0)}, "50", true,
         "Brilho 50% em 2 monitores", {{50}, {25}, {}}},
        {"a silent one skipped", {panel(0, 30, 100, false), panel(0, 30, 100)}, "70", true, "Brilho 70%", {{}, {70}}},
    };
    for (const auto& c : cases) {
        FakeMonitors m(c.panels);
        const auto r = mon::set_brightness(m, c.value);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.text, c.want) << c.what;
        for (std::size_t i = 0; i < c.set.size(); ++i) EXPECT_EQ(m.panel(i).set, c.set[i]) << c.what << " #" << i;
    }
}

TEST(MonitorBrightness, CurrentAndOff) {
    FakeMonitors over({panel(0, 0, 0), panel(0, 120, 100), panel(0, 10, 100)});
    EXPECT_EQ(mon::current_brightness(over), 120u) << "no upper limit on what a monitor reports";
    FakeMonitors under({panel(20, 10, 80)});
    EXPECT_EQ(mon::current_brightness(under), 0u);
    FakeMonitors none;
    EXPECT_EQ(mon::current_brightness(none), std::nullopt);

    auto r = mon::monitor_off(none);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "Monitor desligado (mexa o mouse para ligar)");
    none.off_error = "cannot open X display \"\"";
    r = mon::monitor_off(none);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "cannot open X display \"\"");
}

TEST(MonitorBacklight, ReadFromSysfsAndWrittenThroughLogind) {
    torvi::test::TempHome home;
    const auto dir = home.root() / "backlight";
    torvi::test::write_file(dir / "intel_backlight" / "brightness", "300\n");
    torvi::test::write_file(dir / "intel_backlight" / "max_brightness", "1000\n");
    const auto calls = home.root() / "calls.txt";
    torvi::test::FakeBusService logind(home.root(), torvi::test::fake_logind_script,
                                       {calls.string(), (home.root() / "locked").string()});
    TORVI_NEED(logind);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", logind.address().c_str(), 1);

    class Panels : public torvi::platform::MonitorSystem {
    public:
        explicit Panels(std::string d) : dir_(std::move(d)) {}
        std::vector<std::unique_ptr<torvi::platform::PhysicalMonitor>> physical_monitors() override {
            return torvi::platform::backlight_panels(dir_);
        }
        std::expected<void, std::string> power_off() override { return {}; }

    private:
        std::string dir_;
    } panels(dir.string());

    EXPECT_EQ(mon::current_brightness(panels), 30u);
    const auto r = mon::set_brightness(panels, "+20");
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "Brilho 50%");
    EXPECT_EQ(torvi::test::read_file(calls), "SetBrightness backlight intel_backlight 500\n");
}
