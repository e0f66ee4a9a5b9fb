// The web link copied on the PC, opened on the phone.
#pragma once

#include "features/unit.hpp"

namespace torvi::features {

class CopiedLinkFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
};

}  // namespace torvi::features
