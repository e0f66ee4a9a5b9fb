// The microphone instance of the phone's Opus receive side: mono, kind 23,
// a short queue for a small added delay.
#pragma once

#include "audio/phonesink.hpp"

namespace torvi::micsink {

phonesink::SinkParams mic_params();
std::expected<phonesink::SinkHandle, std::string> create();

// Every device channel gets the one sample.
inline platform::RenderCallback output_callback(phonesink::SinkHandle sink, unsigned device_channels,
                                                unsigned device_rate) {
    return phonesink::output_callback(std::move(sink), device_channels, device_rate);
}

}  // namespace torvi::micsink
