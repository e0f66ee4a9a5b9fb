// The virtual camera.
#pragma once

#include <expected>
#include <string>

namespace torvi::webcam {

struct CameraDll {
    bool registered = false;
};

// Prepares the virtual camera, registering it for this user when asked.
std::expected<CameraDll, std::string> load_camera_dll(bool register_camera);

void unregister_camera(CameraDll& camera);

}  // namespace torvi::webcam
