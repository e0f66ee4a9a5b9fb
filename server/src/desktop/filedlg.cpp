#include "desktop/filedlg.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/settings.hpp"
#include "base/utf8_bytes.hpp"
#include "platform/dialogs.hpp"
#include "platform/process.hpp"

#include <system_error>
#include <thread>

namespace torvi::filedlg {

void send_chosen_files(link::LinkState& link, const std::vector<std::filesystem::path>& chosen) {
    for (const auto& p : chosen) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(p, ec)) continue;
        const auto name = utf8::from_utf8_lossy(std::string_view(p.filename().native()));
        (void)link::queue_file(link, link::SendEntry{p, name, false, 0});
    }
}

void use_receive_folder(link::LinkState& link, const Rescan& rescan,
                        const std::filesystem::path& chosen) {
    std::error_code ec;
    if (!std::filesystem::is_directory(chosen, ec)) return;
    link::set_folders(link, chosen);
    settings::update([&](settings::Settings& s) { s.recv_dir = chosen; });
    appstate::push_activity(appstate::kind::file,
                            i18n::fill(i18n::tr_noop("Arquivos do celular agora vão para {}"), chosen.string()));
    if (rescan) rescan();
}

void pick_files_thread(std::shared_ptr<link::LinkState> link) {
    auto chosen = platform::choose_files(i18n::tr("Torvi · enviar ao celular"), i18n::tr("Enviar"));
    if (chosen) send_chosen_files(*link, *chosen);
}

void pick_receive_folder_thread(std::shared_ptr<link::LinkState> link, Rescan rescan) {
    std::optional<std::filesystem::path> start = link::folders(*link).received;
    std::error_code ec;
    if (!std::filesystem::is_directory(*start, ec)) start.reset();
    auto chosen = platform::choose_folder(i18n::tr("Torvi · pasta para os arquivos do celular"),
                                          i18n::tr("Usar esta pasta"), start);
    if (chosen) use_receive_folder(*link, rescan, *chosen);
}

bool start_pick_files(std::shared_ptr<link::LinkState> link) {
    try {
        std::thread([link = std::move(link)] { pick_files_thread(link); }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool start_pick_receive_folder(std::shared_ptr<link::LinkState> link, Rescan rescan) {
    try {
        std::thread([link = std::move(link), rescan = std::move(rescan)] { pick_receive_folder_thread(link, rescan); })
            .detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::filedlg
