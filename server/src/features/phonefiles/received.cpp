#include "features/phonefiles/received.hpp"

#include "base/appstate.hpp"
#include "base/clock.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/utf8_bytes.hpp"
#include "desktop/clipboard.hpp"
#include "desktop/deck.hpp"
#include "desktop/notify.hpp"
#include "link/link.hpp"
#include "link/transfer.hpp"
#include "platform/image.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

namespace torvi::received {

namespace fs = std::filesystem;

namespace {

// What Windows runs, then what runs code on Linux.
constexpr std::array<std::string_view, 72> blocked = {
    "exe", "bat", "cmd", "com", "scr", "pif", "msi", "msp", "ps1", "psm1", "ps1xml", "psc1", "vbs", "vbe",
    "js", "jse", "wsf", "wsh", "wsc", "hta", "jar", "jnlp", "lnk", "reg", "cpl", "inf", "dll", "sys",
    "url", "scf", "chm", "appx", "msix", "application", "appref-ms", "gadget", "msc", "iso", "img", "vhd",
    "vhdx", "settingcontent-ms", "library-ms", "search-ms", "xll", "docm", "dotm", "xlsm", "xltm", "xlam",
    "pptm", "potm", "ppam", "sldm",
    "desktop", "sh", "bash", "zsh", "csh", "ksh", "fish", "run", "bin", "appimage", "py", "pl", "rb", "deb",
    "rpm", "snap", "flatpak", "flatpakref"};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string display_name(const fs::path& p) {
    return utf8::from_utf8_lossy(std::string_view(p.filename().native()));
}

void history(const std::string& name, const fs::path& path, std::string status, bool ok) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    appstate::update_history(appstate::TransferRecord{name, clock::local_timestamp().time, std::move(status), path,
                                                ec ? 0 : size, true, ok});
}

}  // namespace

std::string requested_name(std::string_view name) {
    const auto dot = name.rfind('.');
    std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    if (const auto cut = stem.rfind(" ("); cut != std::string_view::npos) stem = stem.substr(0, cut);
    return std::string(stem) + std::string(ext);
}

bool must_not_open(const fs::path& file) {
    const std::string name = file.filename().native();
    if (const auto dot = name.rfind('.'); dot != std::string::npos) {
        const std::string ext = lower(std::string_view(name).substr(dot + 1));
        if (std::find(blocked.begin(), blocked.end(), ext) != blocked.end()) return true;
    }
    std::error_code ec;
    const auto perms = fs::status(file, ec).permissions();
    if (ec) return false;
    return (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
}

void open_requested(const fs::path& file, std::chrono::steady_clock::time_point now) {
    (void)transfer::mark_zone(file);
    const std::string name = display_name(file);
    const auto reply = link::take_pending_open(requested_name(name), now);
    if (!reply) {
        appstate::push_activity(appstate::kind::failure,
                                i18n::fill(i18n::tr_noop("Arquivo do celular não pedido, não aberto: {}"), name));
        return;
    }
    // The Files page's answer to the click becomes what came of it.
    if (must_not_open(file)) {
        platform::show_in_folder(file);
        const std::string said = i18n::fill(i18n::tr_noop("{}: programa/atalho não é aberto direto, mostrado na pasta"), name);
        appstate::push_activity(appstate::kind::failure, said);
        reply->failed(said);
    } else if (const auto opened = platform::open_with_default(file.string()); !opened) {
        log::append("[LINK] não abriu " + file.string() + ": " + opened.error());
        const std::string said = deck::open_failure_text(file.string());
        appstate::push_activity(appstate::kind::failure, said);
        reply->failed(said);
        history(name, file, std::string(i18n::tr_noop("Não aberto (cópia temporária)")), false);
        return;
    } else {
        const std::string said = i18n::fill(i18n::tr_noop("Aberto do celular: {}"), name);
        appstate::push_activity(appstate::kind::file, said);
        reply->done(said);
    }
    history(name, file, std::string(i18n::tr_noop("Aberto (cópia temporária)")), true);
}

void image_to_clipboard(platform::Clipboard& clip, const fs::path& file, notify::Toasts& toasts) {
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(file, std::ios::binary);
        if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    fs::remove(file, ec);
    std::string_view error;
    const auto png = platform::image_as_png(bytes, max_clipboard_pixels);
    if (!png) {
        error = i18n::tr_noop("formato de imagem não reconhecido");
    } else {
        const std::string_view view(reinterpret_cast<const char*>(png->data()), png->size());
        clipboard::last_written_image_hash.store(clipboard::fnv1a64(view));
        if (!clip.set_image_png(*png)) error = i18n::tr_noop("a área de transferência recusou a imagem");
    }
    if (!error.empty()) {
        appstate::push_activity(appstate::kind::failure,
                                i18n::fill(i18n::tr_noop("Imagem do celular não copiada: {}"), error));
        return;
    }
    toasts.build_toast(i18n::tr("Imagem do celular copiada"), i18n::tr("Ctrl+V para colar"),
                       i18n::tr("Torvi · área de transferência"), true, std::nullopt, false);
    appstate::push_activity(appstate::kind::file,
                            i18n::fill(i18n::tr_noop("Imagem do celular na área de transferência ({})"),
                                       i18n::plain_size_mib(bytes.size())));
}

}  // namespace torvi::received
