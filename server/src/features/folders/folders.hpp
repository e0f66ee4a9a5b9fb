// The PC's side of the files: the received and backup folders, their
// statistics, the history's files and the files sent to the phone.
#pragma once

#include "desktop/filedlg.hpp"
#include "features/folders/folderstats.hpp"
#include "features/unit.hpp"

#include <functional>

namespace torvi::features {

class Answers;

class FoldersFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

    chan::Sender<folderstats::Command> stats;
    std::shared_ptr<folderstats::FolderStats> state = std::make_shared<folderstats::FolderStats>();
    // The dialogs, which tests swap for fakes.
    std::function<void(std::shared_ptr<link::LinkState>)> pick_files = [](std::shared_ptr<link::LinkState> l) {
        (void)filedlg::start_pick_files(std::move(l));
    };
    // The last argument has the folder statistics counted again.
    std::function<void(std::shared_ptr<link::LinkState>, std::function<void()>)> pick_receive_folder =
        [](std::shared_ptr<link::LinkState> l, std::function<void()> rescan) {
            (void)filedlg::start_pick_receive_folder(std::move(l), std::move(rescan));
        };

private:
    void show_history_item(std::uint64_t index, std::uint64_t record_id);

    CoreAccess* core_ = nullptr;
    Answers* answers_ = nullptr;
};

}  // namespace torvi::features
