// The PC's media sessions and volume as other features drive them (the
// deck's follow-ups); the media feature carries them out.
#pragma once

#include <cstdint>

namespace torvi::features {

class MediaControl {
public:
    // A media key of the phone's protocol (play, pause, next …) with its value.
    virtual void action(std::uint8_t code, std::uint32_t value) = 0;
    // The master volume a step up or down.
    virtual void master_step(std::int8_t step) = 0;

protected:
    ~MediaControl() = default;
};

}  // namespace torvi::features
