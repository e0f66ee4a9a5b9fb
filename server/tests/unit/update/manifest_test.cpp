#include "update/manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace appupdate = torvi::appupdate;

namespace {

const std::string setup_digest(64, 'a');
const std::string setup_line = "setup Torvi-Setup.exe 1000 " + setup_digest;

struct Case {
    std::string text;
    std::optional<std::string> version;  // none: invalid
    std::optional<std::string> setup;    // the setup name, when one is given
};

}  // namespace

TEST(Manifest, HeaderAndVersion) {
    const Case cases[] = {
        {"torvi 1\nversion 2.25.0\n", "2.25.0", {}},
        {"torvi 1  \r\nversion 2.25.0\r\n", "2.25.0", {}},
        {"\n \t\ntorvi 1\nversion 2.25\n", "2.25", {}},
        {"torvi 1\nversion 2.25.0.1\n", "2.25.0.1", {}},
        {"TORVI 1\nversion 2.25.0\n", {}, {}},
        {"torvi  1\nversion 2.25.0\n", {}, {}},
        {"torvi 2\nversion 2.25.0\n", {}, {}},
        {"\xEF\xBB\xBFtorvi 1\nversion 2.25.0\n", {}, {}},
        {"version 2.25.0\ntorvi 1\n", {}, {}},
        {"", {}, {}},
        {"torvi 1\n", {}, {}},
        // Lines that break the version rule are ignored.
        {"torvi 1\nversion 3\n", {}, {}},
        {"torvi 1\nversion 2.25.0.1.2\n", {}, {}},
        {"torvi 1\nversion 2..5\n", {}, {}},
        {"torvi 1\nversion 2.2a.5\n", {}, {}},
        {"torvi 1\nversion 2.123456.0\n", {}, {}},
        {"torvi 1\nversion 2.12345.0\n", "2.12345.0", {}},
        {"torvi 1\nversion 2.25.0 extra\n", {}, {}},
        {"torvi 1\nversion 2.25.0\nversion 2.26.0\n", "2.26.0", {}},
        {"torvi 1\nversion 2.26.0\nversion bad\n", "2.26.0", {}},
        {"torvi 1\ntorvi 1\nchannel beta\nversion 2.25.0\n", "2.25.0", {}},
        // Unicode white space separates and trims as ASCII space does.
        {"torvi 1\u3000\nversion\u00A02.25.0\u2028\n", "2.25.0", {}},
    };
    for (const auto& c : cases) {
        const auto m = appupdate::parse_manifest(c.text);
        ASSERT_EQ(m.has_value(), c.version.has_value()) << c.text;
        if (m) {
            EXPECT_EQ(m->version, *c.version) << c.text;
        }
    }
}

TEST(Manifest, SetupLine) {
    const std::string head = "torvi 1\nversion 2.25.0\n";
    const std::string name81(81, 'a'), name80(80, 'a');
    const Case cases[] = {
        {head + setup_line, "2.25.0", "Torvi-Setup.exe"},
        {head + "setup " + name80 + " 10 " + setup_digest, "2.25.0", name80},
        // Bad names: the line is ignored, the manifest stays valid.
        {head + "setup .hidden 10 " + setup_digest, "2.25.0", {}},
        {head + "setup " + name81 + " 10 " + setup_digest, "2.25.0", {}},
        {head + "setup a/b 10 " + setup_digest, "2.25.0", {}},
        {head + "setup ação 10 " + setup_digest, "2.25.0", {}},
        {head + "setup a b 10 " + setup_digest, "2.25.0", {}},
        // Sizes.
        {head + "setup s 157286400 " + setup_digest, "2.25.0", "s"},
        {head + "setup s +5 " + setup_digest, "2.25.0", "s"},
        {head + "setup s 0 " + setup_digest, {}, {}},
        {head + "setup s 157286401 " + setup_digest, {}, {}},
        {head + "setup s -1 " + setup_digest, {}, {}},
        {head + "setup s 1x " + setup_digest, {}, {}},
        {head + "setup s 99999999999999999999999 " + setup_digest, {}, {}},
        // Digests.
        {head + "setup s 5 " + std::string(64, 'F'), "2.25.0", "s"},
        {head + "setup s 5 " + std::string(63, 'a'), {}, {}},
        {head + "setup s 5 " + std::string(65, 'a'), {}, {}},
        {head + "setup s 5 " + std::string(63, 'a') + "g", {}, {}},
        // The last valid line wins.
        {head + "setup first 5 " + setup_digest + "\nsetup second 6 " + setup_digest, "2.25.0", "second"},
        {head + "setup first 5 " + setup_digest + "\nsetup .bad 6 " + setup_digest, "2.25.0", "first"},
        // A bad size spoils even a version that comes later.
        {"torvi 1\nsetup s 0 " + setup_digest + "\nversion 2.25.0", {}, {}},
    };
    for (const auto& c : cases) {
        const auto m = appupdate::parse_manifest(c.text);
        ASSERT_EQ(m.has_value(), c.version.has_value()) << c.text;
        if (!m) continue;
        ASSERT_EQ(m->setup.has_value(), c.setup.has_value()) << c.text;
        if (m->setup) {
            EXPECT_EQ(m->setup->name, *c.setup) << c.text;
        }
    }
    const auto m = appupdate::parse_manifest(head + "setup s +5 0123456789abcdefABCDEF" + std::string(42, '0'));
    ASSERT_TRUE(m && m->setup);
    EXPECT_EQ(m->setup->size, 5U);
    EXPECT_EQ(m->setup->sha256[0], 0x01);
    EXPECT_EQ(m->setup->sha256[7], 0xEF);
    EXPECT_EQ(m->setup->sha256[10], 0xEF);
}
