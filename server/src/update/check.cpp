#include "update/check.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/owner.hpp"
#include "base/utf8.hpp"
#include "base/version.hpp"
#include "base/worker.hpp"
#include "platform/process.hpp"
#include "update/appupdate.hpp"
#include "update/https.hpp"
#include "update/versions.hpp"

#include <thread>

namespace torvi::appupdate {

UpdateState UpdateShared::state() const {
    std::lock_guard lock(state_mutex_);
    return state_;
}

std::optional<UpdateRelease> UpdateShared::release() const {
    std::lock_guard lock(release_mutex_);
    return release_;
}

void UpdateShared::set_available(std::optional<std::string> version) {
    std::lock_guard lock(state_mutex_);
    state_.available = std::move(version);
}

void UpdateShared::set_check_failed(bool failed) {
    std::lock_guard lock(state_mutex_);
    state_.check_failed = failed;
    state_.checked = true;
}

void UpdateShared::set_release(UpdateRelease release) {
    std::lock_guard lock(release_mutex_);
    release_ = std::move(release);
}

bool UpdateShared::begin_download() {
    std::lock_guard lock(state_mutex_);
    if (state_.downloading) return false;
    state_.downloading = true;
    state_.progress = 0;
    state_.error.clear();
    return true;
}

void UpdateShared::set_progress(float fraction) {
    std::lock_guard lock(state_mutex_);
    state_.progress = fraction;
}

void UpdateShared::fail_download(std::string error) {
    std::lock_guard lock(state_mutex_);
    state_.downloading = false;
    state_.error = std::move(error);
}

UpdateShared& shared_update() {
    static UpdateShared shared;
    return shared;
}

std::vector<UpdateSource> update_sources() { return update_sources(owner::texts()); }

std::vector<UpdateSource> update_sources(const owner::Owner& o) {
    std::vector<UpdateSource> sources;
    if (!o.repository.empty())
        sources.push_back({o.repository + "/releases/latest/download/torvi-latest.txt", o.repository + "/releases/download/"});
    if (!o.site.empty()) sources.push_back({o.site + "torvi-latest.txt", o.site + "dl/"});
    return sources;
}

namespace {

struct Candidate {
    UpdateManifest manifest;
    std::string download_base;
};

}  // namespace

void run_check_cycle(const CheckServices& sv) {
    UpdateShared& shared = sv.shared ? *sv.shared : shared_update();
    auto log_line = [&](std::string_view line) { sv.log ? sv.log(line) : log::append(line); };
    std::vector<Candidate> candidates;
    for (const auto& source : sv.sources) {
        std::string body;
        auto collect = [&](std::span<const std::uint8_t> chunk) {
            body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            return true;
        };
        auto got = sv.fetch ? sv.fetch(source.manifest_url, manifest_limit, collect)
                            : https_get(default_client(), source.manifest_url, manifest_limit, collect);
        if (!got) {
            log_line(i18n::fill("[Atualização] verificação falhou ({}): {}", source.manifest_url, got.error()));
            continue;
        }
        auto manifest = parse_manifest(utf8::sanitize(body));
        if (!manifest) {
            log_line(i18n::fill("[Atualização] arquivo de versão inválido ({})", source.manifest_url));
            continue;
        }
        candidates.push_back({std::move(*manifest), source.download_base});
    }
    shared.set_check_failed(candidates.empty());
    if (candidates.empty()) return;

    const Candidate* best = &candidates.front();
    for (const auto& c : candidates)
        if (version_lower(best->manifest.version, c.manifest.version)) best = &c;

    std::optional<std::string> newer;
    if (version_lower(version::program, best->manifest.version)) newer = best->manifest.version;

    const auto available = shared.state().available;
    if (newer && available != newer) {
        log_line(i18n::fill("[Atualização] {} disponível (atual {}, {})", *newer, version::program,
                            best->download_base));
        std::string text = i18n::fill(i18n::tr_noop("Torvi {} disponível: Sistema → Atualizar"), *newer);
        if (sv.announce)
            sv.announce(i18n::tr_formatted(text));
        else
            appstate::push_activity(appstate::kind::failure, std::move(text));
    }
    shared.set_available(newer);
    shared.set_release(UpdateRelease{best->manifest.version, best->manifest.setup, best->download_base});
}

void start_update_check(CheckServices services) {
    // Nothing to ask: no thread waits six hours at a time for nothing.
    if (services.sources.empty()) {
        log::append("[UPD] nenhum endereço de atualização configurado: verificação desligada");
        return;
    }
    try {
        std::thread([sv = std::move(services)] {
            const std::string name(check_thread_name);
            platform::set_thread_name(name);
            auto sleep = [&](std::chrono::seconds s) { sv.sleep ? sv.sleep(s) : std::this_thread::sleep_for(s); };
            sleep(first_check_delay);
            // A manifest that throws comes back after the back-off, not six hours later.
            worker::guarded(name, [&] {
                for (;;) {
                    run_check_cycle(sv);
                    sleep(check_period);
                }
            });
        }).detach();
    } catch (const std::system_error&) {
    }
}

}  // namespace torvi::appupdate
