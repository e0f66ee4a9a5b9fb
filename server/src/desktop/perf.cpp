#include "desktop/perf.hpp"

namespace torvi::perf {

namespace {
class NoSampler final : public Sampler {
public:
    void touch_request() override {}
    std::optional<Sample> latest_sample() override { return std::nullopt; }
};
}  // namespace

std::shared_ptr<Sampler> default_sampler() { return std::make_shared<NoSampler>(); }

}  // namespace torvi::perf
