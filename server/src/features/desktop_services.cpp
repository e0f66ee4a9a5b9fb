#include "features/desktop_services.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"

namespace torvi::features {

namespace {

// Runs on the caller's thread or on the one that showed the file.
void report_nothing_opened(const std::filesystem::path& what) {
    log::append("[UI] nenhum programa para mostrar " + what.string());
    appstate::push_activity(
        appstate::kind::failure,
        i18n::fill(i18n::tr_noop("Nenhum gerenciador de arquivos instalado para mostrar {}"), what.string()));
}

}  // namespace

void open_folder_or_report(const std::filesystem::path& dir) {
    if (!platform::open_folder(dir)) report_nothing_opened(dir);
}

void show_in_folder_or_report(const std::filesystem::path& file) {
    platform::show_in_folder(file, [file] { report_nothing_opened(file); });
}

}  // namespace torvi::features
