#include "audio/audiodrv.hpp"

#include "base/log.hpp"

namespace torvi::audiodrv {

int run_elevated_driver_switch(const std::string&, const std::string&) {
    // Only on-board HD Audio devices can switch drivers, and this platform has
    // none to switch: the answer for such a device.
    return 20;
}

void spawn_switch_thread(bool apply) {
    if (switch_busy.exchange(true)) return;
    // No output device is known to the driver watch yet, so the switch has
    // nothing to act on.
    log::append(std::string("[AUDIODRV] ") + (apply ? "trocar para o driver do sistema" : "voltar ao original") +
                ": nenhum dispositivo de saída conhecido");
    switch_busy.store(false);
}

}  // namespace torvi::audiodrv
