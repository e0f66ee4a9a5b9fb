#include "platform/monitor.hpp"

namespace torvi::platform {

namespace {

// The texts are the ones the user gets when no monitor takes DDC/CI commands.
class NoMonitor final : public Monitor {
public:
    std::optional<std::uint32_t> current_brightness() override { return std::nullopt; }
    std::string set_brightness(const std::string&) override { return "nenhum monitor encontrado"; }
    std::string monitor_off() override { return "nenhum monitor encontrado"; }
};

}  // namespace

std::shared_ptr<Monitor> default_monitor() { return std::make_shared<NoMonitor>(); }

}  // namespace torvi::platform
