// The small messages a paired phone and the PC exchange inside sealed records,
// as the core acts on them; their wire format is link/protocol_sealed.hpp.
#pragma once

#include "desktop/keys.hpp"
#include "link/protocol_sealed.hpp"

namespace torvi::main {

namespace sealed = protocol::sealed;

void update_id_sets(keys::HeldInput& held, const keys::InputEvent& event);
// Whether the foreground window belongs to a process input cannot reach.
// Linux has no such boundary between one user's windows.
bool foreground_is_elevated();

}  // namespace torvi::main
