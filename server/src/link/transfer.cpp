#include "link/transfer.hpp"

namespace torvi::link {

struct ReceiveSide::Impl {
    std::shared_ptr<LinkState> link;
};

ReceiveSide::ReceiveSide(std::shared_ptr<LinkState> link) : impl_(std::make_unique<Impl>(Impl{std::move(link)})) {}
ReceiveSide::~ReceiveSide() = default;

void ReceiveSide::handle(std::uint8_t, protocol::ByteView, const chan::Sender<LinkMessage>&) {}

std::shared_ptr<LinkState> start_sender(chan::Sender<FeatureEvent> events, Folders folders) {
    return std::make_shared<LinkState>(std::move(events), std::move(folders));
}

}  // namespace torvi::link
