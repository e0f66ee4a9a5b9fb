#include "link/security_store.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <memory>
#include <utility>

namespace fs = std::filesystem;

namespace torvi::security {
namespace {

constexpr std::size_t nonce_size = 12;
constexpr std::size_t gcm_tag = 16;
constexpr std::size_t entry_fixed = 16 + 32 + 8 + 1;

// The longest prefix of at most `cap` bytes that ends on a character boundary.
std::string_view cut_utf8(std::string_view s, std::size_t cap) {
    if (s.size() <= cap) return s;
    std::size_t end = 0;
    while (end < s.size()) {
        char32_t cp = 0;
        const std::size_t len = utf8::decode(s, end, cp);
        const std::size_t step = len == 0 ? 1 : len;
        if (end + step > cap) break;
        end += step;
    }
    return s.substr(0, end);
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

enum class ReadResult { Ok, Missing, Failed };

// Anything but a regular file or nothing at all counts as a failed read: a
// folder, a FIFO (which would block the start), a link or an I/O error.
ReadResult read_all(const fs::path& p, Bytes& out) {
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    if (st.type() == fs::file_type::not_found) return ReadResult::Missing;
    if (ec || st.type() != fs::file_type::regular) return ReadResult::Failed;
    auto f = platform::File::open_read(p);
    if (!f) return ReadResult::Failed;
    if (auto info = f->info(); !info || !info->regular) return ReadResult::Failed;
    out.clear();
    std::array<std::uint8_t, 4096> buf{};
    for (;;) {
        auto n = f->read_some(buf);
        if (!n) return ReadResult::Failed;
        if (*n == 0) return ReadResult::Ok;
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
}

// pairing.key: 32 raw bytes, made once with mode 0600 and O_EXCL.
std::optional<Key32> read_or_make_key(const fs::path& path, bool& was_bad) {
    was_bad = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Bytes raw;
        const auto r = read_all(path, raw);
        if (r == ReadResult::Ok) {
            if (raw.size() == 32) {
                Key32 k{};
                std::copy(raw.begin(), raw.end(), k.begin());
                return k;
            }
            was_bad = true;
            return std::nullopt;
        }
        if (r == ReadResult::Failed) {
            was_bad = true;
            return std::nullopt;
        }
        const Key32 k = random_array<32>();
        if (auto made = platform::create_exclusive(path, k, 0600); !made) {
            if (made.error().kind == platform::CreateError::Exists) continue;  // made meanwhile: read it
            return std::nullopt;
        }
        return k;
    }
    return std::nullopt;
}

std::uint64_t utc_now_seconds() {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

fs::path key_path(const SecurityStore& store) { return store.file.parent_path() / "pairing.key"; }
fs::path forget_path(const fs::path& dir) { return dir / "pairing.forget"; }

// Replaces `path` whole through a temporary the store can always make: a
// folder under the usual name is kept aside as .bad, or, when it cannot be,
// another name is taken. A FIFO or link there is removed by the write itself.
std::expected<void, std::string> write_whole(const fs::path& path, ByteView data) {
    std::string tmp = path.string() + ".tmp";
    for (int n = 1; n <= 100 && platform::file_kind(tmp) == platform::FileKind::Folder; ++n) {
        if (const auto kept = platform::move_aside(tmp); !kept.empty()) {
            log::append("[SEC] " + fs::path(tmp).filename().string() + " era uma pasta; guardada como " + kept);
            break;
        }
        tmp = path.string() + ".tmp." + std::to_string(n);
    }
    return platform::write_file_atomic(path, tmp, data, 0600);
}

// pairing.forget: the pairings a forget took away that pairing.bin may still
// hold, each its phone id and pairing time, so that a phone paired again
// afterwards is not taken with them.
constexpr std::size_t forget_entry = 16 + 8;

bool same_pairing(const PairedPhone& a, const PairedPhone& b) { return a.id == b.id && a.paired_at == b.paired_at; }

// None when no forget waits; every phone when the file is there but not
// readable as one: a forget was asked for, and which is unknown.
std::optional<std::vector<PairedPhone>> read_forgotten(const fs::path& path, const std::vector<PairedPhone>& loaded) {
    Bytes raw;
    const auto r = read_all(path, raw);
    if (r == ReadResult::Missing) return std::nullopt;
    if (r != ReadResult::Ok || raw.size() % forget_entry != 0) {
        const auto kept = platform::move_aside(path);
        log::append("[SEC] pairing.forget ilegível" + (kept.empty() ? std::string() : "; guardado como " + kept) +
                    "; todos os pareamentos esquecidos");
        return loaded;
    }
    std::vector<PairedPhone> out;
    for (std::size_t at = 0; at < raw.size(); at += forget_entry) {
        PairedPhone p;
        std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(at), 16, p.id.begin());
        p.paired_at = protocol::get_u64(raw, at + 16);
        out.push_back(std::move(p));
    }
    return out;
}

// Adds `gone` to what pairing.forget already names.
std::expected<void, std::string> mark_forgotten(const fs::path& dir, const std::vector<PairedPhone>& gone) {
    std::vector<PairedPhone> all = read_forgotten(forget_path(dir), gone).value_or(std::vector<PairedPhone>{});
    for (const auto& p : gone)
        if (std::none_of(all.begin(), all.end(), [&](const PairedPhone& q) { return same_pairing(p, q); }))
            all.push_back(p);
    Bytes b;
    for (const auto& p : all) {
        protocol::put_bytes(b, view(p.id));
        protocol::put_u64(b, p.paired_at);
    }
    return write_whole(forget_path(dir), b);
}

// What a save needs, taken under the store's lock.
SecurityStore save_copy(const SecurityStore& store) {
    SecurityStore copy;
    copy.file = store.file;
    copy.phones = store.phones;
    copy.identity = store.identity;
    return copy;
}

// With shared.disk held.
std::expected<void, std::string> save_in_order(SharedStore& shared, const SecurityStore& copy, std::uint64_t change) {
    if (change < shared.newest_tried) return shared.newest_result;
    shared.newest_tried = change;
    shared.newest_result = save_store(copy);
    return shared.newest_result;
}

}  // namespace

Bytes encode_store(const SecurityStore& store) {
    Bytes b;
    protocol::put_u8(b, 1);
    protocol::put_bytes(b, view(store.identity.secret));
    const std::size_t n = std::min(store.phones.size(), max_stored_phones);
    protocol::put_u8(b, static_cast<std::uint8_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = store.phones[i];
        protocol::put_bytes(b, view(p.id));
        protocol::put_bytes(b, view(p.key));
        protocol::put_u64(b, p.paired_at);
        const auto name = cut_utf8(p.name, max_stored_name);
        protocol::put_u8(b, static_cast<std::uint8_t>(name.size()));
        protocol::put_bytes(b, protocol::as_bytes(name));
    }
    return b;
}

std::optional<DecodedStore> decode_store(ByteView plain) {
    if (plain.size() < 34 || plain[0] != 1) return std::nullopt;
    DecodedStore d;
    std::copy_n(plain.begin() + 1, 32, d.secret.begin());
    const std::size_t n = plain[33];
    std::size_t at = 34;
    for (std::size_t i = 0; i < n; ++i) {
        if (plain.size() - at < entry_fixed) return std::nullopt;
        PairedPhone p;
        std::copy_n(plain.begin() + at, 16, p.id.begin());
        std::copy_n(plain.begin() + at + 16, 32, p.key.begin());
        p.paired_at = protocol::get_u64(plain, at + 48);
        const std::size_t len = plain[at + 56];
        at += entry_fixed;
        if (plain.size() - at < len) return std::nullopt;
        p.name = utf8::sanitize({reinterpret_cast<const char*>(plain.data() + at), len});
        at += len;
        d.phones.push_back(std::move(p));
    }
    return d;
}

Bytes seal_store_file(const Key32& file_key, ByteView plain) {
    const auto nonce = random_array<nonce_size>();
    Bytes out;
    out.reserve(file_magic.size() + nonce_size + plain.size() + gcm_tag);
    protocol::put_bytes(out, protocol::as_bytes(file_magic));
    protocol::put_bytes(out, view(nonce));
    out.resize(out.size() + plain.size() + gcm_tag);
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    std::uint8_t* ct = out.data() + file_magic.size() + nonce_size;
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, file_key.data(), nonce.data()) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(file_magic.data()),
                          static_cast<int>(file_magic.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), ct, &len, plain.data(), static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), ct + len, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, gcm_tag, ct + plain.size()) == 1;
    if (!ok) fatal("AES-GCM");
    return out;
}

