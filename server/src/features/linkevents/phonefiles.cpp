#include "features/linkevents/phonefiles.hpp"

#include "desktop/screenshot.hpp"
#include "features/linkevents/phonelog.hpp"
#include "features/linkevents/phototext.hpp"
#include "features/linkevents/received.hpp"
#include "link/transfer.hpp"

namespace torvi::phonefiles {

bool handle(const Context& ctx, const link::FeatureEvent& event) {
    namespace fc = link::fileclass;
    if (const auto* f = std::get_if<link::feature::FileReceived>(&event)) {
        switch (f->file_class) {
        case fc::open: received::open_requested(f->path); return true;
        case fc::clipboard: received::image_to_clipboard(*ctx.clipboard, f->path); return true;
        case fc::phone_log: phonelog::file_record(f->path, phonelog::current_facts(), phonelog::default_places()); return true;
        default: return false;
        }
    }
    if (const auto* p = std::get_if<link::feature::PhotoText>(&event)) {
        phototext::read_photo(*ctx.link, *ctx.clipboard, p->path);
        return true;
    }
    if (std::holds_alternative<link::feature::ScreenshotRequest>(event)) {
        (void)screenshot::start_take_and_queue(ctx.link, ctx.work_dir,
                                               ctx.grab ? ctx.grab : screenshot::Grab(platform::grab_desktop));
        return true;
    }
    return false;
}

}  // namespace torvi::phonefiles
