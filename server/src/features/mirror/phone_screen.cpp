#include "features/mirror/phone_screen.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "link/kinds.hpp"

namespace torvi::phonescreen {

void add_link_events(features::Registry& routes, const std::shared_ptr<const Window>& window) {
    namespace f = link::feature;
    routes.link_event<f::PhoneScreenShown>([window](const f::PhoneScreenShown& s) {
        if (!s.shown) {
            (void)window->mirror.send(mirror::msg::Close{});
            return;
        }
        if (!mirror::window_open.load())
            appstate::push_activity(appstate::kind::info, std::string(i18n::tr_noop("Tela do celular aberta no PC")));
        (void)window->mirror.send(mirror::msg::Open{s.width, s.height});
    });
    routes.link_event<f::PhoneControlState>([](const f::PhoneControlState& c) {
        mirror::phone_control_ready.store(c.available);
        mirror::set_phone_control_hint(c.hint);
    });
    routes.link_change([](bool connected) {
        if (!connected) mirror::phone_control_ready.store(false);
    });
}

bool tell_closed(chan::Receiver<mirror::ToFeatures>& closed, link::LinkState& link) {
    for (;;) {
        auto c = closed.try_recv();
        if (!c) return c.error() != chan::RecvError::Disconnected;
        (void)link::send(link, link::byte(link::LinkKind::PhoneScreenShown), {0});
    }
}

}  // namespace torvi::phonescreen