std::optional<Bytes> open_store_file(const Key32& file_key, ByteView blob) {
    const std::size_t head = file_magic.size() + nonce_size;
    if (blob.size() < head + gcm_tag ||
        !std::equal(file_magic.begin(), file_magic.end(), blob.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
        return std::nullopt;
    const std::size_t ct_len = blob.size() - head - gcm_tag;
    Bytes plain(ct_len);
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) fatal("AES-GCM");
    std::array<std::uint8_t, gcm_tag> tag{};
    std::copy_n(blob.begin() + static_cast<std::ptrdiff_t>(head + ct_len), gcm_tag, tag.begin());
    int len = 0;
    const bool ok =
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, file_key.data(), blob.data() + 4) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, blob.data(), 4) == 1 &&
        EVP_DecryptUpdate(ctx.get(), plain.data(), &len, blob.data() + head, static_cast<int>(ct_len)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, gcm_tag, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &len) == 1;
    if (!ok) return std::nullopt;
    return plain;
}

fs::path default_store_dir() {
    auto base = platform::known_folder(platform::KnownFolder::LocalAppData);
    if (!base) base = platform::temp_folder();
    fs::path dir = base ? *base / "Torvi" : fs::path("Torvi");
    platform::create_folders(dir, 0700);
    return dir;
}

