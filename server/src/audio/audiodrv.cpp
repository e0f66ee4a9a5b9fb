#include "audio/audiodrv.hpp"

namespace torvi::audiodrv {

int run_elevated_driver_switch(const std::string&, const std::string&) {
    // Only on-board HD Audio devices can switch drivers, and this platform has
    // none to switch: the answer for such a device.
    return 20;
}

}  // namespace torvi::audiodrv
