#include "link/security_tokens.hpp"

#include <algorithm>

namespace torvi::security {
namespace {

bool expired(StoreClock::time_point issued, StoreClock::time_point now) {
    return now >= issued && now - issued >= token_life;
}

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

std::uint64_t word_at(const std::uint8_t* p, std::size_t n) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t{p[i]} << (8 * i);
    return w;
}

}  // namespace

TokenTable::Source TokenTable::source_of(const platform::SockAddr& a) {
    Source s{};
    s[0] = a.v6 ? 6 : 4;
    std::copy(a.ip.begin(), a.ip.end(), s.begin() + 1);
    if (!a.v6) std::fill(s.begin() + 5, s.begin() + 17, std::uint8_t{0});
    s[17] = static_cast<std::uint8_t>(a.port >> 8);
    s[18] = static_cast<std::uint8_t>(a.port);
    return s;
}

std::size_t TokenTable::TokenHash::operator()(const Id16& t) const { return word_at(t.data(), 8); }

std::size_t TokenTable::SourceHash::operator()(const Source& s) const {
    std::uint64_t h = key;
    h = mix(h ^ word_at(s.data(), 8));
    h = mix(h ^ word_at(s.data() + 8, 8));
    return mix(h ^ word_at(s.data() + 16, 3));
}

std::uint64_t TokenTable::random_u64() {
    const auto b = random_array<8>();
    return word_at(b.data(), 8);
}

Id16 TokenTable::random_token() {
    Id16 t{};
    if (pool_at_ + t.size() > pool_.size()) {
        fill_random(pool_);
        pool_at_ = 0;
    }
    std::copy_n(pool_.begin() + static_cast<std::ptrdiff_t>(pool_at_), t.size(), t.begin());
    pool_at_ += t.size();
    return t;
}

TokenTable::Rank TokenTable::rank_of(const Source& s, const Room& r) {
    return {r.favoured, -static_cast<std::int64_t>(r.held.size()), r.held.begin()->first, s};
}

bool TokenTable::is_favoured(const Source& s, StoreClock::time_point now) const {
    const auto it = favoured_.find(s);
    return it != favoured_.end() && now < it->second;
}

void TokenTable::remove(Tokens::iterator it) {
    const auto room = rooms_.find(it->second.source);
    by_age_.erase(it->second.age);
    if (room != rooms_.end()) {
        ranks_.erase(rank_of(room->first, room->second));
        room->second.held.erase(it->second.age);
        if (room->second.held.empty())
            rooms_.erase(room);
        else
            ranks_.insert(rank_of(room->first, room->second));
    }
    tokens_.erase(it);
}

void TokenTable::prune(StoreClock::time_point now) {
    // Oldest first: the first one still young ends the sweep.
    while (!by_age_.empty() && expired(by_age_.begin()->first.first, now))
        remove(tokens_.find(by_age_.begin()->second));
}

Id16 TokenTable::issue(const platform::SockAddr& from, StoreClock::time_point now) {
    prune(now);
    const Source src = source_of(from);
    auto room = rooms_.find(src);
    if (room != rooms_.end() && room->second.held.size() >= max_tokens_per_source) {
        remove(tokens_.find(room->second.held.begin()->second));
    } else if (tokens_.size() >= max_pending_tokens && !ranks_.empty()) {
        const Source& victim = std::get<3>(*ranks_.begin());
        remove(tokens_.find(rooms_.at(victim).held.begin()->second));
    }
    const Age age{now, next_seq_++};
    // One look-up both checks the bytes are new and places the token.
    auto placed = tokens_.try_emplace(random_token(), Token{age, src});
    while (!placed.second) placed = tokens_.try_emplace(random_token(), Token{age, src});
    const Id16 token = placed.first->first;
    room = rooms_.find(src);
    if (room == rooms_.end()) {
        room = rooms_.emplace(src, Room{}).first;
        room->second.favoured = is_favoured(src, now);
    } else {
        ranks_.erase(rank_of(room->first, room->second));
    }
    room->second.held.emplace(age, token);
    ranks_.insert(rank_of(room->first, room->second));
    by_age_.emplace(age, token);
    return token;
}

bool TokenTable::pending(const Id16& token, StoreClock::time_point now) const {
    const auto it = tokens_.find(token);
    return it != tokens_.end() && !expired(it->second.age.first, now);
}

bool TokenTable::take(const Id16& token, StoreClock::time_point now) {
    const auto it = tokens_.find(token);
    if (it == tokens_.end()) return false;
    const bool ok = !expired(it->second.age.first, now);
    remove(it);
    return ok;
}

void TokenTable::favour(const platform::SockAddr& from, StoreClock::time_point now) {
    const Source src = source_of(from);
    std::erase_if(favoured_, [&](const auto& kv) { return now >= kv.second; });
    if (!favoured_.contains(src) && favoured_.size() >= max_favoured_sources)
        favoured_.erase(std::min_element(favoured_.begin(), favoured_.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; }));
    favoured_[src] = now + favour_life;
    if (auto room = rooms_.find(src); room != rooms_.end() && !room->second.favoured) {
        ranks_.erase(rank_of(room->first, room->second));
        room->second.favoured = true;
        ranks_.insert(rank_of(room->first, room->second));
    }
}

std::size_t TokenTable::held_by(const platform::SockAddr& from) const {
    const auto room = rooms_.find(source_of(from));
    return room == rooms_.end() ? 0 : room->second.held.size();
}

}  // namespace torvi::security
