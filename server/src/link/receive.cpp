// The receiving side of a link session: offers planned into partial files,
// chunks appended and hashed, the digest checked before the final move.
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/utf8_bytes.hpp"
#include "link/filenames.hpp"
#include "link/linkstr.hpp"
#include "link/transfer.hpp"
#include "platform/dirlist.hpp"
#include "platform/folders.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace torvi::transfer {

namespace {

std::uint64_t size_limit(std::uint8_t file_class) {
    if (file_class == link::fileclass::clipboard) return max_clipboard_size;
    if (file_class == link::fileclass::phone_log) return max_log_size;
    return max_file_size;
}

// An unreadable partial file is deleted and planning starts over; a delete
// that keeps failing must not loop for ever.
constexpr int plan_attempts = 3;

// Bytes free for this user in the folder or its nearest existing parent;
// none when the system cannot tell.
std::optional<std::uint64_t> free_space(const fs::path& folder) {
    fs::path at = folder;
    std::error_code ec;
    while (!at.empty() && !fs::exists(at, ec)) {
        if (at == at.parent_path()) break;
        at = at.parent_path();
    }
    const auto space = fs::space(at, ec);
    if (ec) return std::nullopt;
    return space.available;
}

std::uint64_t whole_mb_down(std::uint64_t bytes) { return bytes >> 20; }
std::uint64_t whole_mb_up(std::uint64_t bytes) { return (bytes + (1ull << 20) - 1) >> 20; }

// Removes the oldest partial files of the folder (never `keep`) until
// `wanted` bytes are freed; returns the bytes freed. A partial is kept for a
// resume only while there is room for it.
std::uint64_t free_partials(const fs::path& temp, const fs::path& keep, std::uint64_t wanted) {
    struct Partial {
        std::int64_t written_ns;
        fs::path path;
        std::uint64_t size;
    };
    std::vector<Partial> partials;
    if (auto listing = platform::DirListing::open(temp)) {
        while (auto e = platform::read_dir_step(*listing)) {
            if (!e->path.filename().native().ends_with(".part") || e->path == keep) continue;
            std::error_code ec;
            const auto size = fs::file_size(e->path, ec);
            if (!ec) partials.push_back({e->last_write_ns, e->path, size});
        }
    }
    std::sort(partials.begin(), partials.end(), [](const Partial& a, const Partial& b) { return a.written_ns < b.written_ns; });
    std::uint64_t freed = 0;
    std::size_t removed = 0;
    for (const auto& p : partials) {
        if (freed >= wanted) break;
        std::error_code ec;
        if (fs::remove(p.path, ec)) {
            freed += p.size;
            ++removed;
        }
    }
    if (removed > 0)
        log::append("[LINK] " + std::to_string(removed) + " arquivo(s) parcial(is) antigo(s) removido(s) para liberar espaço em " +
                    temp.string());
    return freed;
}

// None when both folders have room for what is still to come, else the
// reason the offer is refused.
std::optional<std::string> room_for(const fs::path& temp_path, const fs::path& target,
                                    std::uint64_t needed) {
    const std::uint64_t wanted = needed + disk_margin;
    for (const fs::path& folder : {temp_path.parent_path(), target}) {
        auto free = free_space(folder);
        if (!free || *free >= wanted) continue;
        if (folder == temp_path.parent_path()) *free += free_partials(folder, temp_path, wanted - *free);
        if (*free >= wanted) continue;
        log::append("[LINK] recebimento recusado: sem espaço em " + folder.string() + " (" +
                    std::to_string(whole_mb_down(*free)) + " MB livres, " + std::to_string(whole_mb_up(wanted)) +
                    " MB necessários)");
        return i18n::fill(i18n::tr_noop("sem espaço no disco: {} MB livres, {} MB necessários"), whole_mb_down(*free),
                          whole_mb_up(wanted));
    }
    return std::nullopt;
}

// Keeps what holds a partial's name aside, logged with `what` it was; the
// name it was kept under, empty when it could not be moved.
std::string keep_partial_aside(const fs::path& partial, const std::string& what) {
    const std::string aside = platform::move_aside(partial);
    log::append("[LINK] o nome do parcial " + partial.string() + " estava ocupado (" + what + "); " +
                (aside.empty() ? "não pôde ser guardado à parte" : "guardado como " + aside));
    return aside;
}

}  // namespace


