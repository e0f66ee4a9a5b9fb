#include "features/linkevents/linkevents.hpp"

#include "features/linkevents/linkwin.hpp"
#include "features/media/media.hpp"
#include "features/mirror/mirror.hpp"
#include "features/modes/modes.hpp"
#include "features/phonefiles/phonefs.hpp"
#include "link/linkstate.hpp"

namespace torvi::features {

void LinkEventsFeature::start(StartContext& ctx, Features& all) {
    auto& media = all.get<MediaFeature>();
    auto& mirror = all.get<MirrorFeature>();
    linkwin::FeaturesContext fctx;
    fctx.link = ctx.link;
    fctx.events = std::move(ctx.link_events);
    fctx.mirror = mirror.mirror;
    fctx.from_mirror = mirror.take_to_features();
    fctx.work_dir = link::folders(*ctx.link).temp;
    fctx.mixer = media.mixer;
    fctx.media = media.media;
    fctx.debug = ctx.debug;
    fctx.folder_listing = phonefs::apply_listing;
    fctx.link_lost = phonefs::link_lost;
    fctx.pc_mode = [mode = all.get<ModesFeature>().published] { return mode->load(); };
    fctx.app_version = ctx.app_version_code;
    linkwin::start_features_thread(std::move(fctx));
}

}  // namespace torvi::features
