// The link-features thread: what the phone's link sessions hand the desktop.
#pragma once

#include "audio/mixer.hpp"
#include "base/chan.hpp"
#include "desktop/media.hpp"
#include "link/linkstate.hpp"
#include "video/mirror.hpp"

#include <filesystem>
#include <functional>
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
    // Where the phone browser's answers go.
    std::function<void(const link::feature::PhoneFolderListing&)> folder_listing;
    std::function<void()> link_lost;
};

bool start_features_thread(FeaturesContext ctx);

}  // namespace torvi::linkwin
