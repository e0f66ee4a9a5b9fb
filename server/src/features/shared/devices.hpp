// The PC's devices that the phone stands in for, the virtual microphone and
// the virtual camera, as the automatic modes and the diagnostics see them.
#pragma once

#include <string>

namespace torvi::features {

class PhoneDevice {
public:
    // Whether a program of the PC has the device open.
    virtual bool in_use() const = 0;
    // Its worker's status line, untranslated.
    virtual std::string status_text() const = 0;

protected:
    ~PhoneDevice() = default;
};

// Each found by its own name in the list of all features.
class VirtualMicrophone : public PhoneDevice {
protected:
    ~VirtualMicrophone() = default;
};

class VirtualCamera : public PhoneDevice {
protected:
    ~VirtualCamera() = default;
};

}  // namespace torvi::features
