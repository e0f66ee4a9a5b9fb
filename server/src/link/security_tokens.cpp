#include "link/security_tokens.hpp"

#include <algorithm>
#include <utility>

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

// Load at most one half keeps the probe runs short.
constexpr std::size_t index_capacity = 2 * max_pending_tokens;

}  // namespace

// ---- FlatIndex -------------------------------------------------------------------

FlatIndex::FlatIndex(std::size_t capacity) : entries_(capacity), mask_(capacity - 1) {}

void FlatIndex::insert(std::uint32_t hash, std::uint32_t value) {
    std::size_t i = hash & mask_;
    while (entries_[i].value != none) i = (i + 1) & mask_;
    entries_[i] = {hash, value};
}

void FlatIndex::erase(std::uint32_t hash, std::uint32_t value) {
    std::size_t hole = hash & mask_;
    while (entries_[hole].value != value) hole = (hole + 1) & mask_;
    // Pull back each later entry of the run whose home is not between the
    // hole and itself, so every entry stays reachable from its home.
    for (std::size_t j = (hole + 1) & mask_; entries_[j].value != none; j = (j + 1) & mask_) {
        const std::size_t home = entries_[j].hash & mask_;
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays) continue;
        entries_[hole] = entries_[j];
        hole = j;
    }
    entries_[hole] = Entry{};
}

// ---- TokenTable ------------------------------------------------------------------

TokenTable::TokenTable()
    : tokens_(index_capacity), source_key_(random_u64()), room_index_(index_capacity) {}

TokenTable::Source TokenTable::source_of(const platform::SockAddr& a) {
    Source s{};
    s[0] = a.v6 ? 6 : 4;
    std::copy(a.ip.begin(), a.ip.end(), s.begin() + 1);
    if (!a.v6) std::fill(s.begin() + 5, s.begin() + 17, std::uint8_t{0});
    s[17] = static_cast<std::uint8_t>(a.port >> 8);
    s[18] = static_cast<std::uint8_t>(a.port);
    return s;
}

std::uint32_t TokenTable::token_hash(const Id16& t) { return static_cast<std::uint32_t>(word_at(t.data(), 4)); }

