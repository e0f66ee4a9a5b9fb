#include "features/all.hpp"

#include "features/media/media.hpp"

namespace torvi::features {

// A new feature is one line here.
std::vector<std::unique_ptr<Feature>> make_all() {
    std::vector<std::unique_ptr<Feature>> all;
    all.push_back(std::make_unique<MediaFeature>());
    return all;
}

}  // namespace torvi::features
