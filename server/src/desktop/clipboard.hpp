// The PC clipboard watched for texts and images to send to the phone.
#pragma once

#include "core/chan.hpp"
#include "link/protocol.hpp"

#include <atomic>
#include <string>

namespace torvi::clipboard {

inline constexpr std::size_t text_capacity = 8;
inline constexpr std::size_t image_capacity = 2;

// Written by the core: texts copied on the PC go to the phone by themselves.
inline std::atomic<bool> auto_send{false};

bool spawn_clipboard_thread(chan::Sender<std::string> texts, chan::Sender<protocol::Bytes> images);

}  // namespace torvi::clipboard
