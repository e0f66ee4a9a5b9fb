#include "desktop/keys.hpp"

#include "base/log.hpp"

#include <atomic>

namespace torvi::keys {

namespace {

class NullInjector final : public Injector {
public:
    void send_keys(const std::vector<InputEvent>&) override { note(); }
    void send_input_list(const HeldInput&) override { note(); }

private:
    // One line per process, not one per record: the phone sends input many times a second.
    void note() {
        if (!noted_.exchange(true)) log::append("[INPUT] entrada remota recebida; sem injetor de teclado e mouse");
    }
    std::atomic<bool> noted_{false};
};

}  // namespace

std::shared_ptr<Injector> default_injector() { return std::make_shared<NullInjector>(); }

}  // namespace torvi::keys
