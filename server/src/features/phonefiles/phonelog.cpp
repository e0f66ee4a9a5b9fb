#include "features/phonefiles/phonelog.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/utf8_bytes.hpp"
#include "base/version.hpp"
#include "link/netpath.hpp"
#include "link/transfer.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/session.hpp"
#include "update/diagpc.hpp"

#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace torvi::phonelog {

namespace fs = std::filesystem;

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string pc_now_line(const Facts& f) {
    return i18n::fill("PC agora: cabo USB {} · internet pelo celular {} · saída de áudio {}",
                      f.usb_present ? "presente" : "ausente", f.usb_internet ? "sim" : "não",
                      f.output_device.value_or("?"));
}

// Log lines from `lower` on whose stamp is not past `upper`, in file order.
std::vector<std::string> lines_between(const std::vector<fs::path>& logs, const std::string& lower,
                                       const std::string& upper) {
    std::vector<std::string> kept;
    for (const auto& file : logs) {
        std::istringstream text(read_text(file));
        std::string line;
        while (std::getline(text, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line >= lower && line.compare(0, upper.size(), upper) <= 0) kept.push_back(line);
        }
    }
    return kept;
}

// Replaces the file through a new one renamed over it, so a link of that
// name is replaced rather than followed.
std::expected<void, std::string> write_replacing(const fs::path& file, const std::string& text) {
    fs::path tmp = file;
    tmp += ".tmp";
    return platform::write_file_atomic(file, tmp, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                                       0666);
}

}  // namespace

Facts current_facts() {
    Facts f;
    f.usb_present = netpath::usb_present();
    f.usb_internet = netpath::usb_interfaces().has_value();
    f.output_device = platform::default_output_device_name();
    f.utc_offset_s = quarter_hours(platform::utc_offset_seconds(std::time(nullptr)));
    return f;
}

Places default_places() {
    Places p;
    p.records = log::captures_dir();
    if (const auto file = log::file_path()) {
        fs::path old = *file;
        old += ".old";
        p.logs = {old, *file};
    }
    return p;
}

std::int64_t quarter_hours(std::int64_t offset_s) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(offset_s) / 900.0)) * 900;
}

std::string offset_text(std::int64_t offset_s) {
    if (offset_s == 0) return "UTC";
    const std::int64_t a = offset_s < 0 ? -offset_s : offset_s;
    std::string out = offset_s < 0 ? "UTC\u2212" : "UTC+";
    out += std::to_string(a / 3600);
    if (const auto minutes = (a % 3600) / 60; minutes != 0) {
        out += ':';
        if (minutes < 10) out += '0';
        out += std::to_string(minutes);
    }
    return out;
}

std::string companion_text(std::string_view record_name, std::string_view json, const Facts& facts,
                           const std::vector<fs::path>& logs) {
    std::string out = i18n::fill("Torvi Server {} — log do PC para {}\r\n{}\r\n", version::program, record_name,
                                 pc_now_line(facts));
    const auto span = recording_span(json);
    if (!span) return out + "Registro sem horário de início: log não anexado\r\n";
    const std::int64_t start_s = floor_div(span->start_ms, 1000);
    const std::int64_t end_s = floor_div(span->end_ms, 1000);
    auto local = [&](std::int64_t s) { return log::format_utc(s + facts.utc_offset_s).substr(11, 8); };
    out += i18n::fill("Gravação {} a {} no horário do PC ({}) = {} a {} no log abaixo (UTC)\r\n", local(start_s),
                      local(end_s), offset_text(facts.utc_offset_s), log::format_utc(start_s), log::format_utc(end_s));
    const auto kept = lines_between(logs, log::format_utc(start_s - 60), log::format_utc(end_s + 60));
    out += i18n::fill("Log de 1 min antes a 1 min depois: {} linha(s) ([STAT] a cada 10 s com o som ligado)\r\n\r\n",
                      kept.size());
    for (const auto& line : kept) out += line + "\r\n";
    return out;
}

std::expected<fs::path, std::string> file_record(const fs::path& received, const Facts& facts, const Places& places) {
    auto fail = [&](std::string error) -> std::expected<fs::path, std::string> {
        std::error_code ec;
        fs::remove(received, ec);
        appstate::push_activity(appstate::kind::failure,
                                i18n::fill(i18n::tr_noop("Registro do celular não guardado: {}"), error));
        return std::unexpected(std::move(error));
    };
    if (!places.records) return fail(std::string(i18n::tr_noop("pasta do Torvi indisponível")));
    const fs::path& dir = *places.records;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    const std::string name =
        received.has_filename() ? utf8::from_utf8_lossy(std::string_view(received.filename().native())) : "registro.json";
    const fs::path record = transfer::unique_name(dir, name);
    fs::rename(received, record, ec);
    if (ec) {
        if (auto copied = platform::copy_no_replace(received, record); !copied) return fail(copied.error().text);
        fs::remove(received, ec);
    }
    const std::string json = read_text(record);
    const std::string record_name = record.filename().string();
    fs::path companion = dir / record.stem();
    companion += "_PC.txt";
    if (auto w = write_replacing(companion, companion_text(record_name, json, facts, places.logs)); !w) {
        fs::remove(record, ec);
        return fail(w.error());
    }
    log::prune_captures(dir);
    appstate::push_activity(appstate::kind::info,
                            i18n::fill(i18n::tr_noop("Registro do celular guardado: {}"), record_name));
    return record;
}

}  // namespace torvi::phonelog
