#include "support/link_events_rig.hpp"

#include "core/link_events.hpp"
#include "features/copylink/copied_link.hpp"
#include "features/media/calls.hpp"
#include "features/mirror/phone_screen.hpp"
#include "features/modes/pc_mode.hpp"
#include "features/notifications/phonenotif.hpp"
#include "features/phonefiles/arrivals.hpp"
#include "platform/process.hpp"

namespace torvi::test {

bool start_link_events(LinkEventsParts p) {
    if (!p.toasts) p.toasts = &notify::toasts();
    if (!p.clipboard) p.clipboard = clipboard::default_clipboard();
    if (!p.open) p.open = platform::open_with_default;
    (void)p.toasts->ready();

    features::Registry routes;
    main::add_link_state(routes, p.debug);

    auto ducking = std::make_shared<calls::Ducking>();
    ducking->media = p.media;
    ducking->mixer = p.mixer;
    ducking->toasts = p.toasts;
    calls::add_link_events(routes, ducking);

    auto notes = std::make_shared<phonenotif::Context>();
    notes->link = p.link;
    notes->clipboard = p.clipboard;
    notes->toasts = p.toasts;
    notes->pc_mode = p.pc_mode;
    notes->sleep = p.sleep;
    phonenotif::add_link_events(routes, notes);

    auto files = std::make_shared<phonefiles::Context>();
    files->link = p.link;
    files->work_dir = p.work_dir;
    files->debug = p.debug;
    files->grab = p.grab;
    files->toasts = p.toasts;
    phonefiles::add_link_events(routes, files);

    auto links = std::make_shared<copylink::Context>();
    links->link = p.link;
    links->clipboard = p.clipboard;
    links->app_version = p.app_version;
    links->open = p.open;
    copylink::add_link_events(routes, links);

    auto window = std::make_shared<phonescreen::Window>();
    window->mirror = std::move(p.mirror);
    phonescreen::add_link_events(routes, window);

    auto teller = std::make_shared<pcmode::Teller>();
    teller->link = p.link;
    teller->mode = p.pc_mode;
    pcmode::add_link_events(routes, teller);

    return main::start_link_events(routes.link_event_handlers(), std::move(p.events), p.link);
}

}  // namespace torvi::test
