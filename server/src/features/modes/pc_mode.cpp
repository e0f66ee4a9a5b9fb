#include "features/modes/pc_mode.hpp"

#include "link/kinds.hpp"

namespace torvi::pcmode {

void add_link_events(features::Registry& routes, const std::shared_ptr<const Teller>& teller) {
    routes.link_change([teller](bool connected) {
        if (!connected) return;
        const std::uint8_t mode = teller->mode ? teller->mode() : 0;
        (void)link::send(*teller->link, link::byte(link::LinkKind::PcMode), {mode});
    });
}

}  // namespace torvi::pcmode
