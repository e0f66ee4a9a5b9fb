// The link-events thread "torvi-link-events": what the link sessions and the
// file sender hand the desktop, one event at a time in arrival order, each to
// the one handler a feature registered for its kind; the link's coming up and
// going is the core's own, told to every feature that asked.
#pragma once

#include "base/chan.hpp"
#include "features/unit.hpp"
#include "link/feature_event.hpp"
#include "link/linkstate.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace torvi::main {

inline constexpr std::string_view link_events_thread_name = "torvi-link-events";

// The handler of `link::feature::LinkState`: the features' link changes in
// their order, then the log line (also on standard output with `debug`).
void add_link_state(features::Registry& routes, bool debug);

// Until every sender is gone; a kind nobody handles is dropped.
void run_link_events(const std::vector<features::LinkEventHandler>& handlers,
                     chan::Receiver<link::FeatureEvent>& events);
// The same on its thread, under the guard that keeps the link's
// `features_failure`; false when the system refused a thread. The thread
// holds the handlers till it ends.
bool start_link_events(std::vector<features::LinkEventHandler> handlers, chan::Receiver<link::FeatureEvent> events,
                       std::shared_ptr<link::LinkState> link);

}  // namespace torvi::main