SecurityStore load_store(const fs::path& dir) {
    platform::create_folders(dir, 0700);
    SecurityStore store;
    store.file = dir / "pairing.bin";
    bool key_bad = false;
    std::optional<Key32> key = read_or_make_key(dir / "pairing.key", key_bad);

    std::optional<DecodedStore> decoded;
    std::string kept_as;
    Bytes blob;
    const auto r = read_all(store.file, blob);
    if (r == ReadResult::Ok) {
        std::optional<Bytes> plain = key ? open_store_file(*key, blob) : std::nullopt;
        if (plain) decoded = decode_store(*plain);
        if (plain && !decoded) {
            // Opens but does not decode (damaged, or written by a newer
            // version): the same keep-aside as a file that does not open.
            kept_as = platform::move_aside(store.file);
            log::append("[SEC] pairing.bin em formato desconhecido; guardado como " + kept_as);
        } else if (!plain) {
            // Unreadable under this key: keep it for recovery, never overwrite it.
            kept_as = platform::move_aside(store.file);
            log::append(key ? "[SEC] pairing.bin não abre com a chave deste usuário; guardado como " + kept_as
                            : "[SEC] pairing.key ilegível; pairing.bin guardado como " + kept_as);
        }
    } else if (r == ReadResult::Failed) {
        kept_as = platform::move_aside(store.file);
        log::append("[SEC] pairing.bin ilegível; guardado como " + kept_as);
    }
    if (r == ReadResult::Failed || (r == ReadResult::Ok && !decoded))
        store.notices.push_back(
            kept_as.empty()
                ? std::string(i18n::tr_noop("Os pareamentos não puderam ser lidos; pareie os celulares de novo."))
                : i18n::fill(i18n::tr_noop("Os pareamentos não puderam ser lidos e foram guardados como {}; pareie os "
                                           "celulares de novo."),
                             kept_as));
    if (key_bad) {
        log::append("[SEC] pairing.key ilegível; guardado como " + platform::move_aside(dir / "pairing.key"));
        key = read_or_make_key(dir / "pairing.key", key_bad);
    }

    if (decoded) {
        store.phones = std::move(decoded->phones);
        store.identity = key_pair_from_secret(decoded->secret);
    } else {
        store.identity = generate_key_pair();
    }
    // A forget that was not written yet: its phones stay out.
    const auto forgotten = read_forgotten(forget_path(dir), store.phones);
    if (forgotten) {
        const auto before = store.phones.size();
        std::erase_if(store.phones, [&](const PairedPhone& p) {
            return std::any_of(forgotten->begin(), forgotten->end(), [&](const PairedPhone& f) { return same_pairing(p, f); });
        });
        log::append("[SEC] esquecimento pendente refeito: " + std::to_string(before - store.phones.size()) +
                    " pareamento(s) recusado(s)");
        // A marker made unreadable names every phone: write it again, whole.
        if (before != store.phones.size() && platform::file_kind(forget_path(dir)) == platform::FileKind::Missing)
            (void)mark_forgotten(dir, *forgotten);
    }
    if (auto saved = save_store(store); !saved) {
        log::append("[SEC] pairing.bin não gravado: " + saved.error());
        if (forgotten) {
            log::append("[SEC] os celulares esquecidos seguem recusados; o esquecimento será refeito no próximo início");
            store.notices.push_back(i18n::fill(
                i18n::tr_noop("Os celulares esquecidos ainda não saíram do disco ({}); eles seguem recusados."),
                saved.error()));
        }
    }
    return store;
}

