// Screenshots of the PC for the phone's gallery.
#pragma once

#include "link/linkstate.hpp"
#include "platform/image.hpp"
#include "platform/screen.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace torvi::screenshot {

// "Print PC 2024-01-31 08-05-09Z.png" for that log stamp.
std::string file_name(std::string_view utc_stamp);

// Every pixel the same colour: what a display server gives for a screen it
// would not show (a black Xwayland root), never a real desktop.
bool one_colour(const platform::RgbaPixels& pixels);

using Grab = std::function<std::expected<platform::RgbaPixels, platform::ScreenFailure>()>;

// Grabs the desktop into a PNG in `folder` and queues it for the phone's
// gallery, deleted once sent; a failure (a picture of one colour too) is
// shown and told to the phone.
void take_and_queue(link::LinkState& link, const std::filesystem::path& folder,
                    const Grab& grab = platform::grab_desktop);
// The same on a thread of its own: on Wayland the portal waits for the user,
// minutes perhaps, and nothing else may wait with it. A request while one
// waits fails, as does one when no thread could start: shown and told to the
// phone like any failure; false then.
bool start_take_and_queue(std::shared_ptr<link::LinkState> link, std::filesystem::path folder,
                          Grab grab = platform::grab_desktop);

}  // namespace torvi::screenshot
