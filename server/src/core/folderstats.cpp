#include "core/folderstats.hpp"

#include "core/worker.hpp"

namespace torvi::main {

bool spawn_folder_stats(std::shared_ptr<FolderStats> stats, chan::Receiver<PcInfoCommand> rx) {
    return worker::spawn_drain<PcInfoCommand>("torvi-pc-info", std::move(rx), [stats](PcInfoCommand&) {});
}

}  // namespace torvi::main
