// pairing.bin's plaintext, and what a start makes of it: a store that
// decodes is loaded as it stands, any other is kept aside, never lost.
#include "link/security_store.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace sec = torvi::security;
namespace fs = std::filesystem;

namespace {

// The run's own folder, removed when the run ends (libFuzzer's end calls exit).
struct RunFolder {
    fs::path path = fs::temp_directory_path() / ("torvi-store-fuzz-" + std::to_string(::getpid()));
    RunFolder() = default;
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const sec::ByteView plain(data, size);
    const auto decoded = sec::decode_store(plain);
    if (decoded) {
        for (const auto& p : decoded->phones)
            if (p.name.size() > 255 * 3) std::abort();
    }

    static const RunFolder run;
    const fs::path& dir = run.path;
    fs::remove_all(dir);
    fs::create_directories(dir);
    sec::Key32 key{};
    key.fill(7);
    {
        std::ofstream(dir / "pairing.key", std::ios::binary).write(reinterpret_cast<const char*>(key.data()), 32);
        const auto blob = sec::seal_store_file(key, plain);
        std::ofstream(dir / "pairing.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
    }
    const std::string sealed = read(dir / "pairing.bin");
    const auto store = sec::load_store(dir);
    if (decoded) {
        if (fs::exists(dir / "pairing.bin.bad")) std::abort();
        if (store.identity.secret != decoded->secret) std::abort();
        if (store.phones.size() != decoded->phones.size()) std::abort();
    } else if (read(dir / "pairing.bin.bad") != sealed || !store.phones.empty()) {
        std::abort();
    }
    return 0;
}