SecurityStore load_store() { return load_store(default_store_dir()); }

std::expected<void, std::string> save_store(const SecurityStore& store) {
    if (store.file.empty()) return {};
    bool key_bad = false;
    const auto key = read_or_make_key(key_path(store), key_bad);
    if (!key) return std::unexpected(std::string("pairing.key ilegível"));
    const Bytes blob = seal_store_file(*key, encode_store(store));
    if (auto written = write_whole(store.file, blob); !written) return written;
    // What a forget left to do is done now: pairing.bin holds this store only.
    std::error_code ec;
    fs::remove(forget_path(store.file.parent_path()), ec);
    return {};
}

std::expected<void, std::string> save_shared(SharedStore& shared) {
    SecurityStore copy;
    std::uint64_t change = 0;
    {
        std::lock_guard lk(shared.mu);
        copy = save_copy(shared.store);
        change = ++shared.changes;
    }
    std::lock_guard disk(shared.disk);
    return save_in_order(shared, copy, change);
}

std::function<ForgetResult()> forget_all_later(const std::shared_ptr<SharedStore>& shared) {
    std::vector<PairedPhone> gone;
    SecurityStore copy;
    std::uint64_t change = 0;
    {
        std::lock_guard lk(shared->mu);
        gone = std::exchange(shared->store.phones, {});
        copy = save_copy(shared->store);
        change = ++shared->changes;
    }
    return [shared, gone = std::move(gone), copy = std::move(copy), change] {
        std::lock_guard disk(shared->disk);
        ForgetResult r;
        // First the marker: a save that fails, or an end before it, leaves
        // the forget for the next start.
        if (!gone.empty() && !copy.file.empty()) r.marked = mark_forgotten(copy.file.parent_path(), gone).has_value();
        r.saved = save_in_order(*shared, copy, change);
        // A newer copy written already holds the forget too.
        std::error_code ec;
        if (r.saved && !copy.file.empty()) fs::remove(forget_path(copy.file.parent_path()), ec);
        return r;
    };
}

std::expected<void, std::string> forget_all(SecurityStore& store) {
    store.phones.clear();
    return save_store(store);
}

std::expected<void, std::string> add_phone(SecurityStore& store, PairedPhone phone) {
    if (phone.paired_at == 0) phone.paired_at = utc_now_seconds();
    auto it = std::find_if(store.phones.begin(), store.phones.end(), [&](const PairedPhone& p) { return p.id == phone.id; });
    if (it != store.phones.end())
        *it = std::move(phone);
    else
        store.phones.push_back(std::move(phone));
    return save_store(store);
}

const PairedPhone* find_phone(const SecurityStore& store, const Id16& id) {
    for (const auto& p : store.phones)
        if (p.id == id) return &p;
    return nullptr;
}

Id16 issue_token(SecurityStore& store, const platform::SockAddr& source, StoreClock::time_point now) {
    return store.pending_tokens.issue(source, now);
}

bool token_pending(const SecurityStore& store, const Id16& token, StoreClock::time_point now) {
    return store.pending_tokens.pending(token, now);
}

bool take_token(SecurityStore& store, const Id16& token, StoreClock::time_point now) {
    return store.pending_tokens.take(token, now);
}

}  // namespace torvi::security
