#include "video/laser.hpp"

#include "base/worker.hpp"

namespace torvi::laser {

bool spawn_laser_thread(chan::Receiver<LaserMessage> rx, bool) {
    return worker::spawn_drain<LaserMessage>("torvi-laser", std::move(rx));
}

}  // namespace torvi::laser
