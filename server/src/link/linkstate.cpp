#include "link/linkstate.hpp"

#include "base/i18n.hpp"
#include "link/transfer.hpp"

namespace torvi::link {

bool send(LinkState& link, std::uint8_t kind, protocol::Bytes payload, std::chrono::milliseconds room) {
    chan::Sender<LinkMessage> writer;
    {
        std::lock_guard lk(link.mu);
        if (!link.session) return false;
        writer = link.session->writer;
    }
    // The lock is released before waiting, so a full writer queue never
    // blocks registration, the session's end or the status updates.
    return writer.send_timeout(LinkMessage{kind, std::move(payload)}, room).has_value();
}

Post post_waiting(LinkState& link) {
    return [&link](LinkMessage m) { return send(link, m.kind, std::move(m.payload)); };
}

Post post_to(Outbox& out, LinkState& link, Outbox::Rule rule) {
    return [&out, &link, rule](LinkMessage m) { return out.post(link, std::move(m), rule) != Outbox::Posted::Refused; };
}

std::optional<chan::Sender<LinkMessage>> Outbox::writer_of(LinkState& link) {
    std::lock_guard lk(link.mu);
    const std::uint64_t generation = link.session ? link.session->generation : 0;
    if (generation != generation_) {
        waiting_.clear();
        generation_ = generation;
    }
    if (!link.session) return std::nullopt;
    return link.session->writer;
}

bool Outbox::hand_on(const chan::Sender<LinkMessage>& writer) {
    while (!waiting_.empty()) {
        // A copy: a refused value is not given back.
        const auto r = writer.try_send(waiting_.front());
        if (!r && r.error() == chan::SendError::Full) {
            writer.ring_when_room(bell_);
            return true;
        }
        if (!r) {
            waiting_.clear();  // the writer went with its session
            return false;
        }
        waiting_.pop_front();
    }
    return true;
}

Outbox::Posted Outbox::post(LinkState& link, LinkMessage record, Rule rule) {
    const auto writer = writer_of(link);
    if (!writer) return Posted::Refused;
    if (rule == Rule::NewestOfKind)
        std::erase_if(waiting_, [&](const LinkMessage& m) { return m.kind == record.kind; });
    if (waiting_.size() >= capacity_) return Posted::Refused;
    waiting_.push_back(std::move(record));
    if (!hand_on(*writer)) return Posted::Refused;
    return waiting_.empty() ? Posted::Queued : Posted::Waiting;
}

void Outbox::flush(LinkState& link) {
    if (waiting_.empty()) return;
    if (const auto writer = writer_of(link)) (void)hand_on(*writer);
}

namespace {
void set_status_locked(LinkState& link, std::string text, bool transfer_active) {
    link.status_text = std::move(text);
    link.transfer_active = transfer_active;
    if (!transfer_active) {
        link.rate_start.reset();
        link.transfer_name.clear();
        link.transfer_done = 0;
        link.transfer_total = 0;
        link.transfer_rate = 0;
    }
}
}  // namespace

void set_status(LinkState& link, std::string text, bool transfer_active) {
    std::lock_guard lk(link.mu);
    set_status_locked(link, std::move(text), transfer_active);
}

void set_progress(LinkState& link, const std::string& name, bool receiving, std::uint64_t done, std::uint64_t total) {
    std::lock_guard lk(link.mu);
    const auto now = std::chrono::steady_clock::now();
    if (!link.rate_start || link.rate_start->name != name || link.rate_start->total != total)
        link.rate_start = RateStart{name, total, now, done};
    const double elapsed =
        now < link.rate_start->at ? 0.0 : std::chrono::duration<double>(now - link.rate_start->at).count();
    double rate = 0;
    if (elapsed > 0.4) {
        const std::uint64_t moved = done > link.rate_start->bytes ? done - link.rate_start->bytes : 0;
        rate = static_cast<double>(moved) / elapsed;
    }
    const std::uint64_t percent =
        total == 0 ? 100 : static_cast<std::uint64_t>((static_cast<unsigned __int128>(done) * 100) / total);
    link.status_text = receiving ? i18n::fill(i18n::tr_noop("Recebendo {} · {}%"), name, percent)
                                 : i18n::fill(i18n::tr_noop("Enviando {} · {}%"), name, percent);
    link.transfer_active = true;
    link.transfer_name = name;
    link.receiving = receiving;
    link.transfer_done = done;
    link.transfer_total = total;
    link.transfer_rate = rate;
}

void begin_receive(LinkState& link, std::string text, const std::string& name, std::uint64_t done,
                   std::uint64_t total) {
    std::lock_guard lk(link.mu);
    set_status_locked(link, std::move(text), true);
    link.rate_start.reset();
    link.transfer_name = name;
    link.receiving = true;
    link.transfer_done = done;
    link.transfer_total = total;
    link.transfer_rate = 0;
}

LinkStatus status_snapshot(LinkState& link) {
    std::string failure;
    for (const auto* f : {&link.sender_failure, &link.listener_failure, &link.features_failure})
        if (failure.empty()) failure = f->text();
    if (failure.empty())
        failure = worker::first_failure(
            {local_thread_name, writer_thread_name, transfer::disk_thread_name, transfer::hash_thread_name});
    std::lock_guard lk(link.mu);
    LinkStatus s;
    s.status_text = failure.empty() ? link.status_text : std::move(failure);
    s.transfer_name = link.transfer_name;
    s.queued = link.send_queue.size();
    const auto& wait = link.offer_wait;
    if (wait && link.session && link.session->generation == wait->generation) {
        if (wait->back_in_queue && s.queued > 0) --s.queued;
        s.offer_name = wait->name;
        s.offers = wait->offers;
        s.offered_at = wait->offered_at;
    }
    s.transfer_done = link.transfer_done;
    s.transfer_total = link.transfer_total;
    s.transfer_rate = link.transfer_rate;
    s.connected = link.connected;
    s.transfer_active = link.transfer_active;
    s.receiving = link.receiving;
    return s;
}

void cancel_sending(LinkState& link) {
    link.cancel_send.store(true);
    link.sender_bell->ring();
}

bool is_connected(LinkState& link) {
    std::lock_guard lk(link.mu);
    return link.session.has_value();
}

Folders folders(LinkState& link) {
    std::lock_guard lk(link.folders_mu);
    return link.folders;
}

void set_folders(LinkState& link, std::filesystem::path received) {
    std::lock_guard lk(link.folders_mu);
    link.folders.received = std::move(received);
}

void post_event(LinkState& link, FeatureEvent event) { (void)link.feature_events.try_send(std::move(event)); }

bool queue_file(LinkState& link, SendEntry entry) {
    bool queued = false, start = false;
    {
        std::lock_guard lk(link.mu);
        if (link.send_queue.size() < max_queued_files) {
            link.send_queue.push_back(std::move(entry));
            queued = true;
        }
        if (!link.session)
            set_status_locked(link, i18n::tr_fill("{} na fila: envia quando o celular conectar", link.send_queue.size()),
                              false);
        start = queued && !link.sending && link.start_sending;
        if (start) link.sending = true;
    }
    // A sender that could not start is tried again at the next file.
    if (start && !link.start_sending()) {
        std::lock_guard lk(link.mu);
        link.sending = false;
    }
    link.wake.notify_all();
    return queued;
}

}  // namespace torvi::link
