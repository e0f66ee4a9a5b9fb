#include "base/owner.hpp"

#include "platform/process.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace owner = torvi::owner;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

TEST(OwnerFile, EveryFieldFromItsKey) {
    const owner::Owner o = owner::parse(
        "# who made it\n"
        "author = Ana\n"
        "role=Idealizadora\n"
        "inspirations =  A · B · C  \r\n"
        "credits = Obrigada a todos.\n"
        "payment_service = pagamentos.example\n"
        "\n"
        "site = https://site.example/\n"
        "privacy = https://site.example/p.html?x=1&y=2\n"
        "terms = https://site.example/t.html\n"
        "donation = https://site.example/d.html\n"
        "support_mail = mailto:a@site.example\n"
        "repository = https://site.example/src\n");
    const owner::Owner want{"Ana",
                            "Idealizadora",
                            "A · B · C",
                            "Obrigada a todos.",
                            "pagamentos.example",
                            "https://site.example/",
                            "https://site.example/p.html?x=1&y=2",
                            "https://site.example/t.html",
                            "https://site.example/d.html",
                            "mailto:a@site.example",
                            "https://site.example/src"};
    EXPECT_EQ(o, want);
}

// What the window would open must be of the kind the link rule lets through;
// anything else is left out, so its row hides instead of doing nothing.
TEST(OwnerFile, AddressesOfTheWrongKindAreLeftOut) {
    struct Case {
        const char* line;
        std::string owner::Owner::*field;
        const char* want;
    };
    const Case cases[] = {
        {"site = http://site.example/", &owner::Owner::site, ""},
        {"site = https://site.example", &owner::Owner::site, "https://site.example/"},
        {"site = https://", &owner::Owner::site, ""},
        {"privacy = javascript:alert(1)", &owner::Owner::privacy, ""},
        {"terms = file:///etc/passwd", &owner::Owner::terms, ""},
        {"donation = HTTPS://site.example/", &owner::Owner::donation, ""},
        {"support_mail = mailto:", &owner::Owner::support_mail, ""},
        {"support_mail = a@site.example", &owner::Owner::support_mail, ""},
        {"repository = https://site.example/src/", &owner::Owner::repository, "https://site.example/src"},
        {"repository = https:///", &owner::Owner::repository, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(owner::parse(c.line).*c.field, c.want) << c.line;
}

TEST(OwnerFile, CommentsUnknownKeysAndRepeats) {
    const owner::Owner o = owner::parse(
        "author = First\n"
        "  # author = Commented\n"
        "no equals sign here\n"
        "colour = blue\n"
        "author = Last\n"
        "role =\n"
        "= orphan value\n");
    EXPECT_EQ(o.author, "Last");
    EXPECT_EQ(o.role, "");
    EXPECT_EQ(owner::parse(""), owner::Owner{});
    // Bytes that are not UTF-8 never reach the window as they are.
    EXPECT_EQ(owner::parse("author = A\xff" "B").author.find('\xff'), std::string::npos);
}

// Beside the program first (a build tree), then an installed copy's data folder.
TEST(OwnerFile, FoundBesideTheProgramElseInTheDataFolder) {
    torvi::test::TempHome home;
    const fs::path bin = home.root() / "prefix" / "bin";
    const auto candidates = owner::file_candidates(bin);
    const std::vector<fs::path> want = {bin / "owner.txt", home.root() / "prefix/share/torvi-server/owner.txt"};
    ASSERT_EQ(candidates, want);

    EXPECT_EQ(owner::load(candidates), owner::Owner{}) << "no file: nothing is made up";
    write(candidates[1], "author = Installed\n");
    EXPECT_EQ(owner::load(candidates).author, "Installed");
    fs::create_directories(candidates[0]);  // a folder of that name is not the file
    EXPECT_EQ(owner::load(candidates).author, "Installed");
    fs::remove(candidates[0]);
    write(candidates[0], "author = Beside\n");
    EXPECT_EQ(owner::load(candidates).author, "Beside");
}

// The tests run with the owner file copied beside them.
TEST(OwnerFile, TheProcessReadsTheFileBesideIt) {
    const auto dir = torvi::platform::exe_dir();
    ASSERT_TRUE(dir);
    const auto candidates = owner::file_candidates(*dir);
    EXPECT_EQ(owner::texts(), owner::load(candidates));
    EXPECT_EQ(owner::texts().author, "Ana Exemplo");
}
