#include "desktop/screenshot.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "link/kinds.hpp"
#include "link/linkcore.hpp"
#include "link/transfer.hpp"

#include <system_error>

namespace torvi::screenshot {

namespace fs = std::filesystem;

namespace {

std::string failure_text(platform::ScreenFailure f) {
    switch (f) {
    case platform::ScreenFailure::NoScreen: return std::string(i18n::tr_noop("tela não encontrada"));
    case platform::ScreenFailure::NoAccess: return std::string(i18n::tr_noop("sem acesso à tela"));
    case platform::ScreenFailure::NoPicture: break;
    }
    return std::string(i18n::tr_noop("o servidor gráfico não entregou a imagem da tela"));
}

std::expected<fs::path, std::string> capture(const fs::path& folder, const Grab& grab) {
    auto pixels = grab();
    if (!pixels) return std::unexpected(failure_text(pixels.error()));
    if (pixels->width == 0 || pixels->height == 0 ||
        pixels->rgba.size() != static_cast<std::size_t>(pixels->width) * pixels->height * 4)
        return std::unexpected(std::string(i18n::tr_noop("imagem inválida")));
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
    const fs::path file = folder / file_name(log::utc_timestamp());
    if (auto written = platform::write_png(file, *pixels); !written) return std::unexpected(written.error());
    return file;
}

}  // namespace

std::string file_name(std::string_view stamp) {
    std::string s(stamp);
    for (char& c : s)
        if (c == ':' || c == '/') c = '-';
    return "Print PC " + s + ".png";
}

void take_and_queue(link::LinkState& link, const fs::path& folder, const Grab& grab) {
    const auto file = capture(folder, grab);
    if (file) {
        (void)link::queue_file(link, link::SendEntry{*file, file->filename().string(), true, link::fileclass::gallery});
        return;
    }
    appstate::push_activity(appstate::kind::failure, i18n::tr_fill("Print falhou: {}", i18n::tr_formatted(file.error())));
    protocol::Bytes payload{2, 0};
    linkcore::write_str(payload, i18n::fill("Print falhou: {}", file.error()));
    (void)link::send(link, link::byte(link::LinkKind::RequestAnswer), std::move(payload));
}

}  // namespace torvi::screenshot
