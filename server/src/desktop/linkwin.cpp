#include "desktop/linkwin.hpp"

#include "base/appstate.hpp"
#include "base/clock.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "link/linkcore.hpp"
#include "platform/process.hpp"
#include "ui/lists.hpp"

#include <system_error>
#include <thread>

namespace torvi::linkwin {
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
            line.text = i18n::tr_fill("Backup: {} fotos ({})", st.backup->photos, ui::format_size_mib(st.backup->bytes));
        } else {
            st.backup = appstate::BackupSummary{1, size};
            st.activity.push_front(appstate::ActivityEntry{
                std::move(time), i18n::tr_fill("Backup: 1 foto ({})", ui::format_size_mib(size)), 5});
            appstate::trim_activity(st);
        }
        appstate::activity_changes.fetch_add(1);
    });
}

// A new activity line is also what makes the folder statistics rescan.
void note_received(const link::feature::FileReceived& f) {
    const std::string name = linkcore::from_utf8_lossy(std::string_view(f.path.filename().native()));
    if (f.file_class == 1) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(f.path, ec);
        note_backup(ec ? 0 : size);
        log::append("[LINK] recebido: " + name);
    } else if (f.file_class == 0 || f.file_class == 2 || f.file_class >= 7) {
        appstate::push_activity(1, i18n::tr_fill("Recebido: {}", name));
    }
}

}  // namespace

bool start_features_thread(FeaturesContext ctx) {
    try {
        std::thread([ctx = std::move(ctx)]() mutable {
            platform::set_thread_name("torvi-link-features");
            for (;;) {
                while (ctx.from_mirror.try_recv()) {
                }
                auto ev = ctx.events.recv_timeout(std::chrono::milliseconds(250));
                if (!ev) {
                    if (ev.error() == chan::RecvError::Disconnected) return;
                    continue;
                }
                // Only the phone browser's share and the received files' lines so far.
                if (auto* f = std::get_if<link::feature::FileReceived>(&*ev)) note_received(*f);
                if (auto* l = std::get_if<link::feature::PhoneFolderListing>(&*ev); l && ctx.folder_listing) {
                    ctx.folder_listing(*l);
                }
                if (auto* s = std::get_if<link::feature::LinkState>(&*ev); s && !s->connected && ctx.link_lost) {
                    ctx.link_lost();
                }
            }
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::linkwin
