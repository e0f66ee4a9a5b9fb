// The app version an AudioConfig may carry, read before authentication.
#include "base/utf8.hpp"
#include "update/versions.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto v = torvi::appupdate::hello_app_version({data, size});
    if (!v) return 0;
    if (v->empty() || v->size() > size) std::abort();
    if (torvi::utf8::sanitize(*v) != *v) std::abort();
    (void)torvi::appupdate::version_code(*v);
    return 0;
}
