#include "features/all.hpp"

#include "features/answers/answers.hpp"
#include "features/copylink/copylink.hpp"
#include "features/documents/documents.hpp"
#include "features/folders/folders.hpp"
#include "features/battery/battery.hpp"
#include "features/clipboard/clipboard.hpp"
#include "features/deck/deck.hpp"
#include "features/findphone/findphone.hpp"
#include "features/lockstate/lockstate.hpp"
#include "features/media/media.hpp"
#include "features/mic/mic.hpp"
#include "features/mirror/mirror.hpp"
#include "features/modes/modes.hpp"
#include "features/monitor/monitor.hpp"
#include "features/netpath/netpath.hpp"
#include "features/notifications/notifications.hpp"
#include "features/phonefiles/phonefiles.hpp"
#include "features/phonesound/phonesound.hpp"
#include "features/sounddriver/sounddriver.hpp"
#include "features/updates/updates.hpp"
#include "features/webcam/webcam.hpp"
#include "features/phonereport/phonereport.hpp"
#include "features/remoteinput/remoteinput.hpp"

namespace torvi::features {

// A new feature is one line here.
std::vector<std::unique_ptr<Feature>> make_all() {
    std::vector<std::unique_ptr<Feature>> all;
    all.push_back(std::make_unique<AnswersFeature>());  // first: the others reply through it
    all.push_back(std::make_unique<MicFeature>());
    all.push_back(std::make_unique<PhoneSoundFeature>());
    all.push_back(std::make_unique<WebcamFeature>());
    all.push_back(std::make_unique<MediaFeature>());
    all.push_back(std::make_unique<NotificationsFeature>());
    all.push_back(std::make_unique<PhoneFilesFeature>());
    all.push_back(std::make_unique<FoldersFeature>());
    all.push_back(std::make_unique<MonitorFeature>());
    all.push_back(std::make_unique<CopiedLinkFeature>());
    all.push_back(std::make_unique<MirrorFeature>());
    all.push_back(std::make_unique<ModesFeature>());
    all.push_back(std::make_unique<SoundDriverFeature>());
    all.push_back(std::make_unique<UpdatesFeature>());
    all.push_back(std::make_unique<NetPathFeature>());
    all.push_back(std::make_unique<DocumentsFeature>());
    all.push_back(std::make_unique<ClipboardFeature>());
    all.push_back(std::make_unique<DeckFeature>());  // after media: it hands media its follow-ups
    all.push_back(std::make_unique<RemoteInputFeature>());
    all.push_back(std::make_unique<PhoneReportFeature>());
    all.push_back(std::make_unique<FindPhoneFeature>());
    all.push_back(std::make_unique<LockStateFeature>());
    all.push_back(std::make_unique<BatteryFeature>());
    return all;
}

}  // namespace torvi::features
