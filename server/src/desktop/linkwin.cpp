#include "desktop/linkwin.hpp"

#include "core/worker.hpp"

namespace torvi::linkwin {

bool start_features_thread(FeaturesContext ctx) {
    auto rx = std::move(ctx.from_mirror);
    auto held = std::make_shared<FeaturesContext>(std::move(ctx));
    return worker::spawn_drain<mirror::ToFeatures>("torvi-link-features", std::move(rx),
                                                   [held](mirror::ToFeatures&) {});
}

}  // namespace torvi::linkwin
