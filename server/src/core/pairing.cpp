#include "core/pairing.hpp"

#include "base/filewriter.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"

#include <iostream>
#include <mutex>
#include <utility>

namespace torvi::main {

Pairing::Pairing(std::shared_ptr<security::SharedStore> store) : store_(std::move(store)) {
    auto [answer_tx, answer_rx] = chan::bounded<security::PairingAnswer>(4);
    auto [result_tx, result_rx] = chan::unbounded<security::PairingOutcome>();
    answers = std::move(answer_tx);
    answers_rx = std::make_shared<chan::Receiver<security::PairingAnswer>>(std::move(answer_rx));
    results = std::move(result_rx);
    results_tx = std::move(result_tx);
    auto [forgotten_tx, forgotten_rx] = chan::unbounded<security::ForgetResult>();
    forgotten = std::move(forgotten_rx);
    forgotten_tx_ = std::move(forgotten_tx);
}

std::pair<security::Id16, security::Id16> Pairing::discovery(const platform::SockAddr& from, bool from_paired_session,
                                                             Clock::time_point now) {
    std::lock_guard lk(store_->mu);
    // A hash of the identity: made again only when the identity changes.
    const auto& identity = store_->store.identity;
    if (!pc_id_ || pc_id_->first != identity.public_key) pc_id_ = {{identity.public_key, security::key_id(identity)}};
    if (from_paired_session) store_->store.pending_tokens.favour(from, now);
    return {pc_id_->second, security::issue_token(store_->store, from, now)};
}

security::TrailerResult Pairing::check(protocol::ByteView d, const std::optional<security::Id16>& current,
                                       const platform::SockAddr& from, Clock::time_point now) {
    std::lock_guard lk(store_->mu);
    auto t = security::check_session_trailer(d, current, store_->store, now);
    if (t.check == security::TrailerCheck::Accepted) store_->store.pending_tokens.favour(from, now);
    return t;
}

void Pairing::set_required(bool on, bool debug) {
    settings::set_require_pairing(on);
    const std::string line = std::string("[SEC] exigir pareamento: ") + (on ? "true" : "false");
    log::append(line);
    if (debug) std::cout << line << std::endl;
    required = on;
}

void Pairing::forget_all() {
    filewriter::post([write = security::forget_all_later(store_), tx = forgotten_tx_] { (void)tx.send(write()); });
}

std::vector<std::string> Pairing::take_load_notices() {
    std::lock_guard lk(store_->mu);
    return std::exchange(store_->store.notices, {});
}

std::vector<std::string> Pairing::paired_names() const {
    std::vector<std::string> names;
    std::lock_guard lk(store_->mu);
    for (const auto& p : store_->store.phones) names.push_back(p.name);
    return names;
}

void Pairing::answer(bool accept, std::uint32_t code, Clock::time_point now) {
    std::optional<security::PendingPairing> pending;
    {
        std::lock_guard lk(slot->mu);
        pending = security::pending_pairing(slot->request, now);
    }
    if (!pending || pending->code != code) return;
    (void)answers.try_send(security::PairingAnswer{code, accept});
}

bool Pairing::request_pending(Clock::time_point now) const {
    std::lock_guard lk(slot->mu);
    return security::pending_pairing(slot->request, now).has_value();
}

}  // namespace torvi::main
