#include "link/netpath.hpp"

#include "base/appstate.hpp"
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace torvi;
using netpath::FirewallState;
using netpath::NetAdapter;

namespace {

NetAdapter adapter(std::string desc, std::uint32_t index, std::uint32_t metric, bool up, bool gw,
                   std::vector<std::pair<netpath::Ipv4, std::uint8_t>> prefixes = {}) {
    NetAdapter a;
    a.description = std::move(desc);
    a.if_index = index;
    a.ipv6_if_index = index;
    a.metric = metric;
    a.up = up;
    a.has_gateway = gw;
    a.prefixes = std::move(prefixes);
    return a;
}

bool log_has(std::string_view text) {
    for (const auto& l : log::recent_lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

TEST(NetpathAdapter, UsbWordsAndDriverDescriptions) {
    struct Case { std::string_view desc; bool usb; };
    const Case cases[] = {
        {"Remote NDIS based Internet Sharing Device", true},
        {"REMOTE NDIS COMPATIBLE DEVICE", true},
        {"rndis_host (usb0)", true},
        {"UsbNcm Host Device", true},
        {"Intel(R) Wi-Fi 6 AX201", false},
        {"cdc_ether (usb0)", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(netpath::is_usb_adapter(c.desc), c.usb) << c.desc;

    EXPECT_TRUE(netpath::is_usb_adapter(netpath::describe("rndis_host", "usb0")));
    EXPECT_TRUE(netpath::is_usb_adapter(netpath::describe("cdc_ncm", "enx0a")));
    EXPECT_FALSE(netpath::is_usb_adapter(netpath::describe("iwlwifi", "wlp2s0")));
    EXPECT_FALSE(netpath::is_usb_adapter(netpath::describe("", "veth0")));
}

TEST(NetpathAdapter, PeerTestTakesFirstUpAdapterHoldingTheAddress) {
    const netpath::Ipv4 phone{192, 168, 42, 129};
    struct Case { const char* name; std::vector<NetAdapter> list; std::optional<netpath::Ipv4> addr; bool peer; };
    const Case cases[] = {
        {"usb holds it", {adapter("rndis_host (usb0)", 3, 100, true, true, {{{192, 168, 42, 10}, 24}})}, phone, true},
        {"no address", {adapter("rndis_host (usb0)", 3, 100, true, true, {{{192, 168, 42, 10}, 24}})}, std::nullopt, false},
        {"usb down", {adapter("rndis_host (usb0)", 3, 100, false, true, {{{192, 168, 42, 10}, 24}})}, phone, false},
        {"first match is wifi",
         {adapter("iwlwifi (wlan0)", 2, 600, true, true, {{{192, 168, 0, 0}, 16}}),
          adapter("rndis_host (usb0)", 3, 100, true, true, {{{192, 168, 42, 10}, 24}})}, phone, false},
        {"down wifi skipped",
         {adapter("iwlwifi (wlan0)", 2, 600, false, true, {{{192, 168, 0, 0}, 16}}),
          adapter("rndis_host (usb0)", 3, 100, true, true, {{{192, 168, 42, 10}, 24}})}, phone, true},
        {"length 0 never matches", {adapter("rndis_host (usb0)", 3, 0, true, false, {{{0, 0, 0, 0}, 0}})}, phone, false},
        {"length 33 never matches", {adapter("rndis_host (usb0)", 3, 0, true, false, {{phone, 33}})}, phone, false},
        {"length 32 exact", {adapter("rndis_host (usb0)", 3, 0, true, false, {{phone, 32}})}, phone, true},
        {"length 32 other", {adapter("rndis_host (usb0)", 3, 0, true, false, {{{192, 168, 42, 128}, 32}})}, phone, false},
        {"length 1", {adapter("rndis_host (usb0)", 3, 0, true, false, {{{128, 0, 0, 0}, 1}})}, phone, true},
    };
    for (const auto& c : cases) EXPECT_EQ(netpath::is_usb_peer(c.list, c.addr), c.peer) << c.name;
}

TEST(NetpathAdapter, RouteTestOffersRepairOnlyWhenTheCableWins) {
    const auto usb = [](std::uint32_t m, bool up = true, bool gw = true) {
        return adapter("rndis_host (usb0)", 5, m, up, gw);
    };
    const auto wifi = [](std::uint32_t m, bool up = true, bool gw = true) {
        return adapter("iwlwifi (wlan0)", 2, m, up, gw);
    };
    struct Case { const char* name; std::vector<NetAdapter> list; std::optional<std::uint32_t> index; };
    const Case cases[] = {
        {"equal metrics", {wifi(25), usb(25)}, 5},
        {"wifi preferred", {wifi(20), usb(25)}, std::nullopt},
        {"usb lower", {usb(100), wifi(600)}, 5},
        {"only usb has a gateway", {usb(100), wifi(600, true, false)}, std::nullopt},
        {"usb down", {usb(100, false), wifi(600)}, std::nullopt},
        {"usb without gateway", {usb(100, true, false), wifi(600)}, std::nullopt},
        {"no usb", {wifi(600)}, std::nullopt},
        {"empty", {}, std::nullopt},
        {"lowest usb first on ties",
         {adapter("USB NCM host (cdc_ncm, usb1)", 7, 50, true, true), usb(50), wifi(600)}, 7},
    };
    for (const auto& c : cases) {
        auto r = netpath::usb_interfaces(c.list);
        EXPECT_EQ(r ? std::optional(r->if_index) : std::nullopt, c.index) << c.name;
    }
    EXPECT_FALSE(netpath::usb_present({usb(1, false), wifi(1)}));
    EXPECT_TRUE(netpath::usb_present({wifi(1), usb(1, true, false)}));
}

TEST(NetpathAdapter, RepairMetricBeatsThePcsOwnConnections) {
    EXPECT_EQ(netpath::metric_for({adapter("iwlwifi (wlan0)", 2, 25, true, true)}, 5), 500u);
    EXPECT_EQ(netpath::metric_for({adapter("iwlwifi (wlan0)", 2, 600, true, true),
                                   adapter("e1000e (eth0)", 3, 100, true, true)}, 5), 601u);
    // Its own and other cables' metrics do not raise it.
    EXPECT_EQ(netpath::metric_for({adapter("rndis_host (usb0)", 5, 900, true, true),
                                   adapter("rndis_host (usb1)", 6, 900, true, true)}, 5), 500u);
}

// ---- Over faked platform services -------------------------------------------

struct FakeFirewall : platform::Firewall {
    std::mutex m;
    std::condition_variable cv;
    platform::PortRule rule = platform::PortRule::Closed;
    platform::PortRule wifi_rule = platform::PortRule::Open;
    std::vector<std::vector<std::string>> wifi_asked, cable_asked;
    bool accept = true;   // the user accepts the prompt
    bool release = true;  // open_port returns at once
    int opens = 0;

    platform::PortRule port_rule(std::uint16_t port) override {
        EXPECT_EQ(port, 12345);
        std::lock_guard l(m);
        return rule;
    }
    // The Wi-Fi's zone holds wlan0; the rest are in the other zone.
    platform::PortRule port_rule_on(std::uint16_t port, const std::vector<std::string>& interfaces) override {
        EXPECT_EQ(port, 12345);
        std::lock_guard l(m);
        const bool wifi = std::find(interfaces.begin(), interfaces.end(), "wlan0") != interfaces.end();
        (wifi ? wifi_asked : cable_asked).push_back(interfaces);
        return wifi ? wifi_rule : rule;
    }
    void open_port(std::uint16_t) override {
        std::unique_lock l(m);
        ++opens;
        cv.notify_all();
        cv.wait(l, [&] { return release; });
        if (accept) rule = wifi_rule = platform::PortRule::Open;
    }
};

class NetpathFake : public ::testing::Test {
protected:
    std::vector<platform::NetInterface> ifaces;
    std::vector<std::tuple<std::uint32_t, platform::IpFamily, std::uint32_t>> metric_calls;
    std::vector<std::vector<std::string>> elevated_calls;
    std::shared_ptr<FakeFirewall> fw = std::make_shared<FakeFirewall>();
    bool threads_start = true;
    std::mutex threads_m;
    std::vector<std::thread> threads;
    netpath::Services saved;

    void SetUp() override {
        netpath::Services s;
        s.list_interfaces = [this] { return std::expected<std::vector<platform::NetInterface>, std::string>(ifaces); };
        s.set_route_metric = [this](std::uint32_t i, platform::IpFamily f, std::uint32_t m)
            -> std::expected<void, std::string> {
            metric_calls.emplace_back(i, f, m);
            for (auto& n : ifaces)
                if (n.index == i && f == platform::IpFamily::V4) n.metric = m;
            return {};
        };
        s.run_elevated = [this](const std::string&, const std::vector<std::string>& args)
            -> std::expected<int, std::string> {
            elevated_calls.push_back(args);
            // Stands in for the elevated copy of the program.
            return netpath::set_metric(args.at(1), args.at(2));
        };
        s.firewall = fw;
        s.start_thread = [this](std::function<void()> f) {
            if (!threads_start) return false;
            std::lock_guard l(threads_m);
            threads.emplace_back(std::move(f));
            return true;
        };
        saved = netpath::detail::replace_services(std::move(s));
        appstate::detail::reset();
    }
    void TearDown() override {
        join();
        netpath::detail::replace_services(std::move(saved));
    }
    void join() {
        std::lock_guard l(threads_m);
        for (auto& t : threads) t.join();
        threads.clear();
    }
    static platform::NetInterface iface(std::string name, std::string driver, std::uint32_t index,
                                        std::uint32_t metric, bool route = true) {
        platform::NetInterface n;
        n.name = std::move(name);
        n.driver = std::move(driver);
        n.index = index;
        n.ipv6 = true;
        n.up = true;
        n.default_route = route;
        n.metric = metric;
        return n;
    }
};

TEST_F(NetpathFake, NetMetricArguments) {
    ifaces = {iface("wlan0", "iwlwifi", 2, 600), iface("usb0", "rndis_host", 12, 100)};
    struct Case { std::string v4, v6; int code; };
    const Case cases[] = {
        {"x", "0", 2}, {"", "0", 2}, {"+", "0", 2}, {"12", "-1", 2}, {"4294967296", "0", 2}, {" 12", "0", 2},
        {"99", "0", 3},  // no such adapter
        {"2", "0", 3},   // not a USB adapter
    };
    for (const auto& c : cases) EXPECT_EQ(netpath::set_metric(c.v4, c.v6), c.code) << c.v4 << " " << c.v6;
    EXPECT_TRUE(metric_calls.empty());

    EXPECT_EQ(netpath::set_metric("+12", "0"), 0);
    ASSERT_EQ(metric_calls.size(), 1u);  // IPv4 only
    EXPECT_EQ(metric_calls[0], std::make_tuple(12u, platform::IpFamily::V4, 601u));
    EXPECT_TRUE(log_has("[USB] métrica 601 na interface 12: ok"));

    metric_calls.clear();
    EXPECT_EQ(netpath::set_metric("12", "12"), 0);
    EXPECT_EQ(metric_calls.size(), 2u);
    metric_calls.clear();
    EXPECT_EQ(netpath::set_metric("12", "2"), 0);  // another adapter's IPv6 is left alone
    EXPECT_EQ(metric_calls.size(), 1u);
}

TEST_F(NetpathFake, NetMetricReportsAFailedChange) {
    ifaces = {iface("usb0", "cdc_ncm", 12, 100)};
    auto s = netpath::system_services();
    s.list_interfaces = [this] { return std::expected<std::vector<platform::NetInterface>, std::string>(ifaces); };
    s.set_route_metric = [](std::uint32_t, platform::IpFamily, std::uint32_t) -> std::expected<void, std::string> {
        return std::unexpected("Operation not permitted");
    };
    auto mine = netpath::detail::replace_services(std::move(s));
    EXPECT_EQ(netpath::set_metric("12", "0"), 1);
    EXPECT_TRUE(log_has("[USB] métrica 500 na interface 12: falhou"));
    netpath::detail::replace_services(std::move(mine));
}

TEST_F(NetpathFake, RepairRunsElevatedAndReportsBack) {
    ifaces = {iface("wlan0", "iwlwifi", 2, 600), iface("usb0", "rndis_host", 12, 100)};
    netpath::refresh_adapters();
    ASSERT_TRUE(netpath::usb_present());
    ASSERT_TRUE(netpath::usb_interfaces());

    netpath::start_metric_thread();
    netpath::start_metric_thread();  // while the first waits: nothing more
    join();
    ASSERT_EQ(elevated_calls.size(), 1u);
    EXPECT_EQ(elevated_calls[0], (std::vector<std::string>{"--net-metric", "12", "12"}));
    EXPECT_FALSE(netpath::metric_fix_running());
    EXPECT_FALSE(netpath::usb_interfaces());
    EXPECT_TRUE(log_has("[USB] internet do PC fora do cabo (rndis_host (usb0), interface 12): aplicado"));
    auto feed = appstate::activity_copy();
    ASSERT_FALSE(feed.empty());
    EXPECT_EQ(feed.front().text, "Cabo USB: o PC voltou a usar a própria internet");

    netpath::start_metric_thread();  // repaired: nothing to do
    join();
    EXPECT_EQ(elevated_calls.size(), 1u);
}

TEST_F(NetpathFake, RefusedRepairAndUnstartableThread) {
    ifaces = {iface("wlan0", "iwlwifi", 2, 600), iface("usb0", "rndis_host", 12, 100)};
    netpath::refresh_adapters();
    auto s = netpath::system_services();
    s.list_interfaces = [this] { return std::expected<std::vector<platform::NetInterface>, std::string>(ifaces); };
    s.run_elevated = [](const std::string&, const std::vector<std::string>&) -> std::expected<int, std::string> {
        return 126;  // dismissed prompt
    };
    s.start_thread = [](std::function<void()> f) { f(); return true; };
    auto mine = netpath::detail::replace_services(s);
    netpath::refresh_adapters();
    netpath::start_metric_thread();
    EXPECT_FALSE(netpath::metric_fix_running());
    EXPECT_TRUE(log_has("interface 12): não aplicado (pedido de administrador recusado?)"));
    EXPECT_TRUE(appstate::activity_copy().empty());

    s.start_thread = [](std::function<void()>) { return false; };
    netpath::detail::replace_services(s);
    netpath::refresh_adapters();
    netpath::start_metric_thread();
    EXPECT_FALSE(netpath::metric_fix_running());
    netpath::detail::replace_services(std::move(mine));
}

TEST_F(NetpathFake, EnumerationFailureEmptiesTheCache) {
    ifaces = {iface("usb0", "rndis_host", 12, 100)};
    netpath::refresh_adapters();
    ASSERT_EQ(netpath::cached_adapters().size(), 1u);
    auto s = netpath::system_services();
    s.list_interfaces = [] { return std::expected<std::vector<platform::NetInterface>, std::string>(std::unexpect, "x"); };
    auto mine = netpath::detail::replace_services(std::move(s));
    netpath::refresh_adapters();
    EXPECT_TRUE(netpath::cached_adapters().empty());
    netpath::detail::replace_services(std::move(mine));
}

TEST_F(NetpathFake, FirewallCheckThenSetUp) {
    EXPECT_EQ(netpath::firewall_state(), FirewallState::Unknown);
    netpath::start_firewall_check();
    join();
    EXPECT_EQ(netpath::firewall_state(), FirewallState::Missing);
    EXPECT_TRUE(netpath::firewall_warning(netpath::firewall_state()));

    {
        std::lock_guard l(fw->m);
        fw->release = false;
    }
    netpath::start_firewall_thread();
    EXPECT_EQ(netpath::firewall_state(), FirewallState::SetUpRunning);
    EXPECT_TRUE(netpath::firewall_busy(netpath::firewall_state()));
    netpath::start_firewall_thread();  // second press
    {
        std::unique_lock l(fw->m);
        fw->cv.wait(l, [&] { return fw->opens > 0; });
        fw->release = true;
        fw->cv.notify_all();
    }
    join();
    EXPECT_EQ(fw->opens, 1);
    EXPECT_EQ(netpath::firewall_state(), FirewallState::Exists);
    EXPECT_FALSE(netpath::firewall_warning(netpath::firewall_state()));
    EXPECT_TRUE(log_has("[FIREWALL] regra para todas as redes (inclusive cabo USB): aplicada"));

    // A start-up check finishing late leaves the set-up's answer alone.
    fw->rule = platform::PortRule::Closed;
    EXPECT_EQ(netpath::firewall_check_cached(), FirewallState::Exists);
    EXPECT_EQ(netpath::firewall_state(), FirewallState::Exists);
}

// The Wi-Fi row asks about the wireless interfaces only, and only a closed
// port there is a warning.
TEST_F(NetpathFake, WifiZoneCheckedAtStartAndAfterTheSetUp) {
    ifaces = {iface("eth0", "e1000e", 2, 100), iface("wlan0", "iwlwifi", 3, 600), iface("usb0", "rndis_host", 4, 50)};
    ifaces[1].wireless = true;
    const struct {
        platform::PortRule rule;
        bool blocked;
    } cases[] = {{platform::PortRule::Open, false}, {platform::PortRule::NoManager, false},
                 {platform::PortRule::Closed, true}};
    for (const auto& c : cases) {
        netpath::detail::reset();
        fw->wifi_rule = c.rule;
        EXPECT_FALSE(netpath::wifi_firewall_blocked());  // not yet checked
        netpath::start_firewall_check();
        join();
        EXPECT_EQ(netpath::wifi_firewall_blocked(), c.blocked);
    }
    EXPECT_EQ(fw->wifi_asked.back(), std::vector<std::string>{"wlan0"});

    netpath::start_firewall_thread();
    join();
    EXPECT_FALSE(netpath::wifi_firewall_blocked());
}

// The cable's row warns only when the cable's own zone lacks the port, with
// or without a cable in.
TEST_F(NetpathFake, CableRowAsksTheCablesZoneOnly) {
    using platform::PortRule;
    const struct {
        bool cable_in;
        PortRule cable, wifi;
        bool warning;
    } cases[] = {
        {true, PortRule::Open, PortRule::Closed, false},  {true, PortRule::Closed, PortRule::Open, true},
        {false, PortRule::Closed, PortRule::Open, true}, {false, PortRule::Open, PortRule::Closed, false},
    };
    for (const auto& c : cases) {
        netpath::detail::reset();
        ifaces = {iface("wlan0", "iwlwifi", 3, 600)};
        ifaces[0].wireless = true;
        if (c.cable_in) ifaces.push_back(iface("usb0", "rndis_host", 4, 50));
        fw->rule = c.cable;
        fw->wifi_rule = c.wifi;
        fw->cable_asked.clear();
        netpath::start_firewall_check();
        join();
        EXPECT_EQ(netpath::firewall_warning(netpath::firewall_state()), c.warning) << c.cable_in;
        EXPECT_EQ(netpath::wifi_firewall_blocked(), c.wifi == PortRule::Closed);
        ASSERT_EQ(fw->cable_asked.size(), 1u);
        EXPECT_EQ(fw->cable_asked[0], c.cable_in ? std::vector<std::string>{"usb0"} : std::vector<std::string>{});
    }
}

// No firewall and an unread one are no warning, and the rows learn which.
TEST_F(NetpathFake, FirewallReaderFollowsTheCheck) {
    using platform::PortRule;
    const struct {
        PortRule rule;
        netpath::FirewallReader reader;
        bool warning;
    } cases[] = {
        {PortRule::Open, netpath::FirewallReader::Firewalld, false},
        {PortRule::Closed, netpath::FirewallReader::Firewalld, true},
        {PortRule::NoManager, netpath::FirewallReader::None, false},
        {PortRule::Unread, netpath::FirewallReader::Unread, false},
    };
    for (const auto& c : cases) {
        netpath::detail::reset();
        fw->rule = c.rule;
        fw->wifi_rule = c.rule;
        netpath::start_firewall_check();
        join();
        EXPECT_EQ(netpath::firewall_reader(), c.reader) << static_cast<int>(c.rule);
        EXPECT_EQ(netpath::firewall_warning(netpath::firewall_state()), c.warning) << static_cast<int>(c.rule);
        EXPECT_EQ(netpath::wifi_firewall_blocked(), c.rule == PortRule::Closed);
    }
}

TEST_F(NetpathFake, FirewallRefusedNoManagerAndUnstartableThread) {
    fw->accept = false;
    netpath::start_firewall_thread();
    join();
    EXPECT_EQ(netpath::firewall_state(), FirewallState::Missing);
    EXPECT_TRUE(log_has("(inclusive cabo USB): não aplicada (pedido de administrador recusado?)"));

    threads_start = false;
    netpath::start_firewall_thread();
    EXPECT_EQ(netpath::firewall_state(), FirewallState::Missing);  // not stuck at "running"
    threads_start = true;

    netpath::detail::reset();
    fw->rule = platform::PortRule::NoManager;
    EXPECT_EQ(netpath::firewall_check_cached(), FirewallState::Unknown);
    EXPECT_EQ(netpath::firewall_state(), FirewallState::Exists);
    EXPECT_FALSE(netpath::firewall_warning(netpath::firewall_state()));
    EXPECT_TRUE(log_has("[FIREWALL] nenhum gerenciador de firewall ativo"));
}

}  // namespace

namespace {

TEST(NetpathFirewalld, NoSystemBusMeansNoManager) {
    const char* old = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string saved = old ? old : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/torvi-test-bus", 1);
    EXPECT_EQ(platform::make_firewall()->port_rule(12345), platform::PortRule::NoManager);
    if (old) setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1); else unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
