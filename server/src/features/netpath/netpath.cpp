#include "features/netpath/netpath.hpp"

#include "link/netpath.hpp"

namespace torvi::features {

void NetPathFeature::attach(Registry& routes, CoreAccess&) {
    routes.command<ui::cmd::AllowFirewall>([this](const ui::cmd::AllowFirewall&, Clock::time_point) {
        allow_firewall();
    });
    routes.command<ui::cmd::UsePcInternet>([this](const ui::cmd::UsePcInternet&, Clock::time_point) {
        use_pc_internet();
    });
}

void NetPathFeature::start(StartContext&, Features&) {
    netpath::start_firewall_check();
    netpath::refresh_adapters();
}

void NetPathFeature::fill(ui::UiSnapshot& s, Clock::time_point) {
    s.usb_adapter_present = netpath::usb_present();
    s.usb_adapter_up = netpath::usb_interfaces().has_value();
    s.usb_metric_running = netpath::metric_fix_running();
    const netpath::FirewallState fw = netpath::firewall_state();
    s.firewall_attention = netpath::firewall_warning(fw);
    s.firewall_applying = netpath::firewall_busy(fw);
    s.wifi_firewall_blocked = netpath::wifi_firewall_blocked();
    s.firewall_reader = static_cast<int>(netpath::firewall_reader());
}

}  // namespace torvi::features
