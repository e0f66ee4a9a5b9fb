// The "[STAT]" line of the PC-sound session.
#include "core/corestate.hpp"

#include <gtest/gtest.h>

namespace m = torvi::main;

TEST(PcSoundStats, LineWithDecimalCommas) {
    torvi::protocol::PcSoundCounters c;
    c.frames_sent = 1500;
    c.frames_failed = 3;
    m::PcSoundStatPeriod p;
    p.ticks = 10;
    p.callbacks = 2000;
    p.interval_max_ms = 12.5f;
    p.process_max_us = 310;
    p.packets_at_last = 1000;
    p.errors_at_last = 1;
    p.rtt_sum = 9.0f;
    p.rtt_samples = 2;
    p.rtt_max = 6.25f;
    EXPECT_EQ(m::format_pc_sound_stats(p, c, true),
              "[STAT] 10 s · RTT 4,5 ms (máx 6,2) · captura 2000 blocos, intervalo máx 12,5 ms · processamento máx "
              "310 µs · 500 pacotes enviados · 2 erros de envio");
    EXPECT_EQ(m::format_pc_sound_stats(p, c, false), "[STAT] 10 s · som do PC desligado · RTT 4,5 ms (máx 6,2)");
}

// A new counter block after off and on: the period's older totals give no
// negative figures.
TEST(PcSoundStats, FreshCountersAndNoRoundTrip) {
    torvi::protocol::PcSoundCounters c;
    c.frames_sent = 4;
    m::PcSoundStatPeriod p;
    p.ticks = 3;
    p.packets_at_last = 900;
    p.errors_at_last = 7;
    EXPECT_EQ(m::format_pc_sound_stats(p, c, true),
              "[STAT] 3 s · RTT — · captura 0 blocos, intervalo máx 0,0 ms · processamento máx 0 µs · 0 pacotes "
              "enviados · 0 erros de envio");
}
