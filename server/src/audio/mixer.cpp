#include "audio/mixer.hpp"

#include "base/worker.hpp"

#include <memory>

namespace torvi::mixer {

bool spawn_mixer_thread(platform::UdpSocket socket, chan::Receiver<MixerCommand> rx) {
    auto sock = std::make_shared<platform::UdpSocket>(std::move(socket));
    return worker::spawn_drain<MixerCommand>("torvi-mixer", std::move(rx), [sock](MixerCommand&) {});
}

void restore_ducked_volume() {
    // Nothing lowers the volume yet, so there is nothing to give back.
}

}  // namespace torvi::mixer
