#include "desktop/deckcore.hpp"

#include "base/utf8.hpp"

#include <charconv>
#include <cstdio>

namespace torvi::deckcore {

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}


struct Named {
    std::string_view name;
    std::uint16_t vk;
};

constexpr Named named_keys[] = {
    {"ctrl", 0x11},       {"control", 0x11},    {"alt", 0x12},        {"shift", 0x10},      {"win", 0x5B},
    {"super", 0x5B},      {"windows", 0x5B},    {"enter", 0x0D},      {"esc", 0x1B},        {"escape", 0x1B},
    {"tab", 0x09},        {"space", 0x20},      {"espaco", 0x20},     {"espaço", 0x20},     {"backspace", 0x08},
    {"del", 0x2E},        {"delete", 0x2E},     {"ins", 0x2D},        {"insert", 0x2D},     {"home", 0x24},
    {"end", 0x23},        {"pgup", 0x21},       {"pageup", 0x21},     {"pgdn", 0x22},       {"pagedown", 0x22},
    {"up", 0x26},         {"cima", 0x26},       {"down", 0x28},       {"baixo", 0x28},      {"left", 0x25},
    {"esquerda", 0x25},   {"right", 0x27},      {"direita", 0x27},    {"prtsc", 0x2C},      {"printscreen", 0x2C},
    {"next", 0xB0},       {"prev", 0xB1},       {"playpause", 0xB3},  {"mute", 0xAD},       {"volup", 0xAF},
    {"voldown", 0xAE},
};

std::string json_escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') out += "\\n";
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else out += c;
    }
    return out;
}

}  // namespace

std::optional<std::uint16_t> key_of_name(std::string_view name) {
    if (name.size() == 1) {
        const char c = name[0];
        if (c >= 'a' && c <= 'z') return static_cast<std::uint16_t>(c - 'a' + 0x41);
        if (c >= '0' && c <= '9') return static_cast<std::uint16_t>(c - '0' + 0x30);
        return std::nullopt;
    }
    for (const auto& k : named_keys) {
        if (k.name == name) return k.vk;
    }
    if (name[0] == 'f') {
        std::string_view digits = name.substr(1);
        if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
        std::uint16_t n = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() && n >= 1 && n <= 24)
            return static_cast<std::uint16_t>(0x6F + n);
    }
    return std::nullopt;
}

std::expected<std::vector<std::uint16_t>, ShortcutError> parse_shortcut(std::string_view text) {
    std::vector<std::uint16_t> keys;
    std::size_t at = 0;
    for (;;) {
        const std::size_t plus = text.find('+', at);
        const std::string piece = ascii_lower(utf8::trim(text.substr(at, plus == std::string_view::npos ? text.npos : plus - at)));
        if (!piece.empty()) {
            auto vk = key_of_name(piece);
            if (!vk) return std::unexpected(ShortcutError{piece});
            keys.push_back(*vk);
        }
        if (plus == std::string_view::npos) break;
        at = plus + 1;
    }
    if (keys.empty()) return std::unexpected(ShortcutError{});
    return keys;
}

std::optional<ObsRequest> parse_obs_command(std::string_view command) {
    const auto colon = command.find(':');
    const std::string_view verb = utf8::trim(command.substr(0, colon));
    const std::string_view arg = colon == std::string_view::npos ? std::string_view() : utf8::trim(command.substr(colon + 1));
    const auto simple = [&](std::string_view toggle, std::string_view start, std::string_view stop) -> std::optional<ObsRequest> {
        if (arg.empty() || arg == "toggle") return ObsRequest{std::string(toggle), "{}"};
        if (arg == "start") return ObsRequest{std::string(start), "{}"};
        if (arg == "stop") return ObsRequest{std::string(stop), "{}"};
        return std::nullopt;
    };
    if (verb == "record") return simple("ToggleRecord", "StartRecord", "StopRecord");
    if (verb == "stream") return simple("ToggleStream", "StartStream", "StopStream");
    if (verb == "scene" && !arg.empty())
        return ObsRequest{"SetCurrentProgramScene", "{\"sceneName\":\"" + json_escape(arg) + "\"}"};
    return std::nullopt;
}

std::optional<std::string> json_field(std::string_view json, std::string_view name) {
    const std::string pattern = "\"" + std::string(name) + "\":\"";
    const auto at = json.find(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    const auto from = at + pattern.size();
    const auto end = json.find('"', from);
    return std::string(json.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
}

}  // namespace torvi::deckcore
