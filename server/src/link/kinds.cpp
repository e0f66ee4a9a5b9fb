#include "link/kinds.hpp"

#include "base/utf8_bytes.hpp"
#include "link/linkstr.hpp"

#include <algorithm>
#include <array>

namespace torvi::link {
namespace {

using protocol::ByteView;

// Reads a payload field by field. A string whose length field does not fit
// leaves the position; one whose text does not fit moves it past the length
// field only. A short integer reads as 0 and leaves the position.
struct Fields {
    ByteView p;
    std::size_t at = 0;

    std::size_t left() const { return at <= p.size() ? p.size() - at : 0; }

    std::uint8_t u8(bool* had = nullptr) {
        if (had) *had = left() >= 1;
        if (left() < 1) return 0;
        return p[at++];
    }
    std::uint16_t u16() {
        if (left() < 2) return 0;
        const auto v = protocol::get_u16(p, at);
        at += 2;
        return v;
    }
    // The raw bytes of the next string, or none when it is missing.
    std::optional<ByteView> raw_str() {
        if (left() < 2) return std::nullopt;
        const std::size_t n = protocol::get_u16(p, at);
        at += 2;
        if (left() < n) return std::nullopt;
        const ByteView s = p.subspan(at, n);
        at += n;
        return s;
    }
    std::optional<std::string> str() {
        auto r = raw_str();
        if (!r) return std::nullopt;
        return utf8::from_utf8_lossy(*r);
    }
    std::string str_or_empty() { return str().value_or(std::string()); }
};

// The first `max` characters of valid UTF-8.
std::string first_chars(std::string s, std::size_t max) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (chars++ == max) {
            s.resize(i);
            break;
        }
    }
    return s;
}

bool good_app_id(ByteView id) {
    if (id.empty() || id.size() > 120 || id[0] == '.') return false;
    return std::all_of(id.begin(), id.end(), [](std::uint8_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    });
}

bool excluded_name(const std::string& name) {
    return name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos;
}

}  // namespace

protocol::Bytes build_hello(std::uint32_t features, std::string_view received_folder) {
    protocol::Bytes p;
    protocol::put_u32(p, features);
    linkstr::write_str(p, utf8::from_utf8_lossy(received_folder));
    return p;
}

feature::Notification parse_notification(ByteView payload) {
    Fields f{payload};
    feature::Notification n;
    const std::uint8_t flags = f.u8();
    n.app = f.str_or_empty();
    n.title = f.str_or_empty();
    n.text = f.str_or_empty();
    n.reply_allowed = flags & 0x01;
    if (flags & 0x02) {
        auto code = f.raw_str();
        if (code && code->size() >= 4 && code->size() <= 10) n.code = utf8::from_utf8_lossy(*code);
    }
    if (flags & 0x0C) {
        auto key = f.raw_str();
        if (key && !key->empty() && key->size() <= 64) n.key = utf8::from_utf8_lossy(*key);
    }
    // A call is announced with bit 2 and carries its key.
    n.is_call = (flags & 0x04) && n.key;
    if ((flags & 0x08) && n.key) {
        const std::size_t count = std::min<std::size_t>(f.u8(), max_actions);
        for (std::size_t i = 0; i < count; ++i) {
            auto label = f.str();
            if (!label) break;
            n.actions.push_back(first_chars(std::move(*label), max_action_chars));
        }
    }
    if (flags & 0x10) {
        auto id = f.raw_str();
        if (id && good_app_id(*id)) {
            n.app_id = utf8::from_utf8_lossy(*id);
            static constexpr std::array<std::uint8_t, 4> png{0x89, 0x50, 0x4E, 0x47};
            if (f.left() >= 2) {
                const std::size_t len = f.u16();
                if (len >= 4 && len <= max_icon && f.left() >= len &&
                    std::equal(png.begin(), png.end(), payload.begin() + static_cast<std::ptrdiff_t>(f.at)))
                    n.icon.assign(payload.begin() + static_cast<std::ptrdiff_t>(f.at),
                                  payload.begin() + static_cast<std::ptrdiff_t>(f.at + len));
            }
        }
    }
    return n;
}

std::optional<feature::PhoneFolderListing> parse_folder_listing(ByteView payload) {
    if (payload.size() <= 4) return std::nullopt;
    feature::PhoneFolderListing l;
    l.request_id = protocol::get_u32(payload, 0);
    l.ok = payload[4] != 0;
    Fields f{payload, 5};
    if (!l.ok) {
        l.error = f.str_or_empty();
        return l;
    }
    auto path = f.str();
    if (!path || f.left() < 3) return std::nullopt;
    l.path = std::move(*path);
    l.truncated = f.u8() != 0;
    const std::size_t count = f.u16();
    l.entries.reserve(std::min<std::size_t>(count, 4000));
    for (std::size_t i = 0; i < count; ++i) {
        auto name = f.str();
        if (!name || f.left() < 17) return std::nullopt;
        PhoneEntry e;
        e.name = std::move(*name);
        e.is_dir = payload[f.at] != 0;
        e.size = protocol::get_u64(payload, f.at + 1);
        e.modified_ms = static_cast<std::int64_t>(protocol::get_u64(payload, f.at + 9));
        f.at += 17;
        if (!excluded_name(e.name)) l.entries.push_back(std::move(e));
    }
    return l;
}

std::optional<FileReply> parse_file_reply(std::uint8_t k, ByteView payload) {
    if (payload.size() < 4) return std::nullopt;
    const std::uint32_t id = protocol::get_u32(payload, 0);
    switch (static_cast<LinkKind>(k)) {
    case LinkKind::FileAccept:
        return reply::Accept{id, payload.size() >= 12 ? protocol::get_u64(payload, 4) : 0};
    case LinkKind::FileRefuse: {
        Fields f{payload, 4};
        return reply::Refuse{id, f.str_or_empty()};
    }
    case LinkKind::FileResult: {
        if (payload.size() == 4) return reply::Result{id, 2, {}};
        Fields f{payload, 5};
        return reply::Result{id, payload[4], f.str_or_empty()};
    }
    default:
        return std::nullopt;
    }
}

std::optional<FeatureEvent> parse_phone_event(std::uint8_t k, ByteView payload) {
    Fields f{payload};
    switch (static_cast<LinkKind>(k)) {
    case LinkKind::PhoneRequest:
        if (payload.empty()) return std::nullopt;
        if (payload[0] == 1) return feature::ScreenshotRequest{};
        if (payload[0] == 2) return feature::PcLinkRequest{};
        return std::nullopt;
    case LinkKind::NotificationPosted:
        return parse_notification(payload);
    case LinkKind::PhoneScreenShown: {
        feature::PhoneScreenShown s;
        s.shown = f.u8() != 0;
        s.width = f.u16();
        s.height = f.u16();
        return s;
    }
    case LinkKind::ReplyResult: {
        feature::ReplyResult r;
        r.key = f.str_or_empty();
        r.ok = f.u8() != 0;
        r.text = f.str_or_empty();
        return r;
    }
    case LinkKind::CallState:
        return feature::CallState{f.u8()};
    case LinkKind::PhoneFolderListing:
        if (auto l = parse_folder_listing(payload)) return *l;
        return std::nullopt;
    case LinkKind::PhoneText: {
        feature::PhoneControlState s;
        s.available = f.u8() != 0;
        s.hint = f.str_or_empty();
        return s;
    }
    case LinkKind::PhoneAction:
        if (auto url = f.str()) return feature::PhoneLink{std::move(*url)};
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

}  // namespace torvi::link
