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
