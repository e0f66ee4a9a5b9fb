#include "features/documents/documents.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "features/desktop_services.hpp"
#include "features/shared/answers.hpp"
#include "update/appupdate.hpp"

#include <system_error>

namespace torvi::features {

namespace {

constexpr std::string_view notices_file = "THIRD-PARTY-NOTICES.txt";

}  // namespace

void DocumentsFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    answers_ = &core.all_features().get<Answers>();
    routes.command<ui::cmd::OpenDocument>([this](const ui::cmd::OpenDocument& cmd, Clock::time_point) {
        show_document(cmd.which);
    });
    routes.command<ui::cmd::SetShowOnConnect>([](const ui::cmd::SetShowOnConnect& cmd, Clock::time_point) {
        settings::set_show_on_connect(cmd.on);
    });
}

void DocumentsFeature::show_document(std::uint8_t which) {
    DesktopServices& desktop = core_->desktop_services();
    // The captures folder is opened from the System page, the documents from About.
    auto reply = answers_->click(which == 2 ? Place::System : Place::About);
    if (which == 2) {
        if (auto dir = log::captures_dir()) {
            std::error_code ec;
            std::filesystem::create_directories(*dir, ec);
            desktop.open_folder(*dir, std::move(reply));
        }
        return;
    }
    const std::string target =
        which == 0 ? appupdate::program_file_target(i18n::licence_file_name(), i18n::licence_address(),
                                                    document_folders)
                   : appupdate::program_file_target(notices_file, appupdate::notices_address(), document_folders);
    // Neither a file nor an address: there is nothing to open.
    if (target.empty()) {
        log::append("[DOC] documento sem arquivo nem endereço: " +
                    std::string(which == 0 ? i18n::licence_file_name() : notices_file));
        return;
    }
    open_document(target, std::move(reply));
}

}  // namespace torvi::features
