#include "desktop/media.hpp"

#include "base/worker.hpp"

#include <memory>

namespace torvi::media {

bool spawn_media_thread(platform::UdpSocket socket, chan::Receiver<MediaCommand> rx, bool) {
    auto sock = std::make_shared<platform::UdpSocket>(std::move(socket));
    return worker::spawn_drain<MediaCommand>("torvi-media", std::move(rx), [sock](MediaCommand&) {});
}

}  // namespace torvi::media
