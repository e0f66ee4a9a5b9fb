#include "audio/mic.hpp"

#include "base/worker.hpp"

namespace torvi::mic {

bool spawn_mic_thread(platform::UdpSocket socket, chan::Receiver<MicCommand> rx,
                      std::shared_ptr<MicStatus> status, bool) {
    auto sock = std::make_shared<platform::UdpSocket>(std::move(socket));
    return worker::spawn_drain<MicCommand>("torvi-mic", std::move(rx), [sock, status](MicCommand&) {});
}

}  // namespace torvi::mic
