#include "features/desktop_services.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "desktop/deck.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"

#include <filesystem>
#include <system_error>
#include <thread>

namespace torvi::features {

namespace {

// Runs on the thread that waited for the opener.
void report_nothing_opened(const std::filesystem::path& what, const answer::Reply& reply) {
    std::error_code ec;
    // A file manager that is there and failed is named, never said to be missing.
    const auto program = platform::default_opener(std::filesystem::is_directory(what, ec) ? what : what.parent_path());
    log::append("[UI] " + (program ? *program + " não mostrou " : std::string("nenhum programa para mostrar ")) +
                what.string());
    const std::string text =
        program ? i18n::fill(i18n::tr_noop("O gerenciador de arquivos ({}) não abriu {}"), *program, what.string())
                : i18n::fill(i18n::tr_noop("Nenhum gerenciador de arquivos instalado para mostrar {}"), what.string());
    appstate::push_activity(appstate::kind::failure, text);
    reply.failed(text);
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

void open_folder_or_report(const std::filesystem::path& dir, answer::Reply reply) {
    off_caller([dir, reply = std::move(reply)] {
        if (platform::open_folder(dir)) reply.done();
        else report_nothing_opened(dir, reply);
    });
}

void open_or_report(const std::string& target, answer::Reply reply) {
    off_caller([target, reply = std::move(reply)] {
        const auto opened = platform::open_with_default(target);
        if (opened) return reply.done();
        log::append("[UI] não abriu " + target + ": " + opened.error());
        const std::string text = deck::open_failure_text(target);
        appstate::push_activity(appstate::kind::failure, text);
        reply.failed(text);
    });
}

void open_text_or_report(const std::string& target, answer::Reply reply) {
    off_caller([target, reply = std::move(reply)] {
        std::error_code ec;
        const bool file = std::filesystem::is_regular_file(target, ec);
        if (file) {
            if (const auto program = platform::terminal_opener(target)) {
                const std::string text = i18n::fill(
                    i18n::tr_noop("O programa de texto padrão ({}) roda num terminal, que não abre daqui: o arquivo está em {}"),
                    *program, target);
                log::append("[UI] não abriu " + target + ": " + *program + " precisa de um terminal");
                appstate::push_activity(appstate::kind::failure, text);
                return reply.failed(text);
            }
        }
        const auto opened = platform::open_with_default(target);
        if (!opened) {
            log::append("[UI] não abriu " + target + ": " + opened.error());
            const std::string text = deck::open_failure_text(target);
            appstate::push_activity(appstate::kind::failure, text);
            return reply.failed(text);
        }
        reply.done(i18n::fill(i18n::tr_noop("Aberto: {}"),
                              file ? std::filesystem::path(target).filename().string() : target));
    });
}

void show_in_folder_or_report(const std::filesystem::path& file, answer::Reply reply) {
    // A success is not told: nothing of it reaches this side.
    platform::show_in_folder(file, [file, reply = std::move(reply)] { report_nothing_opened(file, reply); });
}

}  // namespace torvi::features
