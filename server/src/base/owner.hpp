// The owner's texts and addresses: who made the program, and where its site,
// documents, donations and sources are. They come from one file installed
// with the program; a field it leaves out stays empty, and the window hides
// what would show it instead of pointing nowhere.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::owner {

struct Owner {
    std::string author;           // the About page's "created by" name
    std::string role;             // the line under the name
    std::string inspirations;     // the apps that inspired the program, shown as written
    std::string credits;          // one line, the same in every language
    std::string payment_service;  // who hosts the donation page
    std::string site;             // the web site's root, https, ending in '/'
    std::string privacy;          // the privacy policy, https
    std::string terms;            // the licence of use on the web, https
    std::string donation;         // the donation page, https
    std::string support_mail;     // mailto:
    std::string repository;       // the sources and their releases, https, no trailing '/'

    bool operator==(const Owner&) const = default;
};

// The file's name, beside the program and under <prefix>/share/torvi-server.
inline constexpr std::string_view file_name = "owner.txt";

// "key = value" lines; blank lines and lines starting with '#' are skipped.
// Unknown keys are ignored and the last of a repeated key holds. An address
// of the wrong kind (not https, not mailto:) is left out.
Owner parse(std::string_view text);

// Where the file is looked for, in order: beside the program (a build tree),
// then the data folder of an installed copy, found from the program's folder.
std::vector<std::filesystem::path> file_candidates(const std::filesystem::path& program_folder);

// The first candidate that can be read; an empty owner when none can.
Owner load(std::span<const std::filesystem::path> candidates);

// This process's owner, read once on first use; callable from any thread.
const Owner& texts();

}  // namespace torvi::owner
