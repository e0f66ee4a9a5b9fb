#include "features/desktop_services.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "desktop/deck.hpp"

#include <thread>

namespace torvi::features {

namespace {

// Runs on the thread that waited for the opener.
void report_nothing_opened(const std::filesystem::path& what) {
    log::append("[UI] nenhum programa para mostrar " + what.string());
    appstate::push_activity(
        appstate::kind::failure,
        i18n::fill(i18n::tr_noop("Nenhum gerenciador de arquivos instalado para mostrar {}"), what.string()));
}

// The opener is waited for on a thread of its own, never on the caller's.
void off_caller(std::function<void()> job) {
    try {
        std::thread([job = std::move(job)] {
            platform::set_thread_name("torvi-open");
            job();
        }).detach();
    } catch (const std::system_error&) {
        job();
    }
}

}  // namespace

void open_folder_or_report(const std::filesystem::path& dir) {
    off_caller([dir] {
        if (!platform::open_folder(dir)) report_nothing_opened(dir);
    });
}

void open_or_report(const std::string& target) {
    off_caller([target] {
        const auto opened = platform::open_with_default(target);
        if (opened) return;
        log::append("[UI] não abriu " + target + ": " + opened.error());
        appstate::push_activity(appstate::kind::failure, i18n::tr_formatted(deck::open_failure_text(target)));
    });
}

void show_in_folder_or_report(const std::filesystem::path& file) {
    platform::show_in_folder(file, [file] { report_nothing_opened(file); });
}

}  // namespace torvi::features
