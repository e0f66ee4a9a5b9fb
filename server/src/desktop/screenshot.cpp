#include "desktop/screenshot.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "link/kinds.hpp"
#include "link/linkstr.hpp"
#include "link/transfer.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"

#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

namespace torvi::screenshot {

namespace fs = std::filesystem;

namespace {

std::string no_picture() { return std::string(i18n::tr_noop("o servidor gráfico não entregou a imagem da tela")); }

std::string failure_text(platform::ScreenFailure f) {
    switch (f) {
    case platform::ScreenFailure::NoScreen: return std::string(i18n::tr_noop("tela não encontrada"));
    case platform::ScreenFailure::NoAccess: return std::string(i18n::tr_noop("sem acesso à tela"));
    case platform::ScreenFailure::NoPicturesFolder: {
        const auto pictures = platform::known_folder(platform::KnownFolder::Pictures);
        return i18n::fill(i18n::tr_noop("o portal do KDE só salva a captura na pasta de imagens, que não existe ({})"),
                          pictures ? pictures->string() : std::string("~/Pictures"));
    }
    case platform::ScreenFailure::NoPicture: break;
    }
    return no_picture();
}

std::expected<fs::path, std::string> capture(const fs::path& folder, const Grab& grab) {
    auto pixels = grab();
    if (!pixels) return std::unexpected(failure_text(pixels.error()));
    if (pixels->width == 0 || pixels->height == 0 ||
        pixels->rgba.size() != static_cast<std::size_t>(pixels->width) * pixels->height * 4)
        return std::unexpected(std::string(i18n::tr_noop("imagem inválida")));
    if (one_colour(*pixels)) {
        log::append("[PRINT] a imagem da tela veio de uma cor só: não enviada");
        return std::unexpected(no_picture());
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
    const fs::path file = folder / file_name(log::utc_timestamp());
    if (auto written = platform::write_png(file, *pixels); !written) return std::unexpected(written.error());
    return file;
}

}  // namespace

bool one_colour(const platform::RgbaPixels& p) {
    const auto& px = p.rgba;
    if (px.size() < 4) return false;
    for (std::size_t i = 4; i + 4 <= px.size(); i += 4)
        if (std::memcmp(px.data(), px.data() + i, 4) != 0) return false;
    return true;
}

std::string file_name(std::string_view stamp) {
    std::string s(stamp);
    for (char& c : s)
        if (c == ':' || c == '/') c = '-';
    return "Print PC " + s + ".png";
}

namespace {

// Shown here and told to the phone; `why` untranslated.
void report_failure(link::LinkState& link, const std::string& why) {
    appstate::push_activity(appstate::kind::failure, i18n::fill(i18n::tr_noop("Print falhou: {}"), why));
    protocol::Bytes payload{2, 0};
    linkstr::write_str(payload, i18n::fill("Print falhou: {}", why));
    (void)link::send(link, link::byte(link::LinkKind::RequestAnswer), std::move(payload));
}

}  // namespace

void take_and_queue(link::LinkState& link, const fs::path& folder, const Grab& grab) {
    const auto file = capture(folder, grab);
    if (file) {
        (void)link::queue_file(link, link::SendEntry{*file, file->filename().string(), true, link::fileclass::gallery});
        return;
    }
    report_failure(link, file.error());
}

bool start_take_and_queue(std::shared_ptr<link::LinkState> link, fs::path folder, Grab grab) {
    static std::atomic<bool> waiting{false};
    if (waiting.exchange(true)) {
        log::append("[PRINT] pedido deixado de lado: o print anterior ainda espera a tela");
        report_failure(*link, std::string(i18n::tr_noop("o print anterior ainda espera a tela")));
        return false;
    }
    try {
        std::thread([link = std::move(link), folder = std::move(folder), grab = std::move(grab)] {
            platform::set_thread_name("torvi-screenshot");
            worker::guarded(
                "torvi-screenshot", [&] { take_and_queue(*link, folder, grab); },
                [&](const std::string& what) { report_failure(*link, what); }, false);
            waiting.store(false);
        }).detach();
    } catch (const std::system_error& e) {
        waiting.store(false);
        report_failure(*link, e.what());
        return false;
    }
    return true;
}

}  // namespace torvi::screenshot
