#include "update/diagpc.hpp"

#include "base/log.hpp"
#include "base/version.hpp"
#include "link/protocol.hpp"

namespace torvi::diagpc {

namespace {
const char* yes_no(bool v) { return v ? "sim" : "não"; }
}  // namespace

std::string pc_diagnostics_text(bool server_on, const std::optional<SessionFacts>& session, const WebcamFacts& webcam,
                                const std::optional<std::string>& offered_package) {
    std::string t = "Torvi Server " + std::string(version::program) + " · diagnóstico do PC\n";
    t += "Gerado: " + log::utc_timestamp() + "\n";
    t += std::string("Servidor: ") + (server_on ? "ligado" : "desligado") + "\n";
    if (session) {
        t += "Celular: " + session->address + " · app " + session->app_version.value_or("< 2.5.2") +
             " · nome " + session->phone_name.value_or("-") + " · pareado " + yes_no(session->paired) +
             " · som do PC " + (session->streaming ? "ligado" : "desligado") + "\n";
    } else {
        t += "Celular: nenhuma sessão\n";
    }
    t += "Webcam: " + (webcam.text.empty() ? std::string("-") : webcam.text) + " · ligada " + yes_no(webcam.on) +
         " · em uso " + yes_no(webcam.in_use) + "\n";
    t += "App oferecido ao celular: " + offered_package.value_or("nenhum") + "\n";
    t += "\n--- log\n";
    for (const auto& line : log::recent_lines()) t += line + "\n";
    return t;
}

}  // namespace torvi::diagpc
