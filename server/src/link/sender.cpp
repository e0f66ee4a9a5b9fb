// "torvi-link-send": files queued on the PC offered to the phone one at a
// time, sent from the offset the phone asks for, ended with their digest.
#include "base/i18n.hpp"
#include "base/worker.hpp"
#include "link/filenames.hpp"
#include "link/transfer.hpp"
#include "platform/process.hpp"

#include <thread>

namespace fs = std::filesystem;

namespace torvi::link {

using Clock = std::chrono::steady_clock;

namespace {

struct Sent {};
struct Failed {
    std::string reason;
};
struct Back {
    bool offer_again = false;  // the phone stayed silent: the same offer waits on
};
using Outcome = std::variant<Sent, Failed, Back>;

struct Job {
    std::shared_ptr<LinkState> link;
    const SenderTimings& timings;
    const SendEntry& entry;
    chan::Sender<LinkMessage> writer;
    std::shared_ptr<chan::Receiver<FileReply>> replies;
    std::uint64_t generation = 0;
    std::optional<std::uint32_t> earlier_offer;  // this file's unanswered offer in this session
};

std::uint32_t next_id(LinkState& link) {
    std::lock_guard lk(link.mu);
    if (++link.last_transfer_id == 0) link.last_transfer_id = 1;
    return link.last_transfer_id;
}

// A chunk record's id and offset before its bytes.
constexpr std::size_t chunk_head = 12;

template <class T>
const T* reply_for(const FileReply& r, std::uint32_t id) {
    const T* v = std::get_if<T>(&r);
    return v && v->id == id ? v : nullptr;
}

Failed cancelled(Job& job, std::uint32_t id) {
    protocol::Bytes c;
    protocol::put_u32(c, id);
    // When the session is gone this fails at once; nothing more to tell.
    (void)job.writer.send(LinkMessage{filekind::cancel, std::move(c)});
    return Failed{std::string(i18n::tr_noop("cancelado"))};
}

void publish_offer(Job& job, std::uint32_t id) {
    std::lock_guard lk(job.link->mu);
    const std::uint32_t before = job.earlier_offer && job.link->offer_wait ? job.link->offer_wait->offers : 0;
    job.link->offer_wait = OfferWait{job.entry.name, id, before + 1, std::chrono::system_clock::now(), job.generation};
}

void clear_offer(LinkState& link) {
    std::lock_guard lk(link.mu);
    link.offer_wait.reset();
}

enum class NoAnswer : std::uint8_t { Silent, Gone, Cancelled };

// The phone's next answer to an offer, waiting at most `wait`; a cancel
// pressed meanwhile ends the wait at once.
std::expected<FileReply, NoAnswer> await_answer(Job& job, std::chrono::milliseconds wait) {
    chan::Bell& bell = *job.link->sender_bell;
    const auto until = Clock::now() + wait;
    for (;;) {
        const auto seen = bell.count();
        if (job.link->cancel_send.exchange(false)) return std::unexpected(NoAnswer::Cancelled);
        auto r = job.replies->try_recv();
        if (r) return std::move(*r);
        if (r.error() == chan::RecvError::Disconnected) return std::unexpected(NoAnswer::Gone);
        const auto now = Clock::now();
        if (now >= until) return std::unexpected(NoAnswer::Silent);
        (void)bell.wait_past_for(seen, until - now);
    }
}

Outcome send_one(Job& job) {
    const SendEntry& e = job.entry;
    // Cancelled between two offers of the same file: the phone may still show the last.
    if (job.earlier_offer && job.link->cancel_send.exchange(false)) return cancelled(job, *job.earlier_offer);
    std::string error;
    switch (platform::file_kind(e.path, &error)) {
    case platform::FileKind::Missing: return Failed{error};
    case platform::FileKind::Regular: break;
    default: return Failed{std::string(i18n::tr_noop("não é um arquivo"))};
    }
    auto file = platform::File::open_read(e.path);
    if (!file) return Failed{file.error()};
    const auto info = file->info();
    if (!info) return Failed{info.error()};
    if (!info->regular) return Failed{std::string(i18n::tr_noop("não é um arquivo"))};
    const std::uint64_t size = info->size;

    const std::uint32_t id = next_id(*job.link);
    transfer::Offer offer{id, size, e.file_class, static_cast<std::uint64_t>(info->modified_ms),
                          filenames::sanitize_file_name(e.name), std::string(transfer::mime_for(e.name))};

    if (!job.replies) return Back{};
    while (job.replies->try_recv()) {
    }
    if (!job.writer.send_timeout(LinkMessage{filekind::offer, transfer::build_offer(offer)}, job.timings.offer_room))
        return Back{};
    publish_offer(job, id);

    std::uint64_t offset = 0;
    for (;;) {
        auto r = await_answer(job, job.timings.answer);
        if (!r && r.error() == NoAnswer::Cancelled) return cancelled(job, id);
        if (!r) return Back{r.error() == NoAnswer::Silent};
        if (const auto* a = reply_for<reply::Accept>(*r, id)) {
            offset = std::min(a->offset, size);
            clear_offer(*job.link);
            break;
        }
        if (const auto* f = reply_for<reply::Refuse>(*r, id)) return Failed{f->text};
        // The phone already holds the file; anything but 0 is its failure.
        if (const auto* res = reply_for<reply::Result>(*r, id)) {
            if (res->status == 0) return Sent{};
            return Failed{res->text};
        }
    }

    file->expect_sequential_reads();
    auto held = transfer::resume_check(*file, offset);
    if (!held) return Failed{held.error()};
    // Hashing beside the reading keeps the slowest stage at SHA-256 alone.
    transfer::ChunkSink hash(std::move(*held));

    std::uint64_t pos = offset;
    auto last_progress = Clock::now() - std::chrono::seconds(1);
    while (pos < size) {
        if (job.link->cancel_send.exchange(false)) return cancelled(job, id);
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(transfer::chunk_size, size - pos));
        // Read straight into the record's payload, which the hash reads from
        // there while the writer seals it: one buffer, no copy.
        std::shared_ptr<std::uint8_t[]> payload = std::make_shared_for_overwrite<std::uint8_t[]>(chunk_head + want);
        for (int i = 0; i < 4; ++i) payload[i] = static_cast<std::uint8_t>(id >> (8 * i));
        for (int i = 0; i < 8; ++i) payload[4 + i] = static_cast<std::uint8_t>(pos >> (8 * i));
        auto n = file->read_some(std::span(payload.get() + chunk_head, want));
        if (!n) return Failed{n.error()};
        if (*n == 0) return Failed{std::string(i18n::tr_noop("o arquivo mudou durante o envio"))};
        (void)hash.append(std::span<const std::uint8_t>(payload.get() + chunk_head, *n), payload);
        LinkMessage chunk{filekind::chunk, {}, payload, chunk_head + *n};
        if (!job.writer.send_timeout(std::move(chunk), job.timings.chunk_room)) return Back{};
        pos += *n;
        const auto now = Clock::now();
        if (now - last_progress > std::chrono::milliseconds(200) || pos == size) {
            set_progress(*job.link, offer.name, false, pos, size);
            last_progress = now;
        }
    }

