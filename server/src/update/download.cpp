#include "update/download.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/owner.hpp"
#include "base/version.hpp"
#include "link/transfer.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/installer.hpp"
#include "platform/shell.hpp"
#include "update/https.hpp"
#include "update/versions.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace torvi::appupdate {

namespace {

// clang-format off
constexpr std::string_view write_failed_text = i18n::tr_noop("não foi possível gravar: {}");
constexpr std::string_view incomplete_text = i18n::tr_noop("download incompleto");
constexpr std::string_view digest_text = i18n::tr_noop("arquivo diferente do publicado (SHA-256)");
constexpr std::string_view not_started_text = i18n::tr_noop("o sistema não abriu o instalador");
constexpr std::string_view no_folder_text = i18n::tr_noop("pasta temporária indisponível");
// clang-format on

UpdateShared& shared_of(const DownloadServices& sv) { return sv.shared ? *sv.shared : shared_update(); }

void log_line(const DownloadServices& sv, std::string_view line) { sv.log ? sv.log(line) : log::append(line); }

}  // namespace

std::optional<std::filesystem::path> setup_folder() {
    const auto tmp = platform::temp_folder();
    if (!tmp) return std::nullopt;
    const auto dir = *tmp / "update";
    if (!platform::create_folders(dir, 0700)) return std::nullopt;
    // A link planted in its place would send the setup elsewhere.
    if (platform::file_kind(dir) != platform::FileKind::Folder) return std::nullopt;
    return dir;
}

void run_update(const DownloadServices& sv) {
    UpdateShared& shared = shared_of(sv);
    const auto release = shared.release();
    if (!release || !version_lower(version::program, release->version)) return;
    const bool by_setup = sv.installed_by_setup ? sv.installed_by_setup() : platform::installed_by_setup();
    if (!by_setup || !release->setup) {
        if (sv.open_site) {
            sv.open_site();
        } else {
            // Where the owner offers the new version: the site, else the releases.
            const owner::Owner& o = owner::texts();
            const std::string where = !o.site.empty() ? o.site
                                      : !o.repository.empty() ? o.repository + "/releases/latest"
                                                              : std::string();
            if (!where.empty()) platform::open_url(where);
        }
        return;
    }
    UpdateDownload d{release->version,
                     release->download_base + "v" + release->version + "/" + release->setup->name,
                     release->setup->size, release->setup->sha256};
    if (!shared.begin_download()) return;
    auto job = [d = std::move(d), sv] { download_and_install(d, sv); };
    if (sv.spawn) {
        sv.spawn(std::move(job));
        return;
    }
    try {
        std::thread(std::move(job)).detach();
    } catch (const std::system_error&) {
        shared.fail_download("download interrompido");
    }
}

void download_and_install(const UpdateDownload& d, const DownloadServices& sv) {
    UpdateShared& shared = shared_of(sv);
    std::optional<std::filesystem::path> path;
    auto fail = [&](std::string text) {
        if (path) {
            std::error_code ec;
            std::filesystem::remove(*path, ec);
        }
        log_line(sv, "[Atualização] " + d.version + ": " + text);
        shared.fail_download(std::move(text));
    };

    const auto dir = sv.folder ? sv.folder() : setup_folder();
    if (!dir) return fail(i18n::fill(write_failed_text, no_folder_text));
    const auto target = *dir / ("Torvi-Setup-" + d.version + ".exe");
    // A file left by an earlier download of the same version is replaced,
    // never written through.
    std::error_code ec;
    std::filesystem::remove(target, ec);
    auto file = platform::File::create_new(target);
    if (!file) return fail(i18n::fill(write_failed_text, file.error()));
    path = target;

    transfer::Sha256 sha;
    std::uint64_t total = 0;
    std::optional<std::string> write_error;
    auto on_chunk = [&](std::span<const std::uint8_t> chunk) {
        if (!write_error) {
            if (auto w = file->write_all(chunk); !w) write_error = w.error();
        }
        sha.update(chunk);
        total += chunk.size();
        const double f = d.size ? static_cast<double>(total) / static_cast<double>(d.size) : 1.0;
        shared.set_progress(static_cast<float>(std::min(f, 1.0)));
        return true;
    };
    auto got = sv.fetch ? sv.fetch(d.url, d.size, on_chunk) : https_get(default_client(), d.url, d.size, on_chunk);
    file->close();
    if (!got) return fail(got.error());
    if (write_error) return fail(i18n::fill(write_failed_text, *write_error));
    if (total != d.size) return fail(std::string(incomplete_text));
    if (sha.finish() != d.sha256) return fail(std::string(digest_text));

    log_line(sv, "[Atualização] instalando " + d.version);
    const bool started = sv.launch ? sv.launch(target, setup_parameters) : platform::start_setup(target, setup_parameters);
    if (started) {
        if (sv.quit) sv.quit();
        return;
    }
    // The verified setup stays for the user to start.
    shared.fail_download(std::string(not_started_text));
}

}  // namespace torvi::appupdate
