#include "link/protocol_sealed.hpp"

#include "base/utf8_bytes.hpp"

#include <algorithm>

namespace torvi::protocol {

// ---- Kinds ---------------------------------------------------------------------

namespace {

constexpr auto ph = Direction::PhoneToPc;
constexpr auto pc = Direction::PcToPhone;

constexpr SealedKindInfo kinds[] = {
    {sealed::deck, "deck", ph, 1},
    {sealed::deck_reply, "deck_reply", pc, 0},
    {sealed::clip_text, "clip_text", Direction::Both, fragment_header_size},
    {sealed::battery, "battery", ph, 4},
    {sealed::find_phone, "find_phone", pc, 0},
    {sealed::clip_request, "clip_request", ph, 0},
    {sealed::input_ack, "input_ack", pc, 0},
    {sealed::remote_input, "remote_input", ph, remote_input_min},
    {sealed::perf, "perf", pc, 0},
    {sealed::laser, "laser", ph, 5},
    {sealed::lock_state, "lock_state", pc, 0},
    {sealed::clip_text_sensitive, "clip_text_sensitive", ph, fragment_header_size},
    {sealed::phone_report, "phone_report", ph, phone_report_min},
};

}  // namespace

std::span<const SealedKindInfo> sealed_kinds() { return kinds; }

const SealedKindInfo* sealed_from_phone(std::uint8_t kind) {
    for (const auto& k : kinds)
        if (k.kind == kind && k.direction != Direction::PcToPhone) return &k;
    return nullptr;
}

// ---- Remote input --------------------------------------------------------------

std::optional<RemoteInput> parse_remote_input(ByteView d) {
    if (d.size() < remote_input_min) return std::nullopt;
    RemoteInput r;
    r.sequence = get_u32(d, 0);
    std::size_t at = remote_input_min;
    auto has = [&](std::size_t n) { return d.size() - at >= n; };
    while (at < d.size()) {
        const char letter = static_cast<char>(d[at++]);
        switch (letter) {
            case 'M':
                if (!has(4)) return std::nullopt;
                r.events.emplace_back(ev::Move{get_i16(d, at), get_i16(d, at + 2)});
                at += 4;
                break;
            case 'W':
                if (!has(4)) return std::nullopt;
                r.events.emplace_back(ev::Wheel{get_i16(d, at), get_i16(d, at + 2)});
                at += 4;
                break;
            case 'B':
                if (!has(2)) return std::nullopt;
                r.events.emplace_back(ev::Button{d[at], d[at + 1] != 0});
                at += 2;
                break;
            case 'K':
                if (!has(3)) return std::nullopt;
                r.events.emplace_back(ev::Key{get_u16(d, at), d[at + 2] != 0});
                at += 3;
                break;
            case 'T': {
                if (!has(2)) return std::nullopt;
                const std::size_t n = get_u16(d, at);
                at += 2;
                if (!has(n)) return std::nullopt;
                r.events.emplace_back(ev::Text{utf8::from_utf8_lossy(d.subspan(at, n))});
                at += n;
                break;
            }
            case 'R': r.events.emplace_back(ev::Release{}); break;
            default: return std::nullopt;
        }
    }
    return r;
}

std::optional<PhoneReport> parse_phone_report(ByteView d) {
    if (d.size() < phone_report_min) return std::nullopt;
    PhoneReport r;
    r.memory_used_percent = std::min<std::uint8_t>(d[1], 100);
    r.storage_free_mib = get_u32(d, 2);
    r.storage_total_mib = get_u32(d, 6);
    r.thermal_state = std::min<std::uint8_t>(d[10], 6);
    if (d.size() >= phone_report_full) {
        r.memory_total_mib = get_u32(d, 11);
        r.memory_total_known = r.memory_total_mib != 0;
        r.wifi_rssi = static_cast<std::int8_t>(d[15]);
        r.link_mbps = get_u16(d, 16);
        r.wifi_mhz = get_u16(d, 18);
        r.on_usb = (d[20] & 1) != 0;
        r.battery_saver = (d[20] & 2) != 0;
    }
    return r;
}

}  // namespace torvi::protocol
