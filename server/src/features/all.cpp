#include "features/all.hpp"

#include "features/clipboard/clipboard.hpp"
#include "features/deck/deck.hpp"
#include "features/findphone/findphone.hpp"
#include "features/lockstate/lockstate.hpp"
#include "features/media/media.hpp"
#include "features/phonereport/phonereport.hpp"
#include "features/remoteinput/remoteinput.hpp"

namespace torvi::features {

// A new feature is one line here.
std::vector<std::unique_ptr<Feature>> make_all() {
    std::vector<std::unique_ptr<Feature>> all;
    all.push_back(std::make_unique<MediaFeature>());
    all.push_back(std::make_unique<ClipboardFeature>());
    all.push_back(std::make_unique<DeckFeature>());  // after media: it hands media its follow-ups
    all.push_back(std::make_unique<RemoteInputFeature>());
    all.push_back(std::make_unique<PhoneReportFeature>());
    all.push_back(std::make_unique<FindPhoneFeature>());
    all.push_back(std::make_unique<LockStateFeature>());
    return all;
}

}  // namespace torvi::features