std::uint32_t TokenTable::source_hash(const Source& s) const {
    std::uint64_t h = source_key_;
    h = mix(h ^ word_at(s.data(), 8));
    h = mix(h ^ word_at(s.data() + 8, 8));
    return static_cast<std::uint32_t>(mix(h ^ word_at(s.data() + 16, 3)));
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

std::uint32_t TokenTable::find_token(const Id16& t) const {
    return tokens_.find(token_hash(t), [&](std::uint32_t s) { return slots_[s].token == t; });
}

std::uint32_t TokenTable::find_room(const Source& s, std::uint32_t hash) const {
    return room_index_.find(hash, [&](std::uint32_t r) { return rooms_[r].source == s; });
}

bool TokenTable::is_favoured(const Source& s, StoreClock::time_point now) const {
    const auto it = favoured_.find(s);
    return it != favoured_.end() && now < it->second;
}

template <TokenTable::Link TokenTable::Slot::*L>
void TokenTable::link_in(std::uint32_t slot, std::uint32_t& oldest, std::uint32_t& newest) {
    const Age& age = slots_[slot].age;
    std::uint32_t after = newest;
    while (after != none && age < slots_[after].age) after = (slots_[after].*L).older;
    Link& mine = slots_[slot].*L;
    mine.older = after;
    mine.newer = after == none ? oldest : (slots_[after].*L).newer;
    (mine.newer == none ? newest : (slots_[mine.newer].*L).older) = slot;
    (after == none ? oldest : (slots_[after].*L).newer) = slot;
}

template <TokenTable::Link TokenTable::Slot::*L>
void TokenTable::unlink(std::uint32_t slot, std::uint32_t& oldest, std::uint32_t& newest) {
    const Link mine = slots_[slot].*L;
    (mine.older == none ? oldest : (slots_[mine.older].*L).newer) = mine.newer;
    (mine.newer == none ? newest : (slots_[mine.newer].*L).older) = mine.older;
}

// ---- The victims' heap -----------------------------------------------------------

TokenTable::Rank TokenTable::rank_of(std::uint32_t room) const {
    const Room& r = rooms_[room];
    return {slots_[r.oldest].age, (r.favoured ? 0u : 0x10000u) | r.held, room};
}

void TokenTable::rank_place(std::size_t at, const Rank& r) {
    ranks_[at] = r;
    rank_at_[r.room] = static_cast<std::uint32_t>(at);
}

void TokenTable::rank_sift(std::size_t at) {
    const Rank r = rank_of(ranks_[at].room);
    while (at > 0 && before(r, ranks_[(at - 1) / 2])) {
        rank_place(at, ranks_[(at - 1) / 2]);
        at = (at - 1) / 2;
    }
    for (;;) {
        std::size_t child = 2 * at + 1;
        if (child >= ranks_.size()) break;
        if (child + 1 < ranks_.size() && before(ranks_[child + 1], ranks_[child])) ++child;
        if (!before(ranks_[child], r)) break;
        rank_place(at, ranks_[child]);
        at = child;
    }
    rank_place(at, r);
}

void TokenTable::rank_insert(std::uint32_t room) {
    ranks_.push_back({{}, 0, room});
    rank_sift(ranks_.size() - 1);
}

void TokenTable::rank_erase(std::uint32_t room) {
    const std::size_t at = rank_at_[room];
    const Rank last = ranks_.back();
    ranks_.pop_back();
    if (at == ranks_.size()) return;
    rank_place(at, last);
    rank_sift(at);
}

// ---- Issue, take, prune ------------------------------------------------------------

std::uint32_t TokenTable::open_room(const Source& s, std::uint32_t hash, StoreClock::time_point now) {
    std::uint32_t room = free_room_;
    if (room == none) {
        room = static_cast<std::uint32_t>(rooms_.size());
        rooms_.emplace_back();
        rank_at_.push_back(0);
    } else {
        free_room_ = rooms_[room].next_free;
    }
    rooms_[room] = Room{.source = s, .favoured = is_favoured(s, now)};
    room_index_.insert(hash, room);
    return room;
}

void TokenTable::remove(std::uint32_t slot) {
    Slot& t = slots_[slot];
    Room& room = rooms_[t.room];
    tokens_.erase(token_hash(t.token), slot);
    unlink<&Slot::all>(slot, oldest_, newest_);
    unlink<&Slot::mine>(slot, room.oldest, room.newest);
    if (--room.held == 0) {
        rank_erase(t.room);
        room_index_.erase(source_hash(room.source), t.room);
        room.next_free = free_room_;
        free_room_ = t.room;
    } else {
        rank_update(t.room);
    }
    t.room = none;
    t.all.newer = free_slot_;
    free_slot_ = slot;
    --live_;
}

void TokenTable::prune(StoreClock::time_point now) {
    // Oldest first: the first one still young ends the sweep.
    while (oldest_ != none && expired(slots_[oldest_].age.at, now)) remove(oldest_);
}

Id16 TokenTable::issue(const platform::SockAddr& from, StoreClock::time_point now) {
    prune(now);
    const Source src = source_of(from);
    const std::uint32_t hash = source_hash(src);
    std::uint32_t room = find_room(src, hash);
    if (room != none && rooms_[room].held >= max_tokens_per_source) {
        remove(rooms_[room].oldest);
    } else if (live_ >= max_pending_tokens && !ranks_.empty()) {
        const std::uint32_t victim = ranks_.front().room;
        // The victim may be this very source, holding one: its room goes.
        if (victim == room && rooms_[room].held == 1) room = none;
        remove(rooms_[victim].oldest);
    }
    std::uint32_t slot = free_slot_;
    if (slot == none) {
        slot = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
    } else {
        free_slot_ = slots_[slot].all.newer;
    }
    Slot& t = slots_[slot];
    // Drawn again while the bytes are taken, which random bytes almost never are.
    do t.token = random_token();
    while (find_token(t.token) != none);
    t.age = {now, next_seq_++};
    tokens_.insert(token_hash(t.token), slot);
    link_in<&Slot::all>(slot, oldest_, newest_);
    ++live_;

    const bool fresh = room == none;
    if (fresh) room = open_room(src, hash, now);
    Room& r = rooms_[room];
    t.room = room;
    link_in<&Slot::mine>(slot, r.oldest, r.newest);
    ++r.held;
    if (fresh)
        rank_insert(room);
    else
        rank_update(room);
    return t.token;
}

bool TokenTable::pending(const Id16& token, StoreClock::time_point now) const {
    const std::uint32_t slot = find_token(token);
    return slot != none && !expired(slots_[slot].age.at, now);
}

bool TokenTable::take(const Id16& token, StoreClock::time_point now) {
    const std::uint32_t slot = find_token(token);
    if (slot == none) return false;
    const bool ok = !expired(slots_[slot].age.at, now);
    remove(slot);
    return ok;
}

void TokenTable::favour(const platform::SockAddr& from, StoreClock::time_point now) {
    const Source src = source_of(from);
    std::erase_if(favoured_, [&](const auto& kv) { return now >= kv.second; });
    if (!favoured_.contains(src) && favoured_.size() >= max_favoured_sources)
        favoured_.erase(std::min_element(favoured_.begin(), favoured_.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; }));
    favoured_[src] = now + favour_life;
    if (const std::uint32_t room = find_room(src, source_hash(src)); room != none && !rooms_[room].favoured) {
        rooms_[room].favoured = true;
        rank_update(room);
    }
}

std::size_t TokenTable::held_by(const platform::SockAddr& from) const {
    const Source src = source_of(from);
    const std::uint32_t room = find_room(src, source_hash(src));
    return room == none ? 0 : rooms_[room].held;
}

}  // namespace torvi::security
