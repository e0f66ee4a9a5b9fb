// Find the phone: it rings, or stops ringing, at the window's request.
#pragma once

#include "features/unit.hpp"

namespace torvi::features {

class FindPhoneFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void periodic(Clock::time_point now) override;
    void session_started() override { active_ = false; }
    // The phone that rang is gone (it left, timed out or the server went off).
    void peer_changed(const std::optional<platform::SockAddr>& addr) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;
    std::optional<Clock::time_point> next_due(Clock::time_point now) const override;

private:
    void find_phone(bool ring, Clock::time_point now);
    void send(bool ring);

    CoreAccess* core_ = nullptr;
    // A datagram may be lost: the request goes out again.
    struct Resend {
        bool ring = false;
        int left = 0;
        Clock::time_point next{};
    };
    std::optional<Resend> resend_;
    bool active_ = false;  // ringing as far as the window knows
};

}  // namespace torvi::features
