#include "ui/commands.hpp"

namespace torvi::ui {

UiCommand::UiCommand() = default;
UiCommand::UiCommand(const UiCommand&) = default;
UiCommand::UiCommand(UiCommand&&) noexcept = default;
UiCommand& UiCommand::operator=(const UiCommand&) = default;
UiCommand& UiCommand::operator=(UiCommand&&) noexcept = default;
UiCommand::~UiCommand() = default;

}  // namespace torvi::ui
