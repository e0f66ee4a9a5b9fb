#include "features/phonefiles/phonefs.hpp"

#include "base/i18n.hpp"
#include "base/version.hpp"
#include "link/kinds.hpp"
#include "link/linkstr.hpp"

#include <mutex>

namespace torvi::phonefs {
namespace {


struct Shared {
    std::mutex mu;
    PhoneBrowserState s;
};

Shared& shared() {
    static Shared sh;
    return sh;
}

void end_request(PhoneBrowserState& s) {
    s.loading = false;
    s.pending_since.reset();
}

// A time before the request counts as no time passed.
void expire_request(PhoneBrowserState& s, std::chrono::steady_clock::time_point now,
                    std::chrono::milliseconds timeout) {
    if (!s.loading || !s.pending_since || now - *s.pending_since <= timeout) return;
    end_request(s);
    s.message = i18n::tr_noop("O celular não respondeu (app 2.13 ou mais novo, conectado e pareado?)");
    ++s.changes;
}

}  // namespace

std::uint32_t next_sequence(std::uint32_t sequence) {
    // An error answer with id 0 means "no particular request".
    return sequence == UINT32_MAX ? 1 : sequence + 1;
}

std::uint32_t note_request() {
    auto& sh = shared();
    std::lock_guard lk(sh.mu);
    sh.s.sequence = next_sequence(sh.s.sequence);
    sh.s.pending_since = std::chrono::steady_clock::now();
    sh.s.loading = true;
    sh.s.message.clear();
    ++sh.s.changes;
    return sh.s.sequence;
}

void set_error(std::string text) {
    auto& sh = shared();
    std::lock_guard lk(sh.mu);
    end_request(sh.s);
    sh.s.message = std::move(text);
    ++sh.s.changes;
}

std::string join_path(std::string_view base, std::string_view name) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    if (name == "..") {
        const auto slash = base.rfind('/');
        if (slash == std::string_view::npos || slash == 0) return {};
        return std::string(base.substr(0, slash));
    }
    if (base.empty()) return std::string(name);
    return std::string(base) + "/" + std::string(name);
}

std::optional<std::pair<std::string, bool>> entry_path(std::size_t index) {
    auto& sh = shared();
    std::lock_guard lk(sh.mu);
    if (index >= sh.s.entries.size()) return std::nullopt;
    const auto& e = sh.s.entries[index];
    return std::pair{join_path(sh.s.current_path, e.name), e.is_dir};
}

std::optional<std::pair<std::string, bool>> entry_path(std::size_t index, std::string_view name,
                                                       std::uint64_t changes) {
    auto& sh = shared();
    std::lock_guard lk(sh.mu);
    if (sh.s.changes != changes || index >= sh.s.entries.size()) return std::nullopt;
    const auto& e = sh.s.entries[index];
    if (e.name != name) return std::nullopt;
    return std::pair{join_path(sh.s.current_path, e.name), e.is_dir};
}

PhoneBrowserState browser_state(std::chrono::milliseconds timeout) {
    return browser_state_at(std::chrono::steady_clock::now(), timeout);
}

PhoneBrowserState browser_state_at(std::chrono::steady_clock::time_point now, std::chrono::milliseconds timeout) {
    auto& sh = shared();
    std::lock_guard lk(sh.mu);
    expire_request(sh.s, now, timeout);
    return sh.s;
}

std::optional<PhoneBrowserState> changed_browser_state(std::optional<std::uint64_t> changes,
                                                       std::chrono::steady_clock::time_point now,
                                                       std::chrono::milliseconds timeout) {
    auto& sh = shared();
    std::lock_guard lk(sh.mu);
    expire_request(sh.s, now, timeout);
    if (changes == sh.s.changes) return std::nullopt;
    return sh.s;
}

void apply_listing(const link::feature::PhoneFolderListing& l) {
    auto& sh = shared();
    std::lock_guard lk(sh.mu);
    if (l.ok) {
        if (l.request_id != sh.s.sequence) return;
        sh.s.current_path = l.path;
        sh.s.entries = l.entries;
        sh.s.truncated = l.truncated;
        sh.s.message.clear();
        end_request(sh.s);
    } else if (l.request_id == sh.s.sequence) {
        sh.s.message = l.error;
        end_request(sh.s);
    } else if (l.request_id == 0) {
        sh.s.message = l.error;
    } else {
        return;
    }
    ++sh.s.changes;
}

void link_lost() {
    auto& sh = shared();
    std::lock_guard lk(sh.mu);
    if (!sh.s.loading) return;
    end_request(sh.s);
    sh.s.message = i18n::tr_noop("Celular desconectado");
    ++sh.s.changes;
}

void request_phone_folder(link::LinkState& link, const std::string& path, std::uint32_t app_version_code,
                          const link::Post& post) {
    if (link::is_connected(link) && app_version_code < version::app_link_features) {
        (void)note_request();
        set_error(i18n::tr("Arquivos do celular precisam do app 2.13 no celular: atualize-o"));
        return;
    }
    const std::uint32_t id = note_request();
    protocol::Bytes p;
    protocol::put_u32(p, id);
    linkstr::write_str(p, path);
    link::LinkMessage record{link::byte(link::LinkKind::PhoneFolderRequest), std::move(p)};
    if (!(post ? post(std::move(record)) : link::post_waiting(link)(std::move(record))))
        set_error(i18n::tr("Celular desconectado (conecte e pareie para ver os arquivos)"));
}

namespace detail {
void reset() {
    auto& sh = shared();
    std::lock_guard lk(sh.mu);
    sh.s = PhoneBrowserState{};
}
}  // namespace detail

}  // namespace torvi::phonefs
