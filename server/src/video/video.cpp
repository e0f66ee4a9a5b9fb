#include "video/video.hpp"

#include <algorithm>

namespace torvi::video {
namespace {

void reset_stream(FragmentAssembler& a) {
    for (auto& s : a.slots) s.in_use = false;
    a.synced = false;
    a.lost = true;
    a.key_request = true;
}

FragmentSlot* claim_slot(FragmentAssembler& a, std::uint32_t frame_id) {
    for (auto& s : a.slots)
        if (s.in_use && s.frame_id == frame_id) return &s;
    FragmentSlot* slot = nullptr;
    for (auto& s : a.slots)
        if (!s.in_use) {
            slot = &s;
            break;
        }
    if (!slot) {
        for (auto& s : a.slots)
            if (!slot || frame_diff(s.frame_id, frame_id) < frame_diff(slot->frame_id, frame_id)) slot = &s;
        if (!slot) return nullptr;
        ++a.frames_dropped;
        a.lost = true;
        a.key_request = true;
    }
    return slot;
}

void open_slot(FragmentSlot& s, std::uint32_t frame_id, std::uint16_t count, std::uint8_t flags) {
    s.seen.assign(count, 0);
    if (s.parts.size() < count) s.parts.resize(count);
    s.frame_id = frame_id;
    s.count = count;
    s.got = 0;
    s.key = (flags & 1) != 0;
    s.in_use = true;
}

}  // namespace

Bytes concat_parts(std::span<const Bytes> parts) {
    std::size_t total = 0;
    for (const auto& p : parts) total += p.size();
    Bytes out;
    out.reserve(total);
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::optional<Bytes> add_fragment(FragmentAssembler& a, std::uint32_t frame_id, std::uint16_t index,
                                  std::uint16_t count, std::uint8_t flags, ByteView payload) {
    if (count == 0 || count > max_fragment_count || index >= count) return std::nullopt;
    if (a.synced && frame_diff(frame_id, a.next_frame_id) < 0) {
        // Far behind means the phone started its ids again, not a late fragment.
        if (frame_diff(frame_id, a.next_frame_id) >= -static_cast<std::int32_t>(restart_distance)) return std::nullopt;
        reset_stream(a);
    }

    FragmentSlot* slot = claim_slot(a, frame_id);
    if (!slot) return std::nullopt;
    if (!slot->in_use || slot->frame_id != frame_id) open_slot(*slot, frame_id, count, flags);
    if (slot->count != count || slot->seen[index]) return std::nullopt;

    slot->parts[index].assign(payload.begin(), payload.end());
    slot->seen[index] = 1;
    if (++slot->got < slot->count) return std::nullopt;

    Bytes unit = concat_parts(std::span<const Bytes>(slot->parts.data(), slot->count));
    const bool key = slot->key;
    slot->in_use = false;
    for (auto& s : a.slots) {
        if (s.in_use && frame_diff(s.frame_id, frame_id) < 0) {
            s.in_use = false;
            ++a.frames_dropped;
            a.lost = true;
        }
    }

    const bool was_synced = a.synced;
    if (key) {
        a.lost = false;
        a.key_request = false;
        a.synced = true;
        a.next_frame_id = frame_id + 1;
        ++a.frames_delivered;
        return unit;
    }
    if (was_synced && frame_id == a.next_frame_id) {
        a.next_frame_id = frame_id + 1;
        if (!a.lost) {
            ++a.frames_delivered;
            return unit;
        }
        a.key_request = true;
        ++a.frames_dropped;
        return std::nullopt;
    }
    a.lost = true;
    a.synced = true;
    a.next_frame_id = frame_id + 1;
    a.key_request = true;
    ++a.frames_dropped;
    return std::nullopt;
}

std::optional<Bytes> add_datagram(FragmentAssembler& a, ByteView d) {
    if (d.size() <= fragment_header_size || d[3] != fragment_kind) return std::nullopt;
    return add_fragment(a, protocol::get_u32(d, 4), protocol::get_u16(d, 8), protocol::get_u16(d, 10), d[12],
                        d.subspan(fragment_header_size));
}

}  // namespace torvi::video