std::size_t prune_partials(const fs::path& temp, std::chrono::system_clock::time_point now) {
    auto listing = platform::DirListing::open(temp);
    if (!listing) return 0;
    const std::int64_t cutoff_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>((now - partial_keep).time_since_epoch()).count();
    std::size_t removed = 0;
    while (auto e = platform::read_dir_step(*listing)) {
        if (!e->path.filename().native().ends_with(".part")) continue;
        std::error_code ec;
        const auto size = fs::file_size(e->path, ec);
        if (ec || (size > 0 && e->last_write_ns >= cutoff_ns)) continue;
        if (fs::remove(e->path, ec)) ++removed;
    }
    return removed;
}

ReceivePlan plan_receive(ReceiveContext& ctx, const Offer& offer) {
    std::string last_error;
    std::optional<fs::path> kept_aside;
    for (int attempt = 0; attempt < plan_attempts; ++attempt) {
        ctx.slot.reset();
        if (offer.size > size_limit(offer.file_class))
            return plan::Refuse{std::string(i18n::tr_noop("arquivo grande demais"))};
        const std::string safe = filenames::sanitize_file_name(offer.name);

        if (offer.file_class == link::fileclass::backup) {
            const fs::path there = target_folder(ctx.folders, offer.time_ms, 1) / safe;
            std::error_code ec;
            if (platform::file_kind(there) == platform::FileKind::Regular && fs::file_size(there, ec) == offer.size &&
                !ec)
                return plan::Done{std::string(i18n::tr_noop("já existe no PC"))};
        }

        if (!platform::create_folders(ctx.folders.temp, 0700))
            return plan::Refuse{std::string(i18n::tr_noop("pasta temporária indisponível"))};

        const fs::path temp_path = ctx.folders.temp / partial_name(offer);
        // The name is a partial's alone: anything else there is kept aside,
        // never opened, so the file can come and the user can see what it was.
        if (const auto kind = platform::file_kind(temp_path);
            kind != platform::FileKind::Regular && kind != platform::FileKind::Missing) {
            const char* what = kind == platform::FileKind::Folder ? "uma pasta"
                               : kind == platform::FileKind::Link ? "um link"
                                                                  : "um arquivo especial";
            const std::string aside = keep_partial_aside(temp_path, what);
            if (aside.empty())
                return plan::Refuse{i18n::fill(i18n::tr_noop("não foi possível gravar: {}"),
                                               i18n::tr_noop("o nome do arquivo parcial está ocupado")),
                                    true};
            kept_aside = ctx.folders.temp / aside;
        }
        std::uint64_t kept = 0;
        if (platform::file_kind(temp_path) == platform::FileKind::Regular) {
            std::error_code ec;
            const auto held = fs::file_size(temp_path, ec);
            if (!ec && held > offer.size) fs::remove(temp_path, ec);
            else if (!ec) kept = held;
        }
        if (auto no_room = room_for(temp_path, target_folder(ctx.folders, offer.time_ms, offer.file_class),
                                    offer.size - kept))
            return plan::Refuse{std::move(*no_room)};
        auto file = platform::File::open_append(temp_path);
        auto info = file ? file->info() : std::unexpected(file.error());
        if (!info) {
            // A partial this user cannot write (another user's, or its mode
            // changed) is no resume: kept aside too, and the file starts afresh.
            if (!kept_aside && platform::file_kind(temp_path) == platform::FileKind::Regular)
                if (const std::string aside = keep_partial_aside(temp_path, "um parcial que não abre: " + info.error());
                    !aside.empty()) {
                    kept_aside = ctx.folders.temp / aside;
                    continue;
                }
            log::append("[LINK] recebimento recusado: parcial " + temp_path.string() + ": " + info.error());
            return plan::Refuse{i18n::fill(i18n::tr_noop("não foi possível gravar: {}"), info.error()), true};
        }
        const std::uint64_t offset = info->size;
        if (offset > offer.size) {  // grew since the look-up above
            file->close();
            std::error_code ec;
            fs::remove(temp_path, ec);
            continue;
        }

        Sha256 hash;
        if (offset > 0) {
            auto again = platform::File::open_read(temp_path);
            if (!again) return plan::Refuse{again.error()};
            auto checked = resume_check(*again, offset);
            if (!checked) {
                last_error = checked.error();
                file->close();
                std::error_code ec;
                fs::remove(temp_path, ec);
                continue;
            }
            hash = std::move(*checked);
        }

        ctx.slot.emplace(IncomingFile{safe, offer.mime, offer.size, offer.time_ms, offer.id, offer.file_class,
                                      temp_path, offset,
                                      std::make_unique<ChunkSink>(std::move(*file), std::move(hash))});
        return plan::Accept{offset, std::move(kept_aside)};
    }
    return plan::Refuse{last_error};
}

}  // namespace torvi::transfer

