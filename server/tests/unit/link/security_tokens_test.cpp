// The token table against a plain model of its rules, step by step, through
// runs that cross its bounds: expiry, the per-source cap, eviction from a
// full table, favoured sources, takes, and a clock that steps back.
#include "link/security_tokens.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace sec = torvi::security;
using namespace std::chrono_literals;
using sec::StoreClock;

namespace {

// The rules, written the slow way: every victim found by looking at all.
class Model {
public:
    using Source = sec::TokenTable::Source;
    using Age = std::pair<StoreClock::time_point, std::uint64_t>;

    // What the table must drop before `token` goes in, then the token added.
    void issue(const Source& src, const sec::Id16& token, StoreClock::time_point now) {
        while (!by_age_.empty() && expired(by_age_.begin()->first.first, now)) remove(by_age_.begin()->second);
        if (auto r = rooms_.find(src); r != rooms_.end() && r->second.held.size() >= sec::max_tokens_per_source) {
            remove(r->second.held.begin()->second);
        } else if (tokens_.size() >= sec::max_pending_tokens) {
            const Room* best = nullptr;
            for (const auto& [s, room] : rooms_)
                if (!best || worse(*best, room)) best = &room;
            remove(best->held.begin()->second);
        }
        auto [r, fresh] = rooms_.try_emplace(src);
        if (fresh) r->second.favoured = favoured_.contains(src) && now < favoured_.at(src);
        const Age age{now, seq_++};
        r->second.held.emplace(age, token);
        by_age_.emplace(age, token);
        tokens_[token] = {age, src};
    }
    void take(const sec::Id16& token) {
        if (tokens_.contains(token)) remove(token);
    }
    void favour(const Source& src, StoreClock::time_point now) {
        std::erase_if(favoured_, [&](const auto& kv) { return now >= kv.second; });
        if (!favoured_.contains(src) && favoured_.size() >= sec::max_favoured_sources)
            favoured_.erase(std::min_element(favoured_.begin(), favoured_.end(),
                                             [](const auto& a, const auto& b) { return a.second < b.second; }));
        favoured_[src] = now + sec::favour_life;
        if (auto r = rooms_.find(src); r != rooms_.end()) r->second.favoured = true;
    }

    std::size_t size() const { return tokens_.size(); }
    std::size_t held_by(const Source& s) const {
        const auto r = rooms_.find(s);
        return r == rooms_.end() ? 0 : r->second.held.size();
    }
    bool pending(const sec::Id16& t, StoreClock::time_point now) const {
        const auto it = tokens_.find(t);
        return it != tokens_.end() && !expired(it->second.first.first, now);
    }

private:
    struct Room {
        std::map<Age, sec::Id16> held;
        bool favoured = false;
    };
    static bool expired(StoreClock::time_point issued, StoreClock::time_point now) {
        return now >= issued && now - issued >= sec::token_life;
    }
    // `a` gives way after `b`: favoured, or holding fewer, or its oldest younger.
    static bool worse(const Room& a, const Room& b) {
        if (a.favoured != b.favoured) return a.favoured;
        if (a.held.size() != b.held.size()) return a.held.size() < b.held.size();
        return b.held.begin()->first < a.held.begin()->first;
    }
    void remove(sec::Id16 token) {
        const auto [age, src] = tokens_.at(token);
        by_age_.erase(age);
        auto r = rooms_.find(src);
        r->second.held.erase(age);
        if (r->second.held.empty()) rooms_.erase(r);
        tokens_.erase(token);
    }

    std::map<sec::Id16, std::pair<Age, Source>> tokens_;
    std::map<Age, sec::Id16> by_age_;
    std::map<Source, Room> rooms_;
    std::map<Source, StoreClock::time_point> favoured_;
    std::uint64_t seq_ = 0;
};

struct TableRun {
    const char* name;
    std::uint32_t sources;     // spread over addresses and ports
    int steps;
    StoreClock::duration step;  // mean time between issues
    int back_in;               // one step in this many goes back in time (0: never)
    int take_in;               // one step in this many takes a held token
    int favour_in;             // one step in this many favours a source
};

torvi::platform::SockAddr address(std::uint32_t n) {
    return torvi::platform::SockAddr::v4(10, static_cast<std::uint8_t>(n >> 12), static_cast<std::uint8_t>(n >> 4),
                                         static_cast<std::uint8_t>(n & 3), static_cast<std::uint16_t>(40000 + (n & 12)));
}

}  // namespace

TEST(TokenTable, FollowsItsRulesStepByStep) {
    const TableRun runs[] = {
        // name                               sources steps   step   back take favour
        {"a few sources past their cap", 8, 3000, 10ms, 0, 7, 0},
        {"many sources past the total", 2000, 40000, 1ms, 0, 11, 0},
        {"a flood that outlives its tokens", 600, 30000, 5ms, 0, 0, 0},
        {"favoured sources in a full table", 1500, 40000, 1ms, 0, 13, 97},
        {"a clock that steps back", 400, 25000, 3ms, 5, 9, 301},
    };
    for (const TableRun& run : runs) {
        SCOPED_TRACE(run.name);
        std::mt19937 rng(1234);
        sec::TokenTable table;
        Model model;
        std::vector<sec::Id16> issued;
        auto now = StoreClock::time_point{} + 1000s;
        for (int i = 0; i < run.steps; ++i) {
            now += std::chrono::duration_cast<StoreClock::duration>(run.step * (rng() % 2000) / 1000);
            if (run.back_in && rng() % run.back_in == 0) now -= 2 * run.step * (rng() % 20);
            // Skewed, so some sources hit their cap while most hold a few.
            const std::uint32_t n = (rng() % 4 == 0 ? rng() % 4 : rng() % run.sources);
            const auto from = address(n);
            if (run.favour_in && rng() % run.favour_in == 0) {
                table.favour(from, now);
                model.favour(sec::TokenTable::source_of(from), now);
            }
            if (run.take_in && !issued.empty() && rng() % run.take_in == 0) {
                const sec::Id16 t = issued[rng() % issued.size()];
                ASSERT_EQ(table.take(t, now), model.pending(t, now)) << "step " << i;
                model.take(t);
            }
            const sec::Id16 t = table.issue(from, now);
            model.issue(sec::TokenTable::source_of(from), t, now);
            issued.push_back(t);
            ASSERT_EQ(table.size(), model.size()) << "step " << i;
            ASSERT_EQ(table.held_by(from), model.held_by(sec::TokenTable::source_of(from))) << "step " << i;
            if (i % 5000 == 4999 || i == run.steps - 1) {
                for (std::uint32_t s = 0; s < run.sources; ++s)
                    ASSERT_EQ(table.held_by(address(s)), model.held_by(sec::TokenTable::source_of(address(s))))
                        << "step " << i << ", source " << s;
                for (const auto& tok : issued)
                    ASSERT_EQ(table.pending(tok, now), model.pending(tok, now)) << "step " << i;
            }
        }
        EXPECT_LE(table.size(), sec::max_pending_tokens);
    }
}
