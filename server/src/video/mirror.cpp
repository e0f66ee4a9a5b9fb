#include "video/mirror.hpp"

#include "base/worker.hpp"

namespace torvi::mirror {

bool spawn_mirror_threads(chan::Receiver<MirrorCommand> rx, chan::Sender<ToFeatures> to_features) {
    const bool a = worker::spawn_drain<MirrorCommand>("torvi-mirror", std::move(rx));
    const bool b = worker::spawn_idle("torvi-mirror-ctrl", std::move(to_features));
    return a && b;
}

}  // namespace torvi::mirror
