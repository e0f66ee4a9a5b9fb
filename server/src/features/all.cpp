#include "features/all.hpp"

#include "features/media/media.hpp"
#include "features/mic/mic.hpp"
#include "features/mirror/mirror.hpp"
#include "features/modes/modes.hpp"
#include "features/phonesound/phonesound.hpp"
#include "features/webcam/webcam.hpp"

namespace torvi::features {

// A new feature is one line here.
std::vector<std::unique_ptr<Feature>> make_all() {
    std::vector<std::unique_ptr<Feature>> all;
    all.push_back(std::make_unique<MicFeature>());
    all.push_back(std::make_unique<PhoneSoundFeature>());
    all.push_back(std::make_unique<WebcamFeature>());
    all.push_back(std::make_unique<MediaFeature>());
    all.push_back(std::make_unique<MirrorFeature>());
    all.push_back(std::make_unique<ModesFeature>());
    return all;
}

}  // namespace torvi::features
