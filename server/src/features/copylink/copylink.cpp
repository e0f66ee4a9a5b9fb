#include "features/copylink/copylink.hpp"

#include "base/i18n.hpp"
#include "features/desktop_services.hpp"
#include "features/linkevents/copylink.hpp"

namespace torvi::features {

void CopiedLinkFeature::attach(Registry& routes, CoreAccess& core) {
    routes.command<ui::cmd::OpenCopiedLinkOnPhone>([&core](const ui::cmd::OpenCopiedLinkOnPhone&, Clock::time_point) {
        DesktopServices& desktop = core.desktop_services();
        auto r = linkwin::open_copied_link_on_phone(*core.link(), *desktop.clipboard, core.phone_app_version());
        if (!r)
            desktop.toast(i18n::tr("Abrir no celular"), i18n::tr_formatted(r.error()),
                          i18n::tr("Copie um link http(s) no PC"));
    });
}

}  // namespace torvi::features
