// The short-lived tokens handed out in discovery replies.
//
// Discovery needs no proof and UDP sources are cheap to fake, so the table is
// bounded per source (address and port) and in total, and every step costs
// O(log n). Past a bound the oldest token of the source holding the most goes;
// sources that proved themselves recently give way last.
//
// A flood asks for a token per datagram, so everything lives in flat arrays
// sized by the bounds: slots linked in age order, open-addressed indexes and
// a heap of sources, with nothing allocated per token once the arrays are
// grown.
#pragma once

#include "link/security.hpp"
#include "platform/sockaddr.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

namespace torvi::security {

using StoreClock = std::chrono::steady_clock;

inline constexpr auto token_life = std::chrono::seconds(60);
inline constexpr std::size_t max_tokens_per_source = 64;
inline constexpr std::size_t max_pending_tokens = 16384;
// How long a source that started a session keeps its head start, and how
// many such sources are remembered.
inline constexpr auto favour_life = std::chrono::seconds(120);
inline constexpr std::size_t max_favoured_sources = 16;

// Open addressing with linear probing over 32-bit hashes and 32-bit values;
// what a value stands for is the caller's, and so is telling two keys with
// one hash apart. Erasing shifts the run back, so no tombstones build up.
class FlatIndex {
public:
    static constexpr std::uint32_t none = 0xFFFFFFFFu;
    explicit FlatIndex(std::size_t capacity);  // a power of two, over twice the most held

    template <class Same>
    std::uint32_t find(std::uint32_t hash, Same same) const {
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Entry& e = entries_[i];
            if (e.value == none) return none;
            if (e.hash == hash && same(e.value)) return e.value;
        }
    }
    void insert(std::uint32_t hash, std::uint32_t value);
    void erase(std::uint32_t hash, std::uint32_t value);

private:
    struct Entry {
        std::uint32_t hash = 0;
        std::uint32_t value = none;
    };
    std::vector<Entry> entries_;
    std::size_t mask_;
};

class TokenTable {
public:
    // Family, address and port: a source's room.
    using Source = std::array<std::uint8_t, 19>;
    static Source source_of(const platform::SockAddr& a);

    TokenTable();

    // A new token for `from`, valid for token_life; prunes the expired first.
    Id16 issue(const platform::SockAddr& from, StoreClock::time_point now);
    bool pending(const Id16& token, StoreClock::time_point now) const;
    // Pending and unexpired: true, and removed. Removed in any case.
    bool take(const Id16& token, StoreClock::time_point now);
    // The source proved itself (a session started from it): its tokens are
    // evicted after every other source's.
    void favour(const platform::SockAddr& from, StoreClock::time_point now);

    std::size_t size() const { return live_; }
    std::size_t held_by(const platform::SockAddr& from) const;

private:
    static constexpr std::uint32_t none = FlatIndex::none;
    // Issue time, then issue order: unique, so ties never fall to addresses.
    struct Age {
        StoreClock::time_point at;
        std::uint64_t seq = 0;
        bool operator<(const Age& o) const { return at != o.at ? at < o.at : seq < o.seq; }
    };
    // Doubly linked in age order twice: among all tokens and within the room.
    struct Link {
        std::uint32_t older = none;
        std::uint32_t newer = none;
    };
    struct Slot {
        Id16 token{};
        Age age;
        std::uint32_t room = none;
        Link all, mine;
    };
    struct Room {
        Source source{};
        bool favoured = false;
        std::uint32_t held = 0;
        std::uint32_t oldest = none, newest = none;
        std::uint32_t next_free = none;
    };
    // A room's place among victims: best first is not favoured, most held,
    // oldest token.
    struct Rank {
        Age oldest;
        std::uint32_t weight = 0;  // not favoured above favoured, then held
        std::uint32_t room = none;
    };
    static bool before(const Rank& a, const Rank& b) {
        return a.weight != b.weight ? a.weight > b.weight : a.oldest < b.oldest;
    }

    // Tokens are our own random bytes; sources are chosen by whoever sends,
    // so their hash is keyed with a secret of the table's.
    static std::uint32_t token_hash(const Id16& t);
    std::uint32_t source_hash(const Source& s) const;
    std::uint32_t find_token(const Id16& t) const;
    std::uint32_t find_room(const Source& s, std::uint32_t hash) const;

    void prune(StoreClock::time_point now);
    void remove(std::uint32_t slot);
    std::uint32_t open_room(const Source& s, std::uint32_t hash, StoreClock::time_point now);
    // Links `slot` behind the last older one: the tail, unless the clock went back.
    template <Link Slot::*L>
    void link_in(std::uint32_t slot, std::uint32_t& oldest, std::uint32_t& newest);
    template <Link Slot::*L>
    void unlink(std::uint32_t slot, std::uint32_t& oldest, std::uint32_t& newest);

    Rank rank_of(std::uint32_t room) const;
    void rank_place(std::size_t at, const Rank& r);
    void rank_sift(std::size_t at);
    void rank_insert(std::uint32_t room);
    void rank_erase(std::uint32_t room);
    void rank_update(std::uint32_t room) { rank_sift(rank_at_[room]); }

    bool is_favoured(const Source& s, StoreClock::time_point now) const;
    Id16 random_token();

    std::vector<Slot> slots_;
    std::uint32_t free_slot_ = none;  // chained through all.newer
    std::uint32_t oldest_ = none, newest_ = none;
    std::size_t live_ = 0;
    FlatIndex tokens_;

    std::vector<Room> rooms_;
    std::vector<std::uint32_t> rank_at_;  // per room: its place in ranks_
    std::uint32_t free_room_ = none;
    std::uint64_t source_key_;
    FlatIndex room_index_;
    std::vector<Rank> ranks_;  // a binary heap, best victim on top

    std::map<Source, StoreClock::time_point> favoured_;  // until when
    std::uint64_t next_seq_ = 0;
    // Random bytes drawn a page at a time: one system call per 256 tokens.
    std::array<std::uint8_t, 4096> pool_{};
    std::size_t pool_at_ = pool_.size();

    static std::uint64_t random_u64();
};

}  // namespace torvi::security
