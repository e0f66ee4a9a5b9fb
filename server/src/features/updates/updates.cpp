#include "features/updates/updates.hpp"

#include "base/worker.hpp"
#include "update/check.hpp"
#include "update/phone_app.hpp"

namespace torvi::features {

void UpdatesFeature::attach(Registry& routes, CoreAccess&) {
    routes.command<ui::cmd::RunUpdate>([this](const ui::cmd::RunUpdate&, Clock::time_point) {
        run_update();
    });
}

void UpdatesFeature::start(StartContext&, Features&) { appupdate::start_update_check(); }

void UpdatesFeature::fill(ui::UiSnapshot& s, Clock::time_point) {
    auto u = appupdate::update_state();
    s.update_version = u.available.value_or(std::string());
    s.update_downloading = u.downloading;
    s.update_check_failed = u.check_failed;
    s.update_checked = u.checked;
    s.update_progress = u.progress;
    s.update_status_text = std::move(u.error);
    if (auto failed = worker::first_failure({appupdate::check_thread_name, update::hash_thread_name}); !failed.empty())
        s.update_status_text = std::move(failed);
}

}  // namespace torvi::features
