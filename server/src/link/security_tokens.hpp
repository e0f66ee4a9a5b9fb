// The short-lived tokens handed out in discovery replies.
//
// Discovery needs no proof and UDP sources are cheap to fake, so the table is
// bounded per source (address and port) and in total, and every step costs
// O(log n). Past a bound the oldest token of the source holding the most goes;
// sources that proved themselves recently give way last.
#pragma once

#include "link/security.hpp"
#include "platform/sockaddr.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace torvi::security {

using StoreClock = std::chrono::steady_clock;

inline constexpr auto token_life = std::chrono::seconds(60);
inline constexpr std::size_t max_tokens_per_source = 64;
inline constexpr std::size_t max_pending_tokens = 16384;
// How long a source that started a session keeps its head start, and how
// many such sources are remembered.
inline constexpr auto favour_life = std::chrono::seconds(120);
inline constexpr std::size_t max_favoured_sources = 16;

class TokenTable {
public:
    // Family, address and port: a source's room.
    using Source = std::array<std::uint8_t, 19>;
    static Source source_of(const platform::SockAddr& a);

    // A new token for `from`, valid for token_life; prunes the expired first.
    Id16 issue(const platform::SockAddr& from, StoreClock::time_point now);
    bool pending(const Id16& token, StoreClock::time_point now) const;
    // Pending and unexpired: true, and removed. Removed in any case.
    bool take(const Id16& token, StoreClock::time_point now);
    // The source proved itself (a session started from it): its tokens are
    // evicted after every other source's.
    void favour(const platform::SockAddr& from, StoreClock::time_point now);

    std::size_t size() const { return tokens_.size(); }
    std::size_t held_by(const platform::SockAddr& from) const;

private:
    // Issue time, then issue order: unique, so ties never fall to addresses.
    using Age = std::pair<StoreClock::time_point, std::uint64_t>;
    struct Token {
        Age age;
        Source source;
    };
    struct Room {
        std::map<Age, Id16> held;  // oldest first
        bool favoured = false;
    };
    // Best victim first: not favoured, most held, oldest token.
    using Rank = std::tuple<bool, std::int64_t, Age, Source>;
    static Rank rank_of(const Source& s, const Room& r);

    // Tokens are our own random bytes; sources are chosen by whoever sends,
    // so their hash is keyed with a secret of the table's.
    struct TokenHash {
        std::size_t operator()(const Id16& t) const;
    };
    struct SourceHash {
        std::uint64_t key;
        std::size_t operator()(const Source& s) const;
    };
    using Tokens = std::unordered_map<Id16, Token, TokenHash>;

    void prune(StoreClock::time_point now);
    void remove(Tokens::iterator it);
    bool is_favoured(const Source& s, StoreClock::time_point now) const;
    Id16 random_token();

    Tokens tokens_;
    std::map<Age, Id16> by_age_;
    std::unordered_map<Source, Room, SourceHash> rooms_{0, SourceHash{random_u64()}};
    std::set<Rank> ranks_;
    std::map<Source, StoreClock::time_point> favoured_;  // until when
    std::uint64_t next_seq_ = 0;
    // Random bytes drawn a page at a time: one system call per 256 tokens.
    std::array<std::uint8_t, 4096> pool_{};
    std::size_t pool_at_ = pool_.size();

    static std::uint64_t random_u64();
};

}  // namespace torvi::security
