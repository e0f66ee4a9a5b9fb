// What the phone's link sessions hand the desktop, on a thread of its own:
// notifications, files, photos, clipboard images, codes and log records.
#pragma once

#include "features/unit.hpp"

namespace torvi::features {

class LinkEventsFeature : public Feature {
public:
    void attach(Registry&, CoreAccess&) override {}
    // Takes the link's events, the mirror's messages and the media and mixer
    // senders: it starts after the features that own them.
    void start(StartContext& ctx, Features& all) override;
};

}  // namespace torvi::features
