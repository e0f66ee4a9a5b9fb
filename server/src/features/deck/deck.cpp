#include "features/deck/deck.hpp"

#include "base/settings.hpp"
#include "base/utf8.hpp"
#include "base/utf8_bytes.hpp"
#include "base/worker.hpp"
#include "features/shared/media_control.hpp"

namespace torvi::features {

namespace {

namespace sealed = protocol::sealed;

constexpr std::string_view deck_off_reply = "Deck desligado no PC (Torvi Server → Celular)";

}  // namespace

void DeckFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    media_ = &core.all_features().get<MediaControl>();
    routes.sealed(sealed::deck, {Access::PairedSession, [this](auto d, auto) { on_deck(d); }});
    routes.command<ui::cmd::SetDeck>(
        [](const ui::cmd::SetDeck& cmd, Clock::time_point) { settings::set_deck(cmd.on); });
}

void DeckFeature::start(StartContext&, Features&) {
    auto [deck_tx, deck_rx] = chan::bounded<deck::DeckAction>(deck::request_capacity);
    auto [res_tx, res_rx] = chan::unbounded<deck::DeckResult>();
    actions = deck_tx;
    results = std::move(res_rx);
    deck::spawn_deck_thread(std::move(deck_rx), std::move(res_tx));
}

void DeckFeature::ring_on(const std::shared_ptr<chan::Bell>& bell) { results.ring_on(bell); }

void DeckFeature::on_deck(protocol::ByteView d) {
    if (!settings::load().deck) {
        protocol::Bytes out{0};
        protocol::put_bytes(out, protocol::as_bytes(deck_off_reply));
        core_->send_sealed(sealed::deck_reply, out);
        return;
    }
    (void)actions.try_send(deck::DeckAction{d[0], utf8::from_utf8_lossy(d.subspan(1))});
}

void DeckFeature::fill(ui::UiSnapshot& s, Clock::time_point) {
    s.deck_failure = worker::failure_of(deck::deck_thread_name);
}

void DeckFeature::periodic(Clock::time_point) {
    while (auto r = results.try_recv()) {
        if (const auto* m = std::get_if<deck::follow::Media>(&r->follow_up)) media_->action(m->code, 0);
        if (const auto* v = std::get_if<deck::follow::Volume>(&r->follow_up)) media_->master_step(v->step);
        protocol::Bytes out{static_cast<std::uint8_t>(r->ok ? 1 : 0)};
        const std::string_view text = std::string_view(r->text).substr(0, utf8::prefix(r->text, 400));
        protocol::put_bytes(out, protocol::as_bytes(text));
        core_->send_sealed(sealed::deck_reply, out);
    }
}

}  // namespace torvi::features
