// docs/PROTOCOL.md is what the phone's side is written from: its tables of
// packet types and sealed kinds say what the PC's own tables hold.
#include "link/protocol.hpp"
#include "link/protocol_sealed.hpp"

#include "build_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace proto = torvi::protocol;

namespace {

// One table row as the page writes it.
struct DocRow {
    std::string value, name, direction, min;
};

std::string trimmed(const std::string& s) {
    const auto from = s.find_first_not_of(' ');
    if (from == std::string::npos) return {};
    return s.substr(from, s.find_last_not_of(' ') - from + 1);
}

// The rows of the first table under the heading that starts with `heading`.
std::vector<DocRow> doc_table(const std::string& heading) {
    std::ifstream in(std::filesystem::path(torvi::build_paths::source_dir) / "docs" / "PROTOCOL.md");
    std::vector<DocRow> rows;
    std::string line;
    bool under = false, in_table = false;
    while (std::getline(in, line)) {
        if (line.starts_with("#")) {
            if (in_table) break;
            under = line.starts_with(heading);
            continue;
        }
        if (!under) continue;
        if (!line.starts_with("|")) {
            if (in_table) break;
            continue;
        }
        in_table = true;
        std::vector<std::string> cells;
        std::stringstream ss(line.substr(1));
        for (std::string cell; std::getline(ss, cell, '|');) cells.push_back(trimmed(cell));
        if (cells.size() < 4 || cells[0].empty() || !std::isdigit(static_cast<unsigned char>(cells[0][0]))) continue;
        rows.push_back({cells[0], cells[1], cells[2], cells[3]});
    }
    return rows;
}

// The page's words for a direction; `phone` is how the table names the phone.
std::string direction_words(proto::Direction d, const std::string& phone) {
    switch (d) {
        case proto::Direction::PhoneToPc: return phone + "→PC";
        case proto::Direction::PcToPhone: return "PC→" + phone;
        case proto::Direction::Both: return "both";
    }
    return {};
}

// The page's min: blank for what the PC only sends, else the number, which a
// note in brackets may follow.
std::string code_min(proto::Direction d, std::size_t length) {
    return d == proto::Direction::PcToPhone ? "" : std::to_string(length);
}

void expect_table(const std::string& heading, const std::vector<DocRow>& code) {
    const auto doc = doc_table(heading);
    ASSERT_EQ(doc.size(), code.size()) << heading;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        SCOPED_TRACE(code[i].name);
        EXPECT_EQ(doc[i].value, code[i].value);
        EXPECT_EQ(doc[i].name, code[i].name);
        EXPECT_EQ(doc[i].direction, code[i].direction);
        EXPECT_EQ(doc[i].min.substr(0, doc[i].min.find(' ')), code[i].min);
    }
}

}  // namespace

TEST(ProtocolDoc, PacketTableIsTheCodes) {
    std::vector<DocRow> code;
    for (const auto& t : proto::packet_table()) {
        char value[8];
        std::snprintf(value, sizeof value, "0x%02X", static_cast<unsigned>(t.type));
        code.push_back({value, std::string(t.name), direction_words(t.direction, "ph"), code_min(t.direction, t.min_length)});
    }
    expect_table("### 1.2 ", code);
}

TEST(ProtocolDoc, SealedKindTableIsTheCodes) {
    std::vector<DocRow> code;
    for (const auto& k : proto::sealed_kinds())
        code.push_back({std::to_string(k.kind), std::string(k.name), direction_words(k.direction, "phone"),
                        code_min(k.direction, k.min_length)});
    expect_table("### 4.1 ", code);
}
