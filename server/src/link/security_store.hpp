// The PC's lasting identity and its paired phones, kept in pairing.bin, and
// the short-lived tokens handed out in discovery replies.
//
// On disk pairing.bin is "TPB1", a 12-byte nonce, the AES-256-GCM ciphertext
// of the plaintext below (AAD "TPB1") and the 16-byte tag, under the 32 raw
// bytes of pairing.key beside it.
#pragma once

#include "link/security.hpp"
#include "link/security_tokens.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace torvi::security {

inline constexpr std::size_t max_stored_phones = 255;
inline constexpr std::size_t max_stored_name = 64;  // bytes, cut on a character boundary

struct PairedPhone {
    std::string name;
    Id16 id{};
    Key32 key{};
    std::uint64_t paired_at = 0;  // UTC seconds

    bool operator==(const PairedPhone&) const = default;
};

struct SecurityStore {
    std::filesystem::path file;  // pairing.bin; empty: never saved
    std::vector<PairedPhone> phones;
    KeyPair identity;
    TokenTable pending_tokens;
    // What the load kept aside or could not write, for the window; untranslated.
    std::vector<std::string> notices;
};

// The one store of the process, behind the lock that the core, the listener
// and the pairing and link sessions share. A save copies the store under it
// and writes outside it, so the core never waits on the disk for it.
struct SharedStore {
    std::mutex mu;
    SecurityStore store;
    std::uint64_t changes = 0;  // under mu: one more for each copy handed to a save

    std::mutex disk;               // one save at a time; never taken under mu
    std::uint64_t newest_tried = 0;  // under disk: the newest copy a save tried
    std::expected<void, std::string> newest_result;  // under disk: how it went
};

// ---- The plaintext ------------------------------------------------------------

Bytes encode_store(const SecurityStore& store);

struct DecodedStore {
    Key32 secret{};
    std::vector<PairedPhone> phones;
};
// None when the plaintext is malformed (short, wrong version, an entry that
// does not fit). Invalid UTF-8 in names becomes U+FFFD; trailing bytes are ignored.
std::optional<DecodedStore> decode_store(ByteView plain);

// ---- The file ------------------------------------------------------------------

inline constexpr std::string_view file_magic = "TPB1";
Bytes seal_store_file(const Key32& file_key, ByteView plain);
// None when the magic, the size or the tag is wrong.
std::optional<Bytes> open_store_file(const Key32& file_key, ByteView blob);

// The state folder's Torvi folder (created 0700), or the temporary folder's.
std::filesystem::path default_store_dir();

// Loads dir/pairing.bin, or makes a fresh identity, and saves at once.
// A missing file is simply made. A file that cannot be read, opened or
// decoded is kept as pairing.bin.bad, logged, and a new identity starts: a
// wrong key or a newer format must not cost the user every pairing.
// The pairings a forget could not write yet (pairing.forget) are left out,
// and the forget is written again.
SecurityStore load_store(const std::filesystem::path& dir);
SecurityStore load_store();

// Writes the whole file through a temporary file and a rename.
std::expected<void, std::string> save_store(const SecurityStore& store);

// Removes every paired phone and saves; identity and tokens stay.
std::expected<void, std::string> forget_all(SecurityStore& store);

// A save of the shared store as it is now; one that finds a newer copy
// tried already gives that one's result, so an older copy never replaces it.
std::expected<void, std::string> save_shared(SharedStore& shared);

struct ForgetResult {
    std::expected<void, std::string> saved;
    bool marked = false;  // pairing.forget keeps the forget for the next start
};
// Every phone leaves the shared store at once, so none is let in from now
// on; the returned job writes it (off the core thread). Until pairing.bin is
// written without them, pairing.forget names them, so that no later start
// lets them in either.
std::function<ForgetResult()> forget_all_later(const std::shared_ptr<SharedStore>& shared);

// Appends the phone, or replaces the one with its id, and saves.
std::expected<void, std::string> add_phone(SecurityStore& store, PairedPhone phone);

const PairedPhone* find_phone(const SecurityStore& store, const Id16& id);

// A new 16-byte token for `source`, valid for 60 s (see TokenTable).
Id16 issue_token(SecurityStore& store, const platform::SockAddr& source, StoreClock::time_point now = StoreClock::now());

// A token is good for one session: true, and removed, when it is pending
// and younger than 60 s.
bool take_token(SecurityStore& store, const Id16& token, StoreClock::time_point now = StoreClock::now());
// Whether the token is pending and unexpired; leaves it pending.
bool token_pending(const SecurityStore& store, const Id16& token, StoreClock::time_point now = StoreClock::now());

}  // namespace torvi::security
