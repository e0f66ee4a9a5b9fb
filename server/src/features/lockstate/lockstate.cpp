#include "features/lockstate/lockstate.hpp"

#include "base/log.hpp"
#include "features/desktop_services.hpp"

using namespace std::chrono_literals;

namespace torvi::features {

void LockStateFeature::attach(Registry&, CoreAccess& core) { core_ = &core; }

void LockStateFeature::every_second(Clock::time_point now) {
    const bool locked = core_->desktop_services().desktop_locked();
    const bool changed = locked != locked_;
    if (changed) log::append(locked ? "[PC] sessão bloqueada" : "[PC] sessão desbloqueada");
    const SessionView* session = core_->phone_session();
    if (session && session->paired && (changed || !sent_at_ || now - *sent_at_ >= 5s)) {
        const std::uint8_t b = locked ? 1 : 0;
        core_->send_sealed(protocol::sealed::lock_state, protocol::ByteView(&b, 1));
        sent_at_ = now;
    }
    locked_ = locked;
}

}  // namespace torvi::features
