#include "link/netpath.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <thread>

namespace torvi::netpath {
namespace {

constexpr std::string_view usb_words[] = {"remote ndis", "rndis", "usbncm", "ncm host"};
constexpr std::string_view refused = "não aplicado (pedido de administrador recusado?)";

std::mutex g_services_mutex;
std::shared_ptr<const Services> g_services;

std::mutex g_cache_mutex;
std::vector<NetAdapter> g_cache;

std::atomic<bool> g_metric_running{false};
std::atomic<std::uint8_t> g_firewall{static_cast<std::uint8_t>(FirewallState::Unknown)};
std::atomic<bool> g_no_manager_logged{false};
std::atomic<std::uint8_t> g_reader{0};
std::atomic<bool> g_wifi_blocked{false};

std::shared_ptr<const Services> services() {
    std::lock_guard lock(g_services_mutex);
    if (!g_services) g_services = std::make_shared<const Services>(system_services());
    return g_services;
}

std::optional<std::uint32_t> parse_index(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::uint32_t host_order(const Ipv4& a) {
    return (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
}

bool counts(const NetAdapter& a) { return a.up && a.has_gateway; }

std::uint8_t raw(FirewallState s) { return static_cast<std::uint8_t>(s); }

FirewallState store_check(bool exists) {
    return exists ? FirewallState::Exists : FirewallState::Missing;
}

}  // namespace

bool is_usb_adapter(std::string_view description) {
    std::string lower(description);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return std::ranges::any_of(usb_words, [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

std::string describe(std::string_view driver, std::string_view name) {
    // cdc_ncm names neither word of its own; newer phones tether through it.
    if (driver == "cdc_ncm") return "USB NCM host (cdc_ncm, " + std::string(name) + ")";
    if (driver.empty()) return std::string(name);
    return std::string(driver) + " (" + std::string(name) + ")";
}

std::vector<NetAdapter> enum_adapters() {
    auto list = services()->list_interfaces();
    if (!list) return {};
    std::vector<NetAdapter> out;
    for (const auto& n : *list) {
        NetAdapter a;
        a.description = describe(n.driver, n.name);
        for (const auto& p : n.ipv4) a.prefixes.emplace_back(p.addr, p.len);
        a.if_index = n.index;
        a.ipv6_if_index = n.ipv6 ? n.index : 0;
        a.metric = n.metric;
        a.up = n.up;
        a.has_gateway = n.default_route;
        out.push_back(std::move(a));
    }
    return out;
}

void refresh_adapters() {
    auto fresh = enum_adapters();
    std::lock_guard lock(g_cache_mutex);
    g_cache = std::move(fresh);
}

std::vector<NetAdapter> cached_adapters() {
    std::lock_guard lock(g_cache_mutex);
    return g_cache;
}

bool usb_present(const std::vector<NetAdapter>& list) {
    return std::ranges::any_of(list, [](const NetAdapter& a) { return a.up && is_usb_adapter(a.description); });
}

bool is_usb_peer(const std::vector<NetAdapter>& list, const std::optional<Ipv4>& phone) {
    if (!phone) return false;
    const std::uint32_t addr = host_order(*phone);
    for (const auto& a : list) {
        if (!a.up) continue;
        for (const auto& [prefix, len] : a.prefixes) {
            if (len < 1 || len > 32) continue;
            const std::uint32_t mask = len == 32 ? ~0u : ~(~0u >> len);
            if ((addr & mask) == (host_order(prefix) & mask)) return is_usb_adapter(a.description);
        }
    }
    return false;
}

std::optional<NetAdapter> usb_interfaces(const std::vector<NetAdapter>& list) {
    const NetAdapter* usb = nullptr;
    std::optional<std::uint32_t> best_other;
    for (const auto& a : list) {
        if (!counts(a)) continue;
        if (is_usb_adapter(a.description)) {
            if (!usb || a.metric < usb->metric) usb = &a;
        } else if (!best_other || a.metric < *best_other) {
            best_other = a.metric;
        }
    }
    if (!usb || !best_other || *best_other < usb->metric) return std::nullopt;
    return *usb;
}

bool usb_present() { return usb_present(cached_adapters()); }
bool is_usb_peer(const std::optional<Ipv4>& phone) { return is_usb_peer(cached_adapters(), phone); }
std::optional<NetAdapter> usb_interfaces() { return usb_interfaces(cached_adapters()); }

// ---- Metric repair -----------------------------------------------------------

bool metric_fix_running() { return g_metric_running.load(); }

void start_metric_thread() {
    auto usb = usb_interfaces();
    if (!usb) return;
    if (g_metric_running.exchange(true)) return;
    bool started = services()->start_thread(
        [d = usb->description, i = usb->if_index, v6 = usb->ipv6_if_index] { metric_thread(d, i, v6); });
    if (!started) {
        log::append("[USB] não foi possível iniciar o reparo da rota de internet");
        g_metric_running.store(false);
    }
}

void metric_thread(std::string description, std::uint32_t if_index, std::uint32_t ipv6_if_index) {
    auto exe = platform::exe_path();
    if (exe) {
        (void)services()->run_elevated(exe->string(),
                                       {"--net-metric", std::to_string(if_index), std::to_string(ipv6_if_index)});
    }
    refresh_adapters();
    const bool applied = !usb_interfaces();
    log::append(i18n::fill("[USB] internet do PC fora do cabo ({}, interface {}): {}", description, if_index,
                           applied ? std::string_view("aplicado") : refused));
    if (applied)
        appstate::push_activity(appstate::kind::info,
                                std::string(i18n::tr_noop("Cabo USB: o PC voltou a usar a própria internet")));
    g_metric_running.store(false);
}

std::uint32_t metric_for(const std::vector<NetAdapter>& list, std::uint32_t usb_index) {
    std::uint32_t metric = repaired_metric;
    for (const auto& a : list) {
        if (a.if_index == usb_index || !counts(a) || is_usb_adapter(a.description)) continue;
        if (a.metric >= metric && a.metric < UINT32_MAX) metric = a.metric + 1;
    }
    return metric;
}

int set_metric(const std::string& ipv4_index, const std::string& ipv6_index) {
    auto v4 = parse_index(ipv4_index);
    auto v6 = parse_index(ipv6_index);
    if (!v4 || !v6) return 2;
    const auto list = enum_adapters();
    auto it = std::ranges::find_if(
        list, [&](const NetAdapter& a) { return a.if_index == *v4 && is_usb_adapter(a.description); });
    if (it == list.end()) return 3;

    const std::uint32_t metric = metric_for(list, *v4);
    const auto& svc = *services();
    auto done = svc.set_route_metric(*v4, platform::IpFamily::V4, metric);
    // Only the same adapter's IPv6 routes: an elevated run changes nothing it did not check.
    if (*v6 != 0 && *v6 == it->ipv6_if_index) (void)svc.set_route_metric(*v6, platform::IpFamily::V6, metric);
    log::append(i18n::fill("[USB] métrica {} na interface {}: {}", metric, *v4,
                           done ? std::string("ok") : "falhou (" + done.error() + ")"));
    return done ? 0 : 1;
}

// ---- Firewall rule -----------------------------------------------------------

FirewallState firewall_state() { return static_cast<FirewallState>(g_firewall.load()); }

namespace {
// The interfaces of the phone's cable; none while no cable is in, whose zone
// is then the one a new interface gets.
std::vector<std::string> cable_interfaces() {
    std::vector<std::string> out;
    if (auto list = services()->list_interfaces())
        for (const auto& i : *list)
            if (is_usb_adapter(describe(i.driver, i.name))) out.push_back(i.name);
    return out;
}
}  // namespace

FirewallReader firewall_reader() { return static_cast<FirewallReader>(g_reader.load()); }

bool firewall_rule_exists() {
    const auto rule = services()->firewall->port_rule_on(phone_port, cable_interfaces());
    g_reader.store(static_cast<std::uint8_t>(rule == platform::PortRule::NoManager ? FirewallReader::None
                                             : rule == platform::PortRule::Unread  ? FirewallReader::Unread
                                                                                   : FirewallReader::Firewalld));
    switch (rule) {
    case platform::PortRule::Open: return true;
    case platform::PortRule::Closed: return false;
    case platform::PortRule::NoManager:
        if (!g_no_manager_logged.exchange(true))
            log::append("[FIREWALL] nenhum gerenciador de firewall ativo: nada bloqueia a porta 12345");
        return true;
    case platform::PortRule::Unread:
        // Nothing to warn about that could be checked; the rows say so.
        return true;
    }
    return false;
}

FirewallState firewall_check_cached() {
    auto found = store_check(firewall_rule_exists());
    std::uint8_t expected = raw(FirewallState::Unknown);
    g_firewall.compare_exchange_strong(expected, raw(found));
    return static_cast<FirewallState>(expected);
}

bool wifi_firewall_blocked() { return g_wifi_blocked.load(); }

namespace {
// Asks about the zones of the Wi-Fi interfaces, on the check's own thread.
void check_wifi_rule() {
    std::vector<std::string> wireless;
    if (auto list = services()->list_interfaces())
        for (const auto& i : *list)
            if (i.wireless) wireless.push_back(i.name);
    g_wifi_blocked.store(services()->firewall->port_rule_on(phone_port, wireless) == platform::PortRule::Closed);
}
}  // namespace

void start_firewall_check() {
    if (!services()->start_thread([] {
            (void)firewall_check_cached();
            check_wifi_rule();
        }))
        log::append("[FIREWALL] não foi possível iniciar a verificação da regra");
}

void start_firewall_thread() {
    const std::uint8_t before = g_firewall.exchange(raw(FirewallState::SetUpRunning));
    if (before == raw(FirewallState::SetUpRunning)) return;
    if (!services()->start_thread([] { firewall_thread(); })) {
        log::append("[FIREWALL] não foi possível iniciar a configuração da regra");
        std::uint8_t running = raw(FirewallState::SetUpRunning);
        g_firewall.compare_exchange_strong(running, before);
    }
}

void firewall_thread() {
    services()->firewall->open_port(phone_port);
    check_wifi_rule();
    const bool exists = firewall_rule_exists();
    g_firewall.exchange(raw(store_check(exists)));
    log::append(i18n::fill("[FIREWALL] regra para todas as redes (inclusive cabo USB): {}",
                           exists ? std::string_view("aplicada")
                                  : std::string_view("não aplicada (pedido de administrador recusado?)")));
}

// ---- Services ----------------------------------------------------------------

Services system_services() {
    Services s;
    s.list_interfaces = platform::list_net_interfaces;
    s.set_route_metric = platform::set_default_route_metric;
    s.run_elevated = platform::run_elevated;
    s.firewall = platform::make_firewall();
    s.start_thread = [](std::function<void()> f) {
        try {
            std::thread(std::move(f)).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    };
    return s;
}

namespace detail {

Services replace_services(Services s) {
    std::shared_ptr<const Services> old;
    {
        std::lock_guard lock(g_services_mutex);
        old = std::exchange(g_services, std::make_shared<const Services>(std::move(s)));
    }
    reset();
    return old ? *old : system_services();
}

void reset() {
    {
        std::lock_guard lock(g_cache_mutex);
        g_cache.clear();
    }
    g_metric_running.store(false);
    g_firewall.store(raw(FirewallState::Unknown));
    g_no_manager_logged.store(false);
    g_reader.store(0);
    g_wifi_blocked.store(false);
}

}  // namespace detail

}  // namespace torvi::netpath