    protocol::Bytes end;
    protocol::put_u32(end, id);
    const auto digest = hash.finish().value_or(transfer::Digest{});  // hashing alone never fails
    end.insert(end.end(), digest.begin(), digest.end());
    if (!job.writer.send_timeout(LinkMessage{filekind::end, std::move(end)}, job.timings.chunk_room)) return Back{};

    const auto wait = job.timings.result_base + std::chrono::seconds(size / 20'971'520);
    for (;;) {
        auto r = job.replies->recv_timeout(wait);
        if (!r) return Back{};
        if (const auto* res = reply_for<reply::Result>(*r, id)) {
            if (res->status == 0) return Sent{};
            return Failed{res->text};
        }
        if (const auto* f = reply_for<reply::Refuse>(*r, id)) return Failed{f->text};
    }
}

void remove_file(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

}  // namespace

void sender_thread(std::shared_ptr<LinkState> link, SenderTimings timings) {
    for (;;) {
        SendEntry entry;
        chan::Sender<LinkMessage> writer;
        std::shared_ptr<chan::Receiver<FileReply>> replies;
        std::uint64_t generation = 0;
        std::optional<std::uint32_t> earlier_offer;
        {
            std::unique_lock lk(link->mu);
            link->wake.wait(lk, [&] { return !link->send_queue.empty() && link->session.has_value(); });
            entry = std::move(link->send_queue.front());
            link->send_queue.pop_front();
            writer = link->session->writer;
            replies = link->session->replies;
            generation = link->session->generation;
            auto& wait = link->offer_wait;
            if (wait && wait->back_in_queue && wait->generation == generation) {
                // The same file offered again: a cancel pressed for it still counts.
                wait->back_in_queue = false;
                earlier_offer = wait->id;
            } else {
                wait.reset();
                link->cancel_send.store(false);
            }
        }
        if (replies) replies->ring_on(link->sender_bell);
        Job job{link, timings, entry, std::move(writer), std::move(replies), generation, earlier_offer};
        const Outcome outcome = send_one(job);
        // The session's ends are released before any wait below.
        job.writer = {};
        job.replies.reset();

        if (const auto* back = std::get_if<Back>(&outcome)) {
            const bool clip = entry.file_class == fileclass::clipboard;
            if (clip && entry.delete_after) remove_file(entry.path);
            {
                std::lock_guard lk(link->mu);
                if (back->offer_again && !clip && link->offer_wait) link->offer_wait->back_in_queue = true;
                else link->offer_wait.reset();
                if (!clip) link->send_queue.push_front(std::move(entry));
            }
            if (!clip) std::this_thread::sleep_for(timings.back_pause);
            continue;
        }
        clear_offer(*link);
        if (const auto* f = std::get_if<Failed>(&outcome)) {
            set_status(*link, i18n::fill(i18n::tr_noop("Não enviado ({}): {}"), entry.name, f->reason), false);
            post_event(*link, feature::TransferFailed{entry.name, f->reason, false});
        } else {
            set_status(*link, i18n::fill(i18n::tr_noop("Enviado ao celular: {}"), entry.name), false);
            std::error_code ec;
            const auto length = fs::file_size(entry.path, ec);
            post_event(*link, feature::FileSent{entry.name, ec ? 0 : static_cast<std::uint64_t>(length),
                                                entry.file_class});
        }
        if (entry.delete_after) remove_file(entry.path);
    }
}

std::shared_ptr<LinkState> start_sender(chan::Sender<FeatureEvent> events, Folders folders) {
    (void)transfer::prune_partials(folders.temp, std::chrono::system_clock::now());
    auto link = std::make_shared<LinkState>(std::move(events), std::move(folders));
    // The thread keeps the state alive; the state only knows it weakly.
    link->start_sending = [weak = std::weak_ptr(link)] {
        auto l = weak.lock();
        if (!l) return false;
        try {
            std::thread([l = std::move(l)] {
                platform::set_thread_name("torvi-link-send");
                worker::guarded("torvi-link-send", [&] { sender_thread(l); }, l->sender_failure);
            }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    };
    return link;
}

}  // namespace torvi::link
