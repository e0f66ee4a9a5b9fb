// The microphone instance of the phone's Opus receive side: mono, kind 23,
// a short queue for a small added delay.
#pragma once

#include "audio/phonesink.hpp"

namespace torvi::micsink {

phonesink::SinkParams mic_params();
std::expected<phonesink::SinkHandle, std::string> create();

}  // namespace torvi::micsink
