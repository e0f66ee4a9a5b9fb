#include "features/all.hpp"

#include "features/copylink/copylink.hpp"
#include "features/folders/folders.hpp"
#include "features/media/media.hpp"
#include "features/monitor/monitor.hpp"
#include "features/notifications/notifications.hpp"
#include "features/phonefiles/phonefiles.hpp"

namespace torvi::features {

// A new feature is one line here.
std::vector<std::unique_ptr<Feature>> make_all() {
    std::vector<std::unique_ptr<Feature>> all;
    all.push_back(std::make_unique<MediaFeature>());
    all.push_back(std::make_unique<NotificationsFeature>());
    all.push_back(std::make_unique<PhoneFilesFeature>());
    all.push_back(std::make_unique<FoldersFeature>());
    all.push_back(std::make_unique<MonitorFeature>());
    all.push_back(std::make_unique<CopiedLinkFeature>());
    return all;
}

}  // namespace torvi::features
