// The command line of torvi-server. A small parser of our own: the option
// rules (values counted per occurrence, a hyphen always starting an option,
// repeated flags refused) are stricter than CLI11 2.1 can express.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::cli {

struct Args {
    bool debug = false;
    bool tray = false;
    std::vector<std::filesystem::path> send;               // may hold any bytes
    std::optional<std::vector<std::string>> notify;        // title, then optional text; per occurrence
    bool quiet = false;
    std::optional<std::vector<std::string>> audio_driver;  // action, device; per occurrence
    std::optional<std::vector<std::string>> net_metric;    // IPv4 index, IPv6 index; per occurrence
    bool uninstall = false;

    bool operator==(const Args&) const = default;
};

// How the process ends instead of starting: help and version go to standard
// output with 0, errors to standard error with 2. The caller prints `text`.
struct Exit {
    int code = 0;
    std::string text;
    bool to_stdout = false;
};

enum class OptionId { Debug, Tray, Send, Notify, Quiet, AudioDriver, NetMetric, Uninstall, Help, Version };

struct OptionDef {
    OptionId id;
    std::string_view long_name;   // without the leading "--"
    char short_name;              // 0 when none
    std::size_t min_values;       // per occurrence; 0 and 0 for a flag
    std::size_t max_values;
    std::vector<std::string_view> value_names;
    std::string_view help;
    bool hidden;
    bool utf8_values;             // values must be valid UTF-8
};

struct Command {
    std::string_view name;
    std::string_view version;
    std::vector<OptionDef> options;  // help order
};

// The definition of torvi-server's command line, help and version included.
Command build_cli();

std::string usage_line(const Command& cmd);
std::string help_text(const Command& cmd);
// An error as shown on standard error: message, usage line, a hint to --help.
std::string error_text(const Command& cmd, std::string_view message);

// `argv[0]` is the program path.
std::expected<Args, Exit> parse(int argc, const char* const* argv);

// The arguments after the program path.
std::expected<Args, Exit> parse(const std::vector<std::string>& args);

}  // namespace torvi::cli
