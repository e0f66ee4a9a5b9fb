#include "features/all.hpp"

#include "features/documents/documents.hpp"
#include "features/media/media.hpp"
#include "features/netpath/netpath.hpp"
#include "features/sounddriver/sounddriver.hpp"
#include "features/updates/updates.hpp"

namespace torvi::features {

// A new feature is one line here.
std::vector<std::unique_ptr<Feature>> make_all() {
    std::vector<std::unique_ptr<Feature>> all;
    all.push_back(std::make_unique<MediaFeature>());
    all.push_back(std::make_unique<SoundDriverFeature>());
    all.push_back(std::make_unique<UpdatesFeature>());
    all.push_back(std::make_unique<NetPathFeature>());
    all.push_back(std::make_unique<DocumentsFeature>());
    return all;
}

}  // namespace torvi::features
