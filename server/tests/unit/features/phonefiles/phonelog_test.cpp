// The phone's log records: the span read from the JSON, the companion with
// the PC's log lines and the records folder kept to its newest files.
#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "features/phonefiles/phonelog.hpp"
#include "platform/clock.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace fs = std::filesystem;
namespace pl = torvi::phonelog;
using torvi::test::read_file;
using torvi::test::write_file;

namespace {

// 2024-01-31 08:05:09Z
constexpr std::int64_t start_epoch_ms = 1'706'688'309'000;

TEST(PhoneLog, OffsetsAreQuarterHoursOfTheZone) {
    struct Case {
        const char* tz;
        const char* text;
    };
    const Case cases[] = {{"UTC0", "UTC"}, {"<-03>3", "UTC\u22123"}, {"<+0530>-5:30", "UTC+5:30"},
                          {"<+0545>-5:45", "UTC+5:45"}, {"<-0930>9:30", "UTC\u22129:30"}};
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        tzset();
        const auto offset = pl::quarter_hours(torvi::platform::utc_offset_seconds(std::time(nullptr)));
        EXPECT_EQ(pl::offset_text(offset), c.text) << c.tz;
    }
    if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
    // Rounded to the nearest quarter hour, halves away from zero.
    EXPECT_EQ(pl::quarter_hours(449), 0);
    EXPECT_EQ(pl::quarter_hours(450), 900);
    EXPECT_EQ(pl::quarter_hours(-450), -900);
    EXPECT_EQ(pl::quarter_hours(19'807), 19'800);
}

TEST(PhoneLog, OnlyFiniteValuesInRangeGiveASpan) {
    struct Case {
        const char* json;
        bool known;
        std::int64_t end_ms;
    };
    const Case cases[] = {
        {R"({"started_at_epoch_ms": 1706688309000, "duration_s": 30.5})", true, start_epoch_ms + 30'500},
        {R"({"started_at_epoch_ms":1706688309000})", true, start_epoch_ms + 60'000},
        {R"({"started_at_epoch_ms": 1706688309000, "duration_s": 3600})", true, start_epoch_ms + 3'600'000},
        {R"({"started_at_epoch_ms": 1706688309000, "duration_s": 3600.5})", false, 0},
        {R"({"started_at_epoch_ms": 1706688309000, "duration_s": -1})", false, 0},
        {R"({"started_at_epoch_ms": NaN, "duration_s": 10})", false, 0},
        {R"({"started_at_epoch_ms": 1706688309000, "duration_s": NaN})", false, 0},
        {R"({"started_at_epoch_ms": 1e300})", false, 0},
        {R"({"started_at_epoch_ms": 1706688309000, "duration_s": 1e300})", false, 0},
        {R"({"started_at_epoch_ms": -5})", false, 0},
        {R"({"started_at_epoch_ms": 253402300800000})", false, 0},
        {R"({"duration_s": 10})", false, 0},
        {R"({"started_at_epoch_ms": "soon"})", false, 0},
    };
    for (const auto& c : cases) {
        const auto span = pl::recording_span(c.json);
        ASSERT_EQ(span.has_value(), c.known) << c.json;
        if (!span) continue;
        EXPECT_EQ(span->start_ms, start_epoch_ms) << c.json;
        EXPECT_EQ(span->end_ms, c.end_ms) << c.json;
    }
}

TEST(PhoneLog, CompanionHoldsTheLogLinesAroundTheRecording) {
    torvi::test::TempHome home;
    const fs::path old_log = home.root() / "torvi-server.log.old";
    const fs::path log = home.root() / "torvi-server.log";
    write_file(old_log,
               "2024-01-31 08:04:08Z [STAT] too early\n"
               "2024-01-31 08:04:09Z [STAT] first kept\r\n"
               "2024-01-31 08:05:30Z [LINK] old generation\n");
    write_file(log,
               "2024-01-31 08:06:00Z [AUDIO] current generation\n"
               "2024-01-31 08:07:09Z [STAT] last kept\n"
               "2024-01-31 08:07:10Z [STAT] too late\n");
    pl::Facts facts{true, false, "Alto-falantes", -3 * 3600};
    const auto text = pl::companion_text("rec.json", R"({"started_at_epoch_ms": 1706688309000, "duration_s": 60})",
                                         facts, {old_log, log, home.root() / "missing.log"});
    const std::string head = std::string("Torvi Server ") + TORVI_VERSION +
                             " — log do PC para rec.json\r\n"
                             "PC agora: cabo USB presente · internet pelo celular não · saída de áudio Alto-falantes\r\n";
    EXPECT_EQ(text, head +
                        "Gravação 05:05:09 a 05:06:09 no horário do PC (UTC\u22123) = 2024-01-31 08:05:09Z a "
                        "2024-01-31 08:06:09Z no log abaixo (UTC)\r\n"
                        "Log de 1 min antes a 1 min depois: 4 linha(s) ([STAT] a cada 10 s com o som ligado)\r\n\r\n"
                        "2024-01-31 08:04:09Z [STAT] first kept\r\n"
                        "2024-01-31 08:05:30Z [LINK] old generation\r\n"
                        "2024-01-31 08:06:00Z [AUDIO] current generation\r\n"
                        "2024-01-31 08:07:09Z [STAT] last kept\r\n");

    facts.output_device.reset();
    const auto no_start = pl::companion_text("rec.json", R"({"started_at_epoch_ms": NaN})", facts, {log});
    EXPECT_EQ(no_start, "Torvi Server " + std::string(TORVI_VERSION) +
                            " — log do PC para rec.json\r\n"
                            "PC agora: cabo USB presente · internet pelo celular não · saída de áudio ?\r\n"
                            "Registro sem horário de início: log não anexado\r\n");
}

TEST(PhoneLog, RecordsAreFiledAndTheNewestTwentyKept) {
    torvi::test::TempHome home;
    torvi::i18n::init_language("pt");
    torvi::appstate::detail::reset();
    const fs::path dir = home.root() / "registros";
    fs::create_directories(dir);
    // Twenty older files; a link to a file outside is neither counted nor followed.
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (int i = 0; i < 20; ++i) {
        const fs::path f = dir / ("old" + std::to_string(i) + (i % 2 ? ".json" : "_PC.txt"));
        write_file(f, "x");
        fs::last_write_time(f, long_ago + std::chrono::minutes(i));
    }
    const fs::path outside = home.root() / "outside.txt";
    write_file(outside, "keep me");
    fs::create_symlink(outside, dir / "link.txt");

    const pl::Places places{dir, {}};
    const fs::path in = home.root() / "in" / "rec.json";
    write_file(in, R"({"duration_s": 5})");
    const auto first = pl::file_record(in, {}, places);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, dir / "rec.json");
    EXPECT_FALSE(fs::exists(in));
    EXPECT_TRUE(read_file(dir / "rec_PC.txt").ends_with("Registro sem horário de início: log não anexado\r\n"));

    write_file(in, "{}");
    const auto second = pl::file_record(in, {}, places);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, dir / "rec (2).json");
    EXPECT_TRUE(fs::exists(dir / "rec (2)_PC.txt"));

    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file() && !e.is_symlink();
    EXPECT_EQ(files, 20u);
    EXPECT_FALSE(fs::exists(dir / "old0_PC.txt"));
    EXPECT_FALSE(fs::exists(dir / "old3.json"));
    EXPECT_TRUE(fs::exists(dir / "old4_PC.txt"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(read_file(outside), "keep me");
    EXPECT_EQ(torvi::log::capture_count(), 10u);  // rec, rec (2) and old5..old19 odd
    EXPECT_EQ(torvi::appstate::activity_copy().front().text, "Registro do celular guardado: rec (2).json");

    // Without a records folder the received file is dropped.
    write_file(in, "{}");
    EXPECT_FALSE(pl::file_record(in, {}, pl::Places{}));
    EXPECT_FALSE(fs::exists(in));
    EXPECT_EQ(torvi::appstate::activity_copy().front().text,
              "Registro do celular não guardado: pasta do Torvi indisponível");
}

}  // namespace
