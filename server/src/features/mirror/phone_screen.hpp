// The phone's word on its screen: shown or stopped, and whether it takes
// remote input; the mirror window's closing told back to it.
#pragma once

#include "base/chan.hpp"
#include "features/unit.hpp"
#include "link/linkstate.hpp"
#include "video/mirror.hpp"

#include <memory>

namespace torvi::phonescreen {

// Filled before the link-events thread starts.
struct Window {
    chan::Sender<mirror::MirrorCommand> mirror;
};

// The window opens and closes as the phone says; its control state is
// published for the window and the mirror threads.
void add_link_events(features::Registry& routes, const std::shared_ptr<const Window>& window);

// Each closing the mirror threads told: the phone stops sharing its screen.
// False once the mirror threads are gone.
bool tell_closed(chan::Receiver<mirror::ToFeatures>& closed, link::LinkState& link);

}  // namespace torvi::phonescreen
