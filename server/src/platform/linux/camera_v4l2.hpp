// The v4l2 side of the camera, kept apart so that it can be checked without a device.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>

namespace torvi::platform::v4l2 {

// The output format asked for a picture size: I420, BT.601, limited range.
v4l2_format output_format(std::uint32_t width, std::uint32_t height);

// The driver may adjust what it was asked; only the same size and layout do.
bool format_accepted(const v4l2_format& asked, const v4l2_format& got);

// The card label is "Torvi Camera" and the device takes or gives video
// (exclusive_caps shows one of the two, depending on whether a writer runs).
bool is_camera_card(const v4l2_capability& cap);

}  // namespace torvi::platform::v4l2
