#include "core/sealed.hpp"

#include "core/corestate.hpp"

namespace torvi::main {

// ---- Core: records from the phone ---------------------------------------------------
//
// Per inner kind: who may send it, the shortest record acted on, and the
// handler. Kinds nobody registered are ignored. Only the paired session
// holds a cipher, so for now every kind comes from it.
void Core::add_sealed_routes() {
    auto route = [this](std::uint8_t kind, std::size_t min, void (Core::*handle)(protocol::ByteView, Clock::time_point)) {
        routes_.sealed(kind, {Access::PairedSession, min,
                              [this, handle](protocol::ByteView d, Clock::time_point now) { (this->*handle)(d, now); }});
    };
    // kind                      min                              handler
    route(sealed::battery,             4,                               &Core::on_battery);
}

void Core::sealed_record(std::uint8_t kind, protocol::ByteView d, const platform::SockAddr& from,
                         Clock::time_point now) {
    const features::SealedRoute* route = routes_.sealed_route(kind);
    if (!route || !allowed(route->access, from) || d.size() < route->min_size) return;
    route->handle(d, now);
}

void Core::on_battery(protocol::ByteView d, Clock::time_point now) {
    phone_battery_ = PhoneBattery{d[0], d[1] != 0, static_cast<float>(protocol::get_i16(d, 2)) / 10.0f, now};
}

}  // namespace torvi::main
