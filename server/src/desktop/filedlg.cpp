#include "desktop/filedlg.hpp"

#include "core/appstate.hpp"
#include "core/i18n.hpp"
#include "core/settings.hpp"
#include "link/linkcore.hpp"
#include "platform/dialogs.hpp"
#include "platform/process.hpp"

#include <system_error>
#include <thread>

namespace torvi::filedlg {

void send_chosen_files(link::LinkState& link, const std::vector<std::filesystem::path>& chosen) {
    for (const auto& p : chosen) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(p, ec)) continue;
        const auto name = linkcore::from_utf8_lossy(std::string_view(p.filename().native()));
        (void)link::queue_file(link, link::SendEntry{p, name, false, 0});
    }
}

void use_receive_folder(link::LinkState& link, chan::Sender<main::PcInfoCommand>& pc_info,
                        const std::filesystem::path& chosen) {
    std::error_code ec;
    if (!std::filesystem::is_directory(chosen, ec)) return;
    link::set_folders(link, chosen);
    settings::update([&](settings::Settings& s) { s.recv_dir = chosen; });
    appstate::push_activity(1, i18n::tr_fill("Arquivos do celular agora vão para {}", chosen.string()));
    (void)pc_info.send(main::pcinfo::Rescan{});
}

void pick_files_thread(std::shared_ptr<link::LinkState> link) {
    auto chosen = platform::choose_files(i18n::tr("Torvi · enviar ao celular"), i18n::tr("Enviar"));
    if (chosen) send_chosen_files(*link, *chosen);
}

void pick_receive_folder_thread(std::shared_ptr<link::LinkState> link, chan::Sender<main::PcInfoCommand> pc_info) {
    std::optional<std::filesystem::path> start = link::folders(*link).received;
    std::error_code ec;
    if (!std::filesystem::is_directory(*start, ec)) start.reset();
    auto chosen = platform::choose_folder(i18n::tr("Torvi · pasta para os arquivos do celular"),
                                          i18n::tr("Usar esta pasta"), start);
    if (chosen) use_receive_folder(*link, pc_info, *chosen);
}

bool start_pick_files(std::shared_ptr<link::LinkState> link) {
    try {
        std::thread([link = std::move(link)] { pick_files_thread(link); }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool start_pick_receive_folder(std::shared_ptr<link::LinkState> link, chan::Sender<main::PcInfoCommand> pc_info) {
    try {
        std::thread([link = std::move(link), tx = std::move(pc_info)] { pick_receive_folder_thread(link, tx); })
            .detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::filedlg
