// The program's own update: the check for a newer release, its download and
// the setup it starts.
#pragma once

#include "features/unit.hpp"
#include "ui/ui.hpp"
#include "update/download.hpp"

#include <functional>

namespace torvi::features {

class UpdatesFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

    // The newer version, downloaded or its web page opened, never waiting
    // for the network; tests swap it.
    std::function<void()> run_update = [] {
        appupdate::DownloadServices sv;
        // A started setup replaces this program: it quits as from the tray.
        sv.quit = [] { ui::post_to_gui([] { ui::quit_event_loop(0); }); };
        appupdate::run_update(sv);
    };
};

}  // namespace torvi::features
