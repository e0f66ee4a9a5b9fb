#include "audio/phoneaudio.hpp"

#include "base/worker.hpp"

namespace torvi::phoneaudio {

bool spawn_playback_thread(platform::UdpSocket socket, chan::Receiver<PhoneAudioCommand> rx,
                           std::shared_ptr<PhoneAudioStatus> status, bool) {
    auto sock = std::make_shared<platform::UdpSocket>(std::move(socket));
    return worker::spawn_drain<PhoneAudioCommand>("torvi-phone-audio", std::move(rx),
                                                  [sock, status](PhoneAudioCommand&) {});
}

}  // namespace torvi::phoneaudio
