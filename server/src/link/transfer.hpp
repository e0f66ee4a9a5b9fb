// Files both ways over the link session: the receiving side of a session and
// the file sender thread "torvi-link-send".
#pragma once

#include "core/chan.hpp"
#include "link/linkstate.hpp"
#include "link/protocol.hpp"

#include <cstdint>
#include <memory>

namespace torvi::link {

// The receiving side of one link session; at most one file at a time.
// Destroying it abandons a file being received (its partial file stays for a
// resume).
class ReceiveSide {
public:
    explicit ReceiveSide(std::shared_ptr<LinkState> link);
    ~ReceiveSide();
    ReceiveSide(const ReceiveSide&) = delete;
    ReceiveSide& operator=(const ReceiveSide&) = delete;

    // FileOffer, FileChunk, FileEnd and FileCancel (kinds 2, 5, 6, 8). Answers
    // go on the session's writer queue, waiting for room.
    void handle(std::uint8_t kind, protocol::ByteView payload, const chan::Sender<LinkMessage>& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Creates the link state and starts "torvi-link-send" on it.
std::shared_ptr<LinkState> start_sender(chan::Sender<FeatureEvent> events, Folders folders);

}  // namespace torvi::link
