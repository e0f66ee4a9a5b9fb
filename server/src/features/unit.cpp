#include "features/unit.hpp"

#include "link/protocol_sealed.hpp"

#include <stdexcept>

namespace torvi::features {

Registry::Registry()
    : commands_(std::variant_size_v<ui::UiCommandVariant>), link_events_(std::variant_size_v<link::FeatureEvent>) {}

void Registry::datagram(protocol::PacketType type, DatagramRoute route) {
    const protocol::PacketInfo* info = protocol::packet_info(static_cast<std::uint8_t>(type));
    if (!info || info->direction == protocol::Direction::PcToPhone)
        throw std::logic_error("a route for a datagram type the phone does not send");
    auto& slot = datagrams_[static_cast<std::uint8_t>(type)];
    if (slot) throw std::logic_error("two handlers for one datagram type");
    slot = std::move(route);
}

void Registry::sealed(std::uint8_t kind, SealedRoute route) {
    if (!protocol::sealed_from_phone(kind)) throw std::logic_error("a route for a sealed kind the phone does not send");
    auto& slot = sealed_[kind];
    if (slot) throw std::logic_error("two handlers for one sealed kind");
    slot = std::move(route);
}

void Registry::add_command(std::size_t index, CommandHandler handler) {
    if (commands_[index]) throw std::logic_error("two handlers for one window command");
    commands_[index] = std::move(handler);
}

void Registry::add_link_event(std::size_t index, LinkEventHandler handler) {
    if (link_events_[index]) throw std::logic_error("two handlers for one link event");
    link_events_[index] = std::move(handler);
}

const DatagramRoute* Registry::datagram_route(std::uint8_t type) const {
    const auto& slot = datagrams_[type];
    return slot ? &*slot : nullptr;
}

const SealedRoute* Registry::sealed_route(std::uint8_t kind) const {
    const auto& slot = sealed_[kind];
    return slot ? &*slot : nullptr;
}

const CommandHandler* Registry::command_handler(std::size_t index) const {
    return index < commands_.size() && commands_[index] ? &commands_[index] : nullptr;
}

const LinkEventHandler* Registry::link_event_handler(std::size_t index) const {
    return index < link_events_.size() && link_events_[index] ? &link_events_[index] : nullptr;
}

namespace {

template <class H>
std::vector<std::size_t> empty_slots(const std::vector<H>& handlers) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < handlers.size(); ++i)
        if (!handlers[i]) out.push_back(i);
    return out;
}

}  // namespace

std::vector<std::size_t> Registry::unhandled_commands() const { return empty_slots(commands_); }
std::vector<std::size_t> Registry::unhandled_link_events() const { return empty_slots(link_events_); }

}  // namespace torvi::features
