// The small messages a paired phone and the PC exchange inside sealed records,
// as the core acts on them; their wire format is link/protocol_sealed.hpp.
#pragma once

#include "link/protocol_sealed.hpp"

namespace torvi::main {

namespace sealed = protocol::sealed;

}  // namespace torvi::main
