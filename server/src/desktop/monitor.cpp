#include "desktop/monitor.hpp"

#include "base/i18n.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace torvi::monitor {

namespace {

struct Request {
    bool relative = false;
    std::int32_t amount = 0;
};

std::optional<std::int32_t> read_i32(std::string_view s) {
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<Request> parse(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        const auto step = read_i32(utf8::trim(text.substr(1)));
        const std::int32_t s = step.value_or(10);
        // -(-2^31) does not fit in 32 bits; the largest step does the same.
        const std::int32_t signed_step = text[0] == '+' ? s : (s == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -s);
        return Request{true, signed_step};
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const auto v = read_i32(text);
    if (!v) return std::nullopt;
    return Request{false, *v};
}

std::uint32_t percent_of(std::int64_t value, const platform::BrightnessReading& r) {
    const std::int64_t v = std::max<std::int64_t>(value, r.minimum);
    return static_cast<std::uint32_t>((v - r.minimum) * 100 / (static_cast<std::int64_t>(r.maximum) - r.minimum));
}

}  // namespace

deck::DeckResult set_brightness(platform::MonitorSystem& system, std::string_view value) {
    const std::string_view text = utf8::trim(value);
    const auto request = parse(text);
    if (!request) return deck::failure(i18n::fill("brilho: \"{}\"?", text));
    auto monitors = system.physical_monitors();
    if (monitors.empty()) return deck::failure(i18n::tr_noop("nenhum monitor encontrado"));
    std::size_t count = 0;
    std::uint32_t last_percent = 0;
    for (auto& m : monitors) {
        const auto r = m->brightness();
        if (!r || r->minimum >= r->maximum) continue;
        // 64-bit: a percentage of up to 2^31 - 1 times the range does not fit in 32 bits.
        const std::int64_t range = static_cast<std::int64_t>(r->maximum) - r->minimum;
        const std::int64_t base = request->relative ? r->current : r->minimum;
        const std::int64_t target = std::clamp<std::int64_t>(base + request->amount * range / 100, r->minimum, r->maximum);
        if (m->set_brightness(static_cast<std::uint32_t>(target))) {
            ++count;
            last_percent = percent_of(target, *r);
        }
    }
    if (count == 0) return deck::failure(i18n::tr_noop("o monitor não aceita controle de brilho (DDC/CI desligado no menu do monitor?)"));
    if (count == 1) return deck::success(i18n::fill(i18n::tr_noop("Brilho {}%"), last_percent));
    return deck::success(i18n::fill(i18n::tr_noop("Brilho {}% em {} monitores"), last_percent, count));
}

deck::DeckResult monitor_off(platform::MonitorSystem& system) {
    if (auto r = system.power_off(); !r) return deck::failure(r.error());
    return deck::success(i18n::tr_noop("Monitor desligado (mexa o mouse para ligar)"));
}

std::optional<std::uint32_t> current_brightness(platform::MonitorSystem& system) {
    for (auto& m : system.physical_monitors()) {
        const auto r = m->brightness();
        if (r && r->minimum < r->maximum) return percent_of(r->current, *r);
    }
    return std::nullopt;
}

}  // namespace torvi::monitor
