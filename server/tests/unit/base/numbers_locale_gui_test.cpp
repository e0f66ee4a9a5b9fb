// Numbers under a Portuguese process locale with Qt running: logs and the wire
// keep the point, the Portuguese diagnostics report its comma in any window
// language; the window writes its language's separator.
#include "audio/audiodrv.hpp"
#include "base/i18n.hpp"
#include "update/diagpc.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace i18n = torvi::i18n;

namespace {

class PortugueseLocale : public ::testing::Test {
protected:
    void SetUp() override {
        const char* was = std::setlocale(LC_ALL, nullptr);
        old_ = was ? was : "C";
        // What Qt does at start-up in a Brazilian session.
        if (!std::setlocale(LC_ALL, "pt_BR.UTF-8"))
            GTEST_SKIP() << "the pt_BR.UTF-8 locale is not generated (scripts/deps.sh makes it)";
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 12.0);
        ASSERT_STREQ(buf, "12,0") << "the locale's own separator is a comma";
    }
    void TearDown() override {
        std::setlocale(LC_ALL, old_.c_str());
        i18n::init_language("pt");
    }
    std::string old_;
};

TEST_F(PortugueseLocale, FilesKeepThePointAndTheWindowFollowsItsLanguage) {
    torvi::diagpc::SessionFacts s;
    s.rtt_ms = 12.04f;
    for (const char* lang : {"pt", "en"}) {
        i18n::init_language(lang);
        const auto report = torvi::diagpc::pc_diagnostics_text(true, s, std::nullopt, std::nullopt, {});
        EXPECT_NE(report.find("RTT 12,0 ms"), std::string::npos) << lang << "\n" << report;
    }
    EXPECT_EQ(i18n::plain_decimal(2.5, 2), "2.50");

    const torvi::audiodrv::AudioDriverRecord sink{"", "", 2.5f, 2.5f, torvi::audiodrv::OutputClass::SoundServer};
    struct Case {
        const char* lang;
        const char* number;
        const char* latency;
    };
    const Case cases[] = {
        {"pt", "2,50", "Saída de som do PC: blocos de 2,5 ms (troca de driver indisponível neste sistema)"},
        {"en", "2.50", nullptr},
        {"fr", "2,50", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        i18n::init_language(c.lang);
        EXPECT_EQ(i18n::format_decimal(2.5, 2), c.number);
        const auto card = torvi::audiodrv::describe_output_latency(sink);
        if (c.latency) {
            EXPECT_EQ(card, c.latency);
        }
        EXPECT_NE(card.find(std::string(c.number).substr(0, 3)), std::string::npos) << card;
    }
}

}  // namespace
