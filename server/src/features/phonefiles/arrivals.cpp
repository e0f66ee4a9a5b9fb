#include "features/phonefiles/arrivals.hpp"

#include "base/appstate.hpp"
#include "base/clock.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/utf8_bytes.hpp"
#include "desktop/screenshot.hpp"
#include "features/phonefiles/phonefs.hpp"
#include "features/phonefiles/phonelog.hpp"
#include "features/phonefiles/phototext.hpp"
#include "features/phonefiles/received.hpp"
#include "link/transfer.hpp"

#include <system_error>

namespace torvi::phonefiles {

namespace {

// Consecutive backed-up photos share one activity line.
void note_backup(std::uint64_t size) {
    std::string time = clock::local_timestamp().time;
    appstate::with_state([&](appstate::AppState& st) {
        if (st.backup && !st.activity.empty()) {
            st.backup->photos += 1;
            st.backup->bytes += size;
            auto& line = st.activity.front();
            line.time = std::move(time);
            line.text = i18n::fill(i18n::tr_noop("Backup: {} fotos ({})"), st.backup->photos, i18n::plain_size_mib(st.backup->bytes));
        } else {
            st.backup = appstate::BackupSummary{1, size};
            st.activity.push_front(appstate::ActivityEntry{
                std::move(time), i18n::fill(i18n::tr_noop("Backup: 1 foto ({})"), i18n::plain_size_mib(size)), appstate::kind::backup});
            appstate::trim_activity(st);
        }
        appstate::activity_changed();
    });
}

// A new activity line is also what makes the folder statistics rescan.
void note_received(const link::feature::FileReceived& f) {
    const std::string name = utf8::from_utf8_lossy(std::string_view(f.path.filename().native()));
    if (f.file_class == link::fileclass::backup) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(f.path, ec);
        note_backup(ec ? 0 : size);
        log::append("[LINK] recebido: " + name);
    } else if (f.file_class == link::fileclass::ordinary || f.file_class == link::fileclass::gallery ||
               f.file_class >= link::fileclass::first_other) {
        appstate::push_activity(appstate::kind::file, i18n::fill(i18n::tr_noop("Recebido: {}"), name));
    }
}

notify::Toasts& toasts_of(const Context& ctx) { return ctx.toasts ? *ctx.toasts : notify::toasts(); }

void on_file_sent(notify::Toasts& toasts, const link::feature::FileSent& f) {
    if (f.destination == 0)
        toasts.build_toast(i18n::tr("Enviado ao celular"), f.name, i18n::tr("Downloads/Torvi no celular"), true,
                           std::nullopt, false);
    if (f.destination == 2)
        appstate::push_activity(appstate::kind::shared,
                                std::string(i18n::tr_noop("Print do PC salvo na galeria do celular")));
    else
        appstate::push_activity(appstate::kind::sent, i18n::fill(i18n::tr_noop("Enviado ao celular: {}"), f.name));
    appstate::update_history(
        {f.name, clock::local_timestamp().time,
         f.destination == 2 ? std::string(i18n::tr_noop("Na galeria")) : std::string(i18n::tr_noop("Enviado")),
         std::nullopt, f.size, false, true});
}

// Ordinary files; the special classes have their own handlers.
void on_file_received(notify::Toasts& toasts, const link::feature::FileReceived& f) {
    note_received(f);
    namespace fc = link::fileclass;
    if (f.file_class != fc::ordinary && f.file_class != fc::gallery && f.file_class < fc::first_other) return;
    const std::string name = utf8::from_utf8_lossy(std::string_view(f.path.filename().native()));
    toasts.build_toast(i18n::tr("Arquivo recebido do celular"), name, f.path.parent_path().string(), true,
                       std::nullopt, false);
    std::error_code ec;
    const auto size = std::filesystem::file_size(f.path, ec);
    appstate::update_history({name, clock::local_timestamp().time, std::string(i18n::tr_noop("Salvo")), f.path,
                              ec ? 0 : size, true, true});
}

void on_transfer_failed(const link::feature::TransferFailed& f) {
    appstate::update_history({f.name.empty() ? i18n::tr("arquivo") : f.name, clock::local_timestamp().time,
                              f.reason, std::nullopt, 0, f.incoming, false});
}

// Kept aside with what it holds; the row opens it in the file manager.
void on_partial_kept_aside(const link::feature::PartialKeptAside& f) {
    appstate::update_history({f.name, clock::local_timestamp().time, std::string(i18n::tr_noop("Parcial à parte")),
                              f.kept_as, 0, true, false});
}

}  // namespace

bool handle(const Context& ctx, const link::FeatureEvent& event) {
    namespace fc = link::fileclass;
    if (const auto* f = std::get_if<link::feature::FileReceived>(&event)) {
        switch (f->file_class) {
        case fc::open: received::open_requested(f->path); return true;
        case fc::clipboard: received::image_to_clipboard(*ctx.clipboard, f->path, toasts_of(ctx)); return true;
        case fc::phone_log: phonelog::file_record(f->path, phonelog::current_facts(), phonelog::default_places()); return true;
        default: return false;
        }
    }
    if (const auto* p = std::get_if<link::feature::PhotoText>(&event)) {
        phototext::read_photo(*ctx.link, *ctx.clipboard, p->path, toasts_of(ctx));
        return true;
    }
    if (std::holds_alternative<link::feature::ScreenshotRequest>(event)) {
        (void)screenshot::start_take_and_queue(ctx.link, ctx.work_dir,
                                               ctx.grab ? ctx.grab : screenshot::Grab(platform::grab_desktop));
        return true;
    }
    return false;
}

void clean_open_folder(const std::filesystem::path& dir, std::filesystem::file_time_type now) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (it->is_directory(e)) continue;
        const auto written = it->last_write_time(e);
        if (e || now < written || now - written <= std::chrono::seconds(86'400)) continue;
        std::filesystem::remove(it->path(), e);
    }
}

void add_link_events(features::Registry& routes, const std::shared_ptr<const Context>& ctx) {
    namespace f = link::feature;
    routes.link_event<f::FileReceived>([ctx](f::FileReceived& e) {
        on_file_received(toasts_of(*ctx), e);
        (void)handle(*ctx, link::FeatureEvent{std::move(e)});
    });
    routes.link_event<f::PhotoText>([ctx](f::PhotoText& e) { (void)handle(*ctx, link::FeatureEvent{std::move(e)}); });
    routes.link_event<f::ScreenshotRequest>(
        [ctx](const f::ScreenshotRequest& e) { (void)handle(*ctx, link::FeatureEvent{e}); });
    routes.link_event<f::FileSent>([ctx](const f::FileSent& e) { on_file_sent(toasts_of(*ctx), e); });
    routes.link_event<f::TransferFailed>([](const f::TransferFailed& e) { on_transfer_failed(e); });
    routes.link_event<f::PartialKeptAside>([](const f::PartialKeptAside& e) { on_partial_kept_aside(e); });
    routes.link_event<f::PhoneFolderListing>([](const f::PhoneFolderListing& e) { phonefs::apply_listing(e); });
    routes.link_change([](bool connected) {
        if (!connected) phonefs::link_lost();
    });
}

}  // namespace torvi::phonefiles
