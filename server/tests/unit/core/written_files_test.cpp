// Every file the program writes, met by something that is not a plain file
// where it goes: the write fails or goes around it, never hangs, never
// follows a link and never writes into a FIFO.
#include "base/filewriter.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "link/security_store.hpp"
#include "link/transfer.hpp"
#include "platform/files.hpp"
#include "support/temp_home.hpp"
#include "video/mp4.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <variant>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace torvi;

namespace written_files_test {

enum class Fault { None, Fifo, FifoWithReader, Link, Folder };

const char* fault_name(Fault f) {
    switch (f) {
        case Fault::None: return "nothing";
        case Fault::Fifo: return "a FIFO";
        case Fault::FifoWithReader: return "a FIFO with a reader";
        case Fault::Link: return "a link";
        case Fault::Folder: return "a folder";
    }
    return "?";
}

struct WrittenFile {
    const char* name;
    std::function<fs::path(const test::TempHome&)> where;  // what the fault takes the place of
    // Writes as the program does; whether the file it is for was written.
    std::function<bool(const test::TempHome&)> write;
    // Whether the write goes around a FIFO or a link (kept aside or replaced,
    // and the file written) and around a folder; otherwise it fails.
    bool around_fifo_or_link;
    bool around_folder;
};

fs::path settings_file(const test::TempHome& h) { return h.config() / "Torvi" / "settings.txt"; }
fs::path store_dir(const test::TempHome& h) { return h.state() / "Torvi"; }
fs::path partial_dir(const test::TempHome& h) { return h.root() / "temp"; }

bool settings_saved(const test::TempHome& h) {
    settings::set_deck(false);
    if (!filewriter::flush(std::chrono::seconds(20))) return false;
    return platform::file_kind(settings_file(h)) == platform::FileKind::Regular &&
           !settings::parse(test::read_file(settings_file(h))).deck;
}

// A recording's file Gravação.mp4, with its journal in `journals` (empty: none).
std::expected<mp4::Mp4Writer, std::string> recording(const test::TempHome& h, const fs::path& journals) {
    const protocol::Bytes sps = {0x67, 0x42, 0xC0, 0x1F, 0xAA}, pps = {0x68, 0xCE, 0x3C, 0x80};
    return mp4::create_writer(h.root() / "Gravação.mp4", sps, pps, 640, 480, 0, journals);
}

transfer::Offer partial_offer() {
    transfer::Offer o;
    o.id = 7;
    o.size = 10;
    o.name = "nota.txt";
    return o;
}

const std::vector<WrittenFile>& written_files() {
    static const std::vector<WrittenFile> files = {
        {"settings.txt", settings_file, settings_saved, true, true},
        {"settings.tmp", [](const test::TempHome& h) { return h.config() / "Torvi" / "settings.tmp"; },
         settings_saved, true, true},
        {"pairing.bin.tmp", [](const test::TempHome& h) { return store_dir(h) / "pairing.bin.tmp"; },
         [](const test::TempHome& h) {
             const auto store = security::load_store(store_dir(h));
             return platform::file_kind(store.file) == platform::FileKind::Regular;
         },
         true, true},
        {"the log", [](const test::TempHome& h) { return h.state() / "Torvi" / "torvi-server.log"; },
         [](const test::TempHome&) {
             log::open();
             log::append("[T] a line");
             return filewriter::flush(std::chrono::seconds(20)) && !log::open_failure_text();
         },
         false, false},
        {"a recording", [](const test::TempHome& h) { return h.root() / "Gravação.mp4"; },
         [](const test::TempHome& h) { return recording(h, {}).has_value(); }, false, false},
        {"a recording's journal",
         [](const test::TempHome& h) { return h.state() / "Torvi" / "recordings" / "Gravação.mp4.journal"; },
         [](const test::TempHome& h) {
             const auto w = recording(h, h.state() / "Torvi" / "recordings");
             return w && platform::file_kind(w->journal_path) == platform::FileKind::Regular;
         },
         true, true},
        {"a partial", [](const test::TempHome& h) { return partial_dir(h) / transfer::partial_name(partial_offer()); },
         [](const test::TempHome& h) {
             transfer::ReceiveContext ctx;
             ctx.folders = {h.root() / "in", h.root() / "backup", partial_dir(h)};
             fs::create_directories(ctx.folders.received);
             return std::holds_alternative<transfer::plan::Accept>(transfer::plan_receive(ctx, partial_offer()));
         },
         true, true},
    };
    return files;
}

// Puts the fault at `p`; a link points to `target`, a file outside that must
// stay as it is. A reader of a FIFO is returned, to be closed by the caller.
int make_fault(Fault f, const fs::path& p, const fs::path& target) {
    fs::create_directories(p.parent_path());
    switch (f) {
        case Fault::None: return -1;
        case Fault::Fifo:
        case Fault::FifoWithReader:
            EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
            return f == Fault::FifoWithReader ? ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        case Fault::Link:
            fs::create_symlink(target, p);
            return -1;
        case Fault::Folder:
            fs::create_directories(p);
            test::write_file(p / "inside", "kept");
            return -1;
    }
    return -1;
}

}  // namespace written_files_test

TEST(WrittenFiles, AFifoALinkOrAFolderInTheirPlaceNeverHangsNorRedirectsTheWrite) {
    using namespace written_files_test;
    for (const auto& file : written_files()) {
        for (const Fault fault : {Fault::None, Fault::Fifo, Fault::FifoWithReader, Fault::Link, Fault::Folder}) {
            const std::string what = std::string(file.name) + " with " + fault_name(fault) + " in its place";
            test::TempHome home;
            settings::detail::reset_cache();
            log::detail::reset();
            const fs::path place = file.where(home);
            const fs::path target = home.root() / "elsewhere.txt";
            test::write_file(target, "keep me");
            const int reader = make_fault(fault, place, target);

            // On a thread of its own, so that a write stuck on the FIFO fails
            // this case instead of holding the suite; a reader then lets it go.
            auto done = std::async(std::launch::async, [&] { return file.write(home); });
            const bool hung = done.wait_for(std::chrono::seconds(20)) != std::future_status::ready;
            EXPECT_FALSE(hung) << what << ": the write hung";
            EXPECT_TRUE(filewriter::flush(std::chrono::seconds(20))) << what << ": the writer thread hung";
            // A write stuck on the FIFO, here or on the writer thread, is let go.
            const bool fifo = fault == Fault::Fifo || fault == Fault::FifoWithReader;
            const int releaser = fifo ? ::open(place.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            const bool written = done.get();
            (void)filewriter::flush(std::chrono::seconds(20));
            if (releaser >= 0) ::close(releaser);

            const bool expected = fault == Fault::None     ? true
                                  : fault == Fault::Folder ? file.around_folder
                                                           : file.around_fifo_or_link;
            EXPECT_EQ(written, expected) << what;
            EXPECT_EQ(test::read_file(target), "keep me") << what << ": the link was followed";
            if (reader >= 0) {
                char byte = 0;
                EXPECT_LE(::read(reader, &byte, 1), 0) << what << ": bytes went into the FIFO";
                ::close(reader);
            }
            if (fault == Fault::Folder) {  // left in place, or kept aside with what it holds
                const fs::path aside = place.string() + ".bad";
                EXPECT_EQ(test::read_file((fs::exists(place / "inside") ? place : aside) / "inside"), "kept") << what;
            }
            settings::detail::reset_cache();
            log::detail::reset();
        }
    }
}