namespace torvi::link {

using Clock = std::chrono::steady_clock;

namespace {

LinkMessage file_accept(std::uint32_t id, std::uint64_t offset) {
    protocol::Bytes b;
    protocol::put_u32(b, id);
    protocol::put_u64(b, offset);
    return {filekind::accept, std::move(b)};
}

LinkMessage file_refuse(std::uint32_t id, std::string_view reason) {
    protocol::Bytes b;
    protocol::put_u32(b, id);
    linkstr::write_str(b, reason);
    return {filekind::refuse, std::move(b)};
}

LinkMessage file_result(std::uint32_t id, std::uint8_t status, std::string_view text) {
    protocol::Bytes b;
    protocol::put_u32(b, id);
    protocol::put_u8(b, status);
    linkstr::write_str(b, text);
    return {filekind::result, std::move(b)};
}

// Every storage failure is logged, with where; a full disk says so.
std::string storage_failure(const fs::path& folder, const std::string& error) {
    constexpr std::uintmax_t room_for_a_chunk = transfer::chunk_size;
    const auto free = transfer::free_space(folder);
    log::append("[LINK] recebimento falhou em " + folder.string() + ": " + error +
                (free && *free < room_for_a_chunk ? " (sem espaço)" : ""));
    return error;
}

std::string disk_failure(const fs::path& partial, const std::string& error) {
    return i18n::fill(i18n::tr_noop("disco: {}"), storage_failure(partial.parent_path(), error));
}

// Ends a file in progress. A partial that holds nothing is no resume: it goes.
void drop(std::optional<transfer::IncomingFile>& slot) {
    if (!slot) return;
    const bool empty = slot->received == 0;
    const fs::path partial = slot->temp_path;
    slot.reset();
    std::error_code ec;
    if (empty && platform::file_kind(partial) == platform::FileKind::Regular && fs::file_size(partial, ec) == 0 && !ec)
        fs::remove(partial, ec);
}

}  // namespace

struct ReceiveSide::Impl {
    std::shared_ptr<LinkState> link;
    transfer::ReceiveContext ctx;
    Clock::time_point last_progress = Clock::now();

