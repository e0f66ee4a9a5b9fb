// The phone's sound and microphone datagrams through their Opus receive
// side: sequence numbers, gaps, trims and the render that follows. The first
// byte picks the sink; the rest is datagrams, each behind a u16 length.
#include "audio/micsink.hpp"
#include "audio/phonesink.hpp"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace ps = torvi::phonesink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const ps::SinkParams params = data[0] & 1 ? torvi::micsink::mic_params() : ps::phone_params();
    auto sink = ps::OpusSink::create(params);
    if (!sink) std::abort();
    std::vector<float> out(960 * 2);
    std::size_t at = 1;
    while (size - at >= 2) {
        const std::size_t n = std::min<std::size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
        at += 2;
        std::vector<std::uint8_t> datagram(data + at, data + at + n);
        // The header a datagram of the sink's kind has, so the fuzzer reaches the sequence logic.
        if (datagram.size() >= 4) {
            datagram[0] = 'K';
            datagram[1] = 'Q';
            datagram[2] = 9;
            datagram[3] = params.kind;
        }
        (*sink)->push_packet(datagram);
        at += n;
        if (datagram.size() % 3 == 0) (*sink)->render(out, 2, 48000);
        if ((*sink)->figures().queued > params.ring_capacity) std::abort();
    }
    (*sink)->render(out, 2, 44100);
    for (float f : out)
        if (!std::isfinite(f)) std::abort();
    return 0;
}
