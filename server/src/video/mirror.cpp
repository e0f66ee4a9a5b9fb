#include "video/mirror.hpp"

#include "base/worker.hpp"

#include <mutex>

namespace torvi::mirror {

namespace {
std::mutex hint_mu;
std::string hint_text;
}  // namespace

void set_phone_control_hint(std::string hint) {
    std::lock_guard lk(hint_mu);
    hint_text = std::move(hint);
}

std::string phone_control_hint() {
    std::lock_guard lk(hint_mu);
    return hint_text;
}

bool spawn_mirror_threads(chan::Receiver<MirrorCommand> rx, chan::Sender<ToFeatures> to_features) {
    const bool a = worker::spawn_drain<MirrorCommand>("torvi-mirror", std::move(rx));
    const bool b = worker::spawn_idle("torvi-mirror-ctrl", std::move(to_features));
    return a && b;
}

}  // namespace torvi::mirror
