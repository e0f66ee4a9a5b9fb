// The link-events thread as the program starts it, with every feature's
// handlers of the link's events, over the services a test gives.
#pragma once

#include "audio/mixer.hpp"
#include "base/chan.hpp"
#include "desktop/clipboard.hpp"
#include "desktop/media.hpp"
#include "desktop/notify.hpp"
#include "link/feature_event.hpp"
#include "link/linkstate.hpp"
#include "platform/screen.hpp"
#include "video/mirror.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace torvi::test {

struct LinkEventsParts {
    std::shared_ptr<link::LinkState> link;
    chan::Receiver<link::FeatureEvent> events;
    chan::Sender<mirror::MirrorCommand> mirror;
    std::filesystem::path work_dir;
    chan::Sender<mixer::MixerCommand> mixer;
    chan::Sender<media::MediaCommand> media;
    bool debug = false;
    std::function<std::uint8_t()> pc_mode;
    std::function<std::uint32_t()> app_version;
    // Empty: the desktop's clipboard, toasts and opener.
    std::shared_ptr<clipboard::Clipboard> clipboard;
    notify::Toasts* toasts = nullptr;
    std::function<std::expected<void, std::string>(const std::string&)> open;
    // Empty: the desktop's own picture.
    std::function<std::expected<platform::RgbaPixels, platform::ScreenFailure>()> grab;
    // How a one-time code's restore waits; empty sleeps.
    std::function<void(std::chrono::seconds)> sleep;
};

// False when the system refused the thread.
bool start_link_events(LinkEventsParts parts);

}  // namespace torvi::test