    void offer(protocol::ByteView p, const chan::Sender<LinkMessage>& out);
    void chunk(protocol::ByteView p, const chan::Sender<LinkMessage>& out);
    void end(protocol::ByteView p, const chan::Sender<LinkMessage>& out);
    void cancel(protocol::ByteView p);
};

void ReceiveSide::Impl::offer(protocol::ByteView p, const chan::Sender<LinkMessage>& out) {
    const auto o = transfer::parse_offer(p);
    if (!o) return;
    ctx.folders = link::folders(*link);
    drop(ctx.slot);
    const auto outcome = transfer::plan_receive(ctx, *o);
    if (const auto* a = std::get_if<transfer::plan::Accept>(&outcome)) {
        if (a->kept_aside) post_event(*link, feature::PartialKeptAside{ctx.slot->name, *a->kept_aside});
        begin_receive(*link, i18n::fill(i18n::tr_noop("Recebendo {}…"), ctx.slot->name), ctx.slot->name, ctx.slot->received,
                      ctx.slot->size);
        (void)out.send(file_accept(o->id, a->offset));
    } else if (const auto* d = std::get_if<transfer::plan::Done>(&outcome)) {
        (void)out.send(file_result(o->id, 0, d->text));
    } else {
        const auto& refused = std::get<transfer::plan::Refuse>(outcome);
        // The PC's own fault: the Files page says it, not only the phone.
        if (refused.partial)
            post_event(*link, feature::TransferFailed{filenames::sanitize_file_name(o->name), refused.reason, true});
        (void)out.send(file_refuse(o->id, refused.reason));
    }
}

void ReceiveSide::Impl::chunk(protocol::ByteView p, const chan::Sender<LinkMessage>& out) {
    if (p.size() < 12) return;
    const std::uint32_t id = protocol::get_u32(p, 0);
    const std::uint64_t offset = protocol::get_u64(p, 4);
    const auto data = p.subspan(12);
    std::string failure;
    auto& slot = ctx.slot;
    if (!slot || slot->id != id) {
        failure = i18n::tr_noop("transferência desconhecida");
    } else if (offset != slot->received || data.size() > slot->size - slot->received) {
        failure = i18n::tr_noop("pedaço fora de ordem");
    } else if (auto w = slot->sink->append(data); !w) {
        failure = disk_failure(slot->temp_path, w.error());
    }
    if (failure.empty()) {
        slot->received += data.size();
        const auto now = Clock::now();
        if (now - last_progress > std::chrono::milliseconds(200) || slot->received == slot->size) {
            set_progress(*link, slot->name, true, slot->received, slot->size);
            last_progress = now;
        }
        return;
    }
    if (slot) {
        post_event(*link, feature::TransferFailed{slot->name, failure, true});
        drop(slot);
    }
    (void)out.send(file_result(id, 2, failure));
}

void ReceiveSide::Impl::end(protocol::ByteView p, const chan::Sender<LinkMessage>& out) {
    if (p.size() < 4) return;
    const std::uint32_t id = protocol::get_u32(p, 0);
    std::optional<transfer::IncomingFile> taken = std::move(ctx.slot);
    ctx.slot.reset();

    std::uint8_t status = 2;
    std::string failure;
    fs::path final_path;
    if (!taken || taken->id != id) {
        failure = i18n::tr_noop("transferência desconhecida");
    } else {
        auto written = taken->sink->finish();
        if (!written) {
            failure = disk_failure(taken->temp_path, written.error());
        } else if (taken->received != taken->size) {
            failure = i18n::tr_noop("arquivo incompleto");
        } else {
            const transfer::Digest& digest = *written;
            if (p.size() != 36 || !std::equal(digest.begin(), digest.end(), p.begin() + 4)) {
                std::error_code ec;
                fs::remove(taken->temp_path, ec);
                status = 1;
                failure = i18n::tr_noop("conferência SHA-256 falhou");
            } else {
                const fs::path folder = transfer::target_folder(ctx.folders, taken->time_ms, taken->file_class);
                std::error_code ec;
                fs::create_directories(folder, ec);
                if (!ec && !fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
                if (ec) {
                    failure = storage_failure(folder, ec.message());
                } else if (auto stored = transfer::store_final(taken->temp_path, folder, taken->name); !stored) {
                    failure = storage_failure(folder, stored.error());
                } else {
                    final_path = *stored;
                }
            }
        }
    }

    if (failure.empty()) {
        std::function<void(const fs::path&, std::uint64_t)> stored;
        {
            std::lock_guard lk(link->folders_mu);
            stored = link->on_stored;
        }
        if (stored) stored(final_path, taken->size);
        if (taken->file_class == link::fileclass::photo_text) {
            post_event(*link, feature::PhotoText{final_path});
        } else {
            set_status(*link, i18n::fill(i18n::tr_noop("Recebido: {}"), taken->name), false);
            post_event(*link, feature::FileReceived{final_path, taken->file_class});
        }
        (void)out.send(file_result(id, 0, utf8::from_utf8_lossy(std::string_view(final_path.native()))));
        return;
    }
    drop(taken);
    set_status(*link, i18n::fill(i18n::tr_noop("Falha ao receber: {}"), failure), false);
    post_event(*link, feature::TransferFailed{std::string(), failure, true});
    (void)out.send(file_result(id, status, failure));
}

void ReceiveSide::Impl::cancel(protocol::ByteView p) {
    if (p.size() < 4 || !ctx.slot) return;
    set_status(*link, i18n::fill(i18n::tr_noop("Cancelado: {}"), ctx.slot->name), false);
    post_event(*link, feature::TransferFailed{ctx.slot->name, std::string(i18n::tr_noop("cancelado no celular")), true});
    drop(ctx.slot);
}

ReceiveSide::ReceiveSide(std::shared_ptr<LinkState> link) : impl_(std::make_unique<Impl>()) {
    impl_->link = std::move(link);
    impl_->ctx.folders = folders(*impl_->link);
}
// The session's end abandons the file in progress like a cancel: a partial
// with bytes stays for a resume, an empty one goes.
ReceiveSide::~ReceiveSide() { drop(impl_->ctx.slot); }

std::span<std::uint8_t> ReceiveSide::frame_buffer(std::size_t n) {
    auto& slot = impl_->ctx.slot;
    if (!slot || !slot->sink) return {};
    return slot->sink->claim(n);
}

void ReceiveSide::handle(std::uint8_t kind, protocol::ByteView payload, const chan::Sender<LinkMessage>& out) {
    // Only a chunk may stay in the file's buffers: any other record can end
    // the file, and its buffers with it.
    protocol::Bytes own;
    if (kind != filekind::chunk && impl_->ctx.slot && impl_->ctx.slot->sink && impl_->ctx.slot->sink->holds(payload)) {
        own.assign(payload.begin(), payload.end());
        payload = own;
    }
    switch (kind) {
    case filekind::offer: impl_->offer(payload, out); break;
    case filekind::chunk: impl_->chunk(payload, out); break;
    case filekind::end: impl_->end(payload, out); break;
    case filekind::cancel: impl_->cancel(payload); break;
    default: break;
    }
}

}  // namespace torvi::link
