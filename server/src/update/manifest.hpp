// The update manifest "torvi-latest.txt": a header line "torvi 1", the
// newest version and optionally the setup file with its size and SHA-256.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvi::appupdate {

inline constexpr std::uint64_t manifest_limit = 65'536;
inline constexpr std::uint64_t setup_size_limit = 157'286'400;  // 150 MiB

struct SetupEntry {
    std::string name;
    std::uint64_t size = 0;
    std::array<std::uint8_t, 32> sha256{};
    bool operator==(const SetupEntry&) const = default;
};

struct UpdateManifest {
    std::string version;
    std::optional<SetupEntry> setup;
};

// `text` is the body decoded as UTF-8. None when it is not a valid manifest;
// a bad size or digest spoils the whole manifest, since the publisher's
// setup line cannot then be trusted.
std::optional<UpdateManifest> parse_manifest(std::string_view text);

}  // namespace torvi::appupdate
