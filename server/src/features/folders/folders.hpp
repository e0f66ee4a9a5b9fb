// The PC's side of the files: the received and backup folders, their
// statistics, the history's files and the files sent to the phone.
#pragma once

#include "features/folders/folderstats.hpp"
#include "features/unit.hpp"

namespace torvi::features {

class FoldersFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

    chan::Sender<folderstats::Command> stats;
    std::shared_ptr<folderstats::FolderStats> state = std::make_shared<folderstats::FolderStats>();

private:
    void show_history_item(std::uint64_t index, std::uint64_t record_id);

    CoreAccess* core_ = nullptr;
};

}  // namespace torvi::features
