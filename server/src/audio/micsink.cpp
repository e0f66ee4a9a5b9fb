#include "audio/micsink.hpp"

namespace torvi::micsink {

phonesink::SinkParams mic_params() {
    phonesink::SinkParams p;
    p.channels = 1;
    p.ring_capacity = 48'000;
    p.scratch_length = 2'880;
    p.kind = 23;
    p.trim_above = 3'360;
    p.trim_keep = 1'920;
    p.start_threshold = 1'920;
    return p;
}

std::expected<phonesink::SinkHandle, std::string> create() { return phonesink::OpusSink::create(mic_params()); }

}  // namespace torvi::micsink
