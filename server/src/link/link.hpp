// The phone link: local clients of a running instance.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace torvi::link {

inline constexpr std::uint16_t kPort = 12345;
inline constexpr std::size_t kMaxSendPaths = 500;

// `--notify`: asks the running instance to show a notice on the phone.
// Returns the process exit code: 0 delivered, 2 not connected or refused,
// 3 no running instance, 4 empty title, 5 phone app too old.
int notify_client(const std::string& title, const std::string& body, std::uint8_t sound);

// `--send`: hands the paths (at most the first 500) to the running instance.
// True when they were handed over.
bool send_client(const std::vector<std::filesystem::path>& paths);

// The TORVISEND1 connection body for these paths, preamble included.
std::vector<std::uint8_t> build_send_request(const std::vector<std::filesystem::path>& paths);

}  // namespace torvi::link
