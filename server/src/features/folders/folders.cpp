#include "features/folders/folders.hpp"

#include "base/appstate.hpp"
#include "base/settings.hpp"
#include "base/worker.hpp"
#include "features/desktop_services.hpp"
#include "features/folders/userdirs.hpp"
#include "features/shared/answers.hpp"
#include "link/folders.hpp"

#include <system_error>

namespace torvi::features {

namespace {

void open_created(DesktopServices& desktop, const std::filesystem::path& dir, answer::Reply reply) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    desktop.open_folder(dir, std::move(reply));
}

}  // namespace

void FoldersFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    answers_ = &core.all_features().get<Answers>();
    namespace c = ui::cmd;
    routes.command<c::PickFilesToSend>([this](const c::PickFilesToSend&, Clock::time_point) {
        pick_files(core_->link());
    });
    routes.command<c::OpenReceivedFolder>([this](const c::OpenReceivedFolder&, Clock::time_point) {
        open_created(core_->desktop_services(), link::folders(*core_->link()).received,
                     answers_->click(Place::Files));
    });
    routes.command<c::OpenBackupFolder>([this](const c::OpenBackupFolder&, Clock::time_point) {
        open_created(core_->desktop_services(), link::folders(*core_->link()).backup,
                     answers_->click(Place::Files));
    });
    routes.command<c::PickReceiveFolder>([this](const c::PickReceiveFolder&, Clock::time_point) {
        pick_receive_folder(core_->link(), [tx = stats] { (void)tx.send(folderstats::Rescan{}); });
    });
    routes.command<c::ResetReceiveFolder>([this](const c::ResetReceiveFolder&, Clock::time_point) {
        link::set_folders(*core_->link(), link::default_folders().received);
        settings::reset_recv_dir();
        (void)stats.send(folderstats::Rescan{});
    });
    routes.command<c::ShowHistoryItem>([this](const c::ShowHistoryItem& cmd, Clock::time_point) {
        show_history_item(cmd.index, cmd.record_id);
    });
    routes.command<c::CancelTransfer>([this](const c::CancelTransfer&, Clock::time_point) {
        link::cancel_sending(*core_->link());
    });
}

void FoldersFeature::start(StartContext& ctx, Features&) {
    auto [tx, rx] = chan::unbounded<folderstats::Command>();
    stats = tx;
    folderstats::count_arrivals(*ctx.link, tx);
    (void)folderstats::spawn_folder_stats(ctx.link, state, std::move(rx));
    (void)userdirs::start_watch();
}

void FoldersFeature::fill(ui::UiSnapshot& s, Clock::time_point) {
    std::string failure = state->failure.text();
    if (failure.empty()) failure = worker::failure_of(userdirs::watch_thread_name);
    std::lock_guard lk(state->mu);
    s.recv_dir_path = state->recv_dir_text;
    s.recv_stats_text = failure.empty() ? state->recv_summary : failure;
    s.recv_dir_custom = state->recv_dir_custom;
    s.backup_dir = state->backup_dir_text;
    s.backup_stats_text = failure.empty() ? state->backup_summary : failure;
}

void FoldersFeature::show_history_item(std::uint64_t index, std::uint64_t record_id) {
    const auto history = appstate::history_snapshot();
    // A record that arrived after the window's last refresh shifts the list:
    // the row clicked is no longer at its index, and a newer one of the same
    // name may stand there.
    if (index >= history.size() || history[index].id != record_id || !history[index].path) return;
    const auto& path = *history[index].path;
    auto reply = answers_->click(Place::Files);
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::status(path, ec))) {
        core_->desktop_services().show_in_folder(path, std::move(reply));
    } else {
        const auto dir = link::folders(*core_->link()).received;
        core_->desktop_services().open_folder(dir, std::move(reply));
    }
}

}  // namespace torvi::features
