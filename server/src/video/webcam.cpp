#include "video/webcam.hpp"

namespace torvi::webcam {

std::expected<CameraDll, std::string> load_camera_dll(bool) {
    // The camera device is not part of this build yet.
    return std::unexpected(std::string("Torvi Camera não incluída neste build"));
}

void unregister_camera(CameraDll& camera) {
    camera.registered = false;
}

}  // namespace torvi::webcam

#include "base/worker.hpp"

namespace torvi::webcam {

bool spawn_webcam_thread(platform::UdpSocket socket, chan::Receiver<WebcamCommand> rx,
                         std::optional<CameraDll>, std::shared_ptr<WebcamStatus> status, bool) {
    auto sock = std::make_shared<platform::UdpSocket>(std::move(socket));
    return worker::spawn_drain<WebcamCommand>("torvi-webcam", std::move(rx), [sock, status](WebcamCommand&) {});
}

}  // namespace torvi::webcam
