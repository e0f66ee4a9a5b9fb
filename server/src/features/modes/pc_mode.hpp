// The PC's mode told to each phone link as it comes up.
#pragma once

#include "features/unit.hpp"
#include "link/linkstate.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace torvi::pcmode {

// Filled before the link-events thread starts.
struct Teller {
    std::shared_ptr<link::LinkState> link;
    // Empty: normal.
    std::function<std::uint8_t()> mode;
};

void add_link_events(features::Registry& routes, const std::shared_ptr<const Teller>& teller);

}  // namespace torvi::pcmode
