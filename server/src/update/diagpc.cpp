#include "update/diagpc.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/version.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/osinfo.hpp"
#include "update/versions.hpp"

#include <algorithm>
#include <cstdio>

namespace torvi::diagpc {

namespace {

// The report is written in Portuguese: its numbers take the comma and its
// words are Portuguese, whatever the window's language.
std::string decimal(double v, int decimals) { return i18n::format_decimal(v, decimals, i18n::Language::Portuguese); }

std::string stream_text(const protocol::AudioConfig& cfg) {
    const double ms = static_cast<double>(cfg.frame_units) * 2.5;
    const std::string frame = decimal(ms, cfg.frame_units % 2 == 0 ? 0 : 1) + " ms";
    if (cfg.pcm) return "PCM 16 bits sem perdas · " + frame;
    return "Opus " + std::to_string(cfg.bitrate / 1000) + " kbps · " + frame + (cfg.mode & 2 ? " · baixo atraso" : "");
}

}  // namespace

ReportContext current_context() {
    return ReportContext{log::utc_timestamp(), platform::os_pretty_name(), std::nullopt, log::recent_lines()};
}

std::string pc_diagnostics_text(bool server_on, const std::optional<SessionFacts>& session,
                                const std::optional<std::string>& camera_status,
                                const std::optional<update::PhoneAppPackage>& offer, const ReportContext& context) {
    std::string t = "Torvi Server " + std::string(version::program) + " · gerado " + context.generated + "\n";
    t += "Linux: " + context.system + "\n";
    t += std::string("Servidor ligado: ") + (server_on ? "true" : "false") + "\n";
    if (!session) {
        t += "Sessão: nenhuma\n";
    } else {
        t += "Sessão: app " + session->app_version.value_or("< 2.5.2") + " · " + stream_text(session->config) +
             " · RTT " + decimal(session->rtt_ms, 1) + " ms · erro: " +
             (session->capture_error.empty() ? std::string("nenhum") : session->capture_error) + "\n";
        const bool old_app = !session->app_version || appupdate::version_order(*session->app_version, version::app_switches_sound) ==
                                                          appupdate::VersionOrder::Lower;
        t += std::string("Som do PC no celular: ") + (session->streaming ? "ligado" : "desligado") +
             (old_app ? " (app do celular sem a chave)" : "") + "\n";
        if (const auto& c = session->capture) t += "Captura: " + c->device + " · " + c->format + " · " + c->period + "\n";
    }
    if (camera_status) t += *camera_status + "\n";
    if (offer) {
        t += "APK para o celular: " + offer->version_name + " (código " + std::to_string(offer->version_code) + ", " +
             std::to_string(offer->size / 1024) + " KB)\n";
    } else {
        t += "APK para o celular: nenhum ao lado do servidor\n";
    }
    if (context.mic_status) t += *context.mic_status + "\n";
    t += "\n--- log (últimas linhas) ---\n";
    for (const auto& line : context.log_lines) t += line + "\n";
    return t;
}

std::string file_name(std::string_view stamp) {
    std::string s(stamp);
    std::replace_if(s.begin(), s.end(), [](char c) { return c == ':' || c == ' '; }, '-');
    return "Torvi-diagnostico-PC-" + s + ".txt";
}

std::optional<std::filesystem::path> report_folder() {
    std::error_code ec;
    if (auto d = platform::known_folder(platform::KnownFolder::Desktop); d && std::filesystem::is_directory(*d, ec))
        return d;
    return platform::temp_folder();
}

std::optional<std::filesystem::path> report_folder_shown() {
    if (platform::known_folder_present(platform::KnownFolder::Desktop))
        return platform::known_folder(platform::KnownFolder::Desktop);
    return platform::temp_folder_name();
}

std::expected<std::filesystem::path, std::string> save_report(const std::filesystem::path& folder,
                                                              std::string_view stamp, std::string_view text) {
    const auto path = folder / file_name(stamp);
    auto f = platform::File::create_private(path);
    if (!f) return std::unexpected(f.error());
    if (auto w = f->write_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())); !w)
        return std::unexpected(w.error());
    f->close();
    return path;
}

}  // namespace torvi::diagpc
