#include "features/battery/battery.hpp"

#include "base/i18n.hpp"
#include "link/protocol_sealed.hpp"

#include <cmath>

using namespace std::chrono_literals;

namespace torvi::features {

namespace {

constexpr auto battery_life = 180s;

}  // namespace

std::string battery_text(const PhoneBattery& b) {
    const long temp = std::lround(b.temperature);
    if (b.charging) return i18n::tr_fill("Bateria do celular: {}% ⚡ carregando · {} °C", b.percent, temp);
    if (b.percent <= 20) return i18n::tr_fill("Bateria do celular: {}% · BATERIA BAIXA · {} °C", b.percent, temp);
    return i18n::tr_fill("Bateria do celular: {}% · {} °C", b.percent, temp);
}

std::string tooltip_text(const std::optional<PhoneBattery>& b) {
    if (!b) return "Torvi";
    if (b->charging) return i18n::tr_fill("Torvi · celular {}% ⚡", b->percent);
    if (b->percent <= 20) return i18n::tr_fill("Torvi · celular {}% · bateria baixa", b->percent);
    return i18n::tr_fill("Torvi · celular {}%", b->percent);
}

void BatteryFeature::attach(Registry& routes, CoreAccess&) {
    // kind                      access
    routes.sealed(protocol::sealed::battery, {Access::PairedSession, [this](protocol::ByteView d, Clock::time_point now) {
        battery = PhoneBattery{d[0], d[1] != 0, static_cast<float>(protocol::get_i16(d, 2)) / 10.0f, now};
    }});
}

std::optional<PhoneBattery> BatteryFeature::fresh(Clock::time_point now) const {
    if (battery && now - battery->at < battery_life) return battery;
    return std::nullopt;
}

void BatteryFeature::fill(ui::UiSnapshot& s, Clock::time_point now) {
    const auto b = fresh(now);
    if (!b) return;
    s.battery_percent = b->percent;
    s.battery_temp_c = b->temperature;
    s.battery_charging = b->charging;
    s.battery_text = battery_text(*b);
}

}  // namespace torvi::features
