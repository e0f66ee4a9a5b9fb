// The server's features, in their start order.
#pragma once

#include "features/unit.hpp"

namespace torvi::features {

std::vector<std::unique_ptr<Feature>> make_all();

}  // namespace torvi::features
