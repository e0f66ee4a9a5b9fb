// The phone as the PC's webcam: its video into the virtual camera, the
// camera's registration and its recording.
#pragma once

#include "features/shared/devices.hpp"
#include "features/unit.hpp"
#include "video/webcam.hpp"

#include <memory>
#include <string>

namespace torvi::features {

class Answers;
class PhoneScreen;

class WebcamFeature : public Feature, public VirtualCamera {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void peer_changed(const std::optional<platform::SockAddr>& addr) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

    // Whether a program of the PC has the virtual camera open.
    bool in_use() const override;
    std::string status_text() const override;
    // Stops a running recording, else starts one while the camera is in use.
    void toggle_recording();

    chan::Sender<webcam::WebcamCommand> webcam;
    std::shared_ptr<webcam::WebcamStatus> status = std::make_shared<webcam::WebcamStatus>();

private:
    CoreAccess* core_ = nullptr;
    // While its window is open the phone's video is its screen, not the camera.
    PhoneScreen* screen_ = nullptr;
    Answers* answers_ = nullptr;
};

}  // namespace torvi::features
