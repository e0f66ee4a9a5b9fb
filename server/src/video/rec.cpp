#include "video/rec.hpp"

#include "base/clock.hpp"
#include "base/log.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

#include <condition_variable>
#include <cstdio>
#include <system_error>
#include <utility>

namespace torvi::rec {
namespace {

std::string two_digits(long long v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02lld", v);
    return buf;
}

struct OpenRecordings {
    std::mutex mu;
    std::condition_variable closed;
    int open = 0;
    std::vector<std::function<void()>> asks;
};
OpenRecordings& open_recordings() {
    // Never destroyed: sources may still finish while the process ends.
    static auto* o = new OpenRecordings;
    return *o;
}

}  // namespace

std::filesystem::path journals_dir() {
    if (auto state = platform::known_folder(platform::KnownFolder::LocalAppData)) return *state / "Torvi" / "recordings";
    return {};
}

void repair_unfinished(const Services& services) {
    const auto dir = journals_dir();
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return;
    std::vector<std::filesystem::path> journals;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        // Journals are plain files; what else bears the name is not ours to judge.
        if (e.path().extension() == ".journal" && platform::file_kind(e.path()) == platform::FileKind::Regular)
            journals.push_back(e.path());
    for (const auto& j : journals) {
        auto r = mp4::repair(j);
        if (r && r->kind == mp4::Repaired::Kind::none) continue;
        if (r && r->kind == mp4::Repaired::Kind::removed) {
            log::append("[REC] gravação interrompida sem imagem, removida: " + r->file.string());
            continue;
        }
        if (r) {
            log::append("[REC] gravação interrompida recuperada: " + r->file.string());
            if (services.activity)
                services.activity(appstate::kind::file, i18n::fill(i18n::tr_noop("Gravação interrompida recuperada: {}"), r->file.filename().string()));
            continue;
        }
        log::append("[REC] gravação interrompida não recuperada: " + j.filename().string() + " (" + r.error() + ")");
        auto aside = j;
        aside += ".failed";
        std::filesystem::rename(j, aside, ec);
        if (services.activity)
            services.activity(appstate::kind::failure, i18n::fill(i18n::tr_noop("Gravação interrompida não pôde ser recuperada: {}"),
                                            j.stem().string()));
    }
}

void on_finish_request(std::function<void()> ask) {
    auto& o = open_recordings();
    std::lock_guard lk(o.mu);
    o.asks.push_back(std::move(ask));
}

bool finish_all(std::chrono::milliseconds limit) {
    auto& o = open_recordings();
    std::vector<std::function<void()>> asks;
    {
        std::lock_guard lk(o.mu);
        if (o.open == 0) return true;
        asks = o.asks;
    }
    for (auto& ask : asks) ask();
    std::unique_lock lk(o.mu);
    return o.closed.wait_for(lk, limit, [&] { return o.open == 0; });
}

std::filesystem::path recordings_dir() {
    // A desktop without xdg-user-dirs has no videos folder yet: it is made,
    // so recordings land where the toast says. Torvi comes with the first file.
    std::error_code ec;
    if (auto videos = platform::known_folder(platform::KnownFolder::Videos);
        videos && (std::filesystem::is_directory(*videos, ec) || platform::create_folders(*videos)))
        return *videos / "Torvi";
    if (auto tmp = platform::temp_folder()) return *tmp / "Torvi";
    return {};
}

std::string base_name(std::string_view label, const std::tm& t) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, " %04d-%02d-%02d %02d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return std::string(label) + stamp;
}

Recording start_recording(std::string_view label, int rotation_degrees) {
    Recording r;
    r.dir = recordings_dir();
    r.base_name = base_name(i18n::tr(label), platform::local_time(std::time(nullptr)));
    r.start = mp4::Clock::now();
    r.rotation = rotation_degrees;
    r.journal_dir = journals_dir();
    // Without a journal a crash would leave a file that never plays.
    if (r.journal_dir.empty()) {
        r.error = i18n::fill(mp4::no_journal, std::make_error_code(std::errc::no_such_file_or_directory).message());
        log::append("[REC] gravação não iniciada: " + *r.error);
    }
    auto& o = open_recordings();
    std::lock_guard lk(o.mu);
    ++o.open;
    r.counted = true;
    return r;
}

void update_recording_status(RecordingStatus& slot, const Recording* r, const Services& services,
                             mp4::Clock::time_point now) {
    if (!r) {
        std::lock_guard lock(slot.mu);
        slot.recording = false;
        return;
    }
    // Untranslated: the window shows it in its language of the moment.
    std::string text;
    if (r->error) {
        text = i18n::fill(i18n::tr_noop("Erro na gravação: {}"), *r->error);
    } else if (!r->writer) {
        text = i18n::tr_noop("Gravando · aguardando a imagem…");
    } else {
        const auto secs = std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::seconds>(now - r->start).count());
        const std::string elapsed = two_digits(secs / 60) + ":" + two_digits(secs % 60);
        const std::uint64_t size = r->bytes_before + (r->writer->position - mp4::mdat_start);
        text = i18n::fill(i18n::tr_noop("Gravando · {} · {}"), elapsed,
                          services.size_text ? services.size_text(size) : std::to_string(size) + " B");
    }
    std::lock_guard lock(slot.mu);
    slot.recording = true;
    slot.text = std::move(text);
}

void finish_recording(RecordingStatus& slot, Recording r, std::string_view label, const Services& services) {
    mp4::finish(r);
    if (std::exchange(r.counted, false)) {
        auto& o = open_recordings();
        std::lock_guard lk(o.mu);
        --o.open;
        o.closed.notify_all();
    }
    const std::string name = i18n::tr(label);
    std::string result;
    if (!r.files.empty()) {
        std::string names = r.files.front().filename().string();
        if (r.files.size() > 1) names = i18n::fill(i18n::tr("{} e mais {}"), names, r.files.size() - 1);
        if (services.toast)
            services.toast(i18n::fill(i18n::tr("{} gravada"), name), names, i18n::tr("Vídeos/Torvi"), true);
        if (services.history) {
            const std::string time = clock::local_timestamp().time;
            for (const auto& f : r.files) {
                std::error_code ec;
                const auto size = std::filesystem::file_size(f, ec);
                appstate::TransferRecord row;
                row.name = f.filename().string();
                row.time = time;
                row.status = i18n::tr_noop("Gravação");
                row.path = f;
                row.size = ec ? 0 : size;
                row.incoming = true;
                row.ok = true;
                services.history(std::move(row));
            }
        }
        result = r.error ? i18n::fill(i18n::tr_noop("{}: salvo com erro no fim ({})"), label, *r.error)
                         : i18n::fill(i18n::tr_noop("{} gravada: {}"), label, names);
    } else {
        result = r.error ? i18n::fill(i18n::tr_noop("{}: gravação falhou ({})"), label, *r.error)
                         : i18n::fill(i18n::tr_noop("{}: nada gravado (nenhuma imagem chegou)"), label);
    }
    // The activity line is written once, in the language of now; the status
    // line stays untranslated for the window.
    if (services.activity) services.activity(1, result);
    std::lock_guard lock(slot.mu);
    slot.recording = false;
    slot.text = std::move(result);
}

}  // namespace torvi::rec
