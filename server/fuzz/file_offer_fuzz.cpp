// File offers from the phone: parsed, written back, and turned into the
// partial file's name and the destination folder without touching the disk.
#include "link/linkstr.hpp"
#include "link/transfer.hpp"

#include <cstdlib>

namespace ls = torvi::linkstr;
namespace tr = torvi::transfer;
namespace proto = torvi::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const proto::ByteView payload(data, size);
    const auto offer = tr::parse_offer(payload);
    if (!offer) return 0;
    if (size < 23) std::abort();

    // Invalid bytes come back as U+FFFD, which can make a string longer than
    // a link string holds: the rebuilt record keeps a prefix of it then.
    const proto::Bytes again = tr::build_offer(*offer);
    const auto back = tr::parse_offer(again);
    auto same = [](const std::string& read, const std::string& original) {
        return original.size() <= ls::max_str ? read == original : original.starts_with(read);
    };
    if (!back || back->id != offer->id || back->size != offer->size || back->file_class != offer->file_class ||
        back->time_ms != offer->time_ms || !same(back->name, offer->name) || !same(back->mime, offer->mime))
        std::abort();

    const std::string part = tr::partial_name(*offer);
    if (part.size() != 21 || !part.ends_with(".part") || part.find_first_not_of("0123456789abcdef") != 16)
        std::abort();

    const torvi::link::Folders f{"/r", "/b", "/t"};
    const auto folder = tr::target_folder(f, offer->time_ms, offer->file_class);
    if (folder.native().rfind("/r", 0) != 0 && folder.native().rfind("/b/", 0) != 0 &&
        folder.native().rfind("/t", 0) != 0)
        std::abort();
    (void)tr::mime_for(offer->name);
    return 0;
}
