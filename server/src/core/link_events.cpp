#include "core/link_events.hpp"

#include "base/log.hpp"
#include "base/worker.hpp"
#include "platform/process.hpp"

#include <cstdio>
#include <system_error>
#include <thread>

namespace torvi::main {

void add_link_state(features::Registry& routes, bool debug) {
    routes.link_event<link::feature::LinkState>(
        [changes = routes.link_changes(), debug](const link::feature::LinkState& s) {
            for (const auto& changed : *changes) changed(s.connected);
            const std::string line = s.connected ? "[LINK] conectado" : "[LINK] desconectado";
            log::append(line);
            if (debug) std::printf("%s\n", line.c_str());
        });
}

void run_link_events(const std::vector<features::LinkEventHandler>& handlers,
                     chan::Receiver<link::FeatureEvent>& events) {
    for (;;) {
        auto ev = events.recv();
        if (!ev) return;
        if (ev->index() < handlers.size() && handlers[ev->index()]) handlers[ev->index()](*ev);
    }
}

bool start_link_events(std::vector<features::LinkEventHandler> handlers, chan::Receiver<link::FeatureEvent> events,
                       std::shared_ptr<link::LinkState> link) {
    try {
        std::thread([handlers = std::move(handlers), events = std::move(events), link = std::move(link)]() mutable {
            const std::string name(link_events_thread_name);
            platform::set_thread_name(name);
            worker::Failure unseen;
            worker::guarded(
                name, [&] { run_link_events(handlers, events); }, link ? link->features_failure : unseen);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::main
