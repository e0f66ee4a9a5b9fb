// The link-features thread: what the phone's link sessions hand the desktop.
#pragma once

#include "audio/mixer.hpp"
#include "core/chan.hpp"
#include "desktop/media.hpp"
#include "desktop/notify.hpp"
#include "link/linkstate.hpp"
#include "video/mirror.hpp"

#include <filesystem>
#include <memory>

namespace torvi::linkwin {

struct FeaturesContext {
    std::shared_ptr<link::LinkState> link;
    chan::Receiver<link::FeatureEvent> events;
    chan::Sender<mirror::MirrorCommand> mirror;
    chan::Receiver<mirror::ToFeatures> from_mirror;
    std::filesystem::path work_dir;
    chan::Sender<mixer::MixerCommand> mixer;
    chan::Sender<media::MediaCommand> media;
    bool debug = false;
};

bool start_features_thread(FeaturesContext ctx);

// Tells the phone what the user did on one of its notifications' toasts;
// failures become activity lines, a vanished conversation also a toast.
void send_toast_action(link::LinkState& link, const notify::ToastAction& action,
                       notify::Toasts& toasts = notify::toasts());

}  // namespace torvi::linkwin
