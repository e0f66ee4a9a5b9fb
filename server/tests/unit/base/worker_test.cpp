#include "base/worker.hpp"

#include "base/log.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace worker = torvi::worker;

namespace {

std::vector<std::string> lines_with(const std::string& needle) {
    std::vector<std::string> out;
    for (const auto& l : torvi::log::recent_lines())
        if (l.find(needle) != std::string::npos) out.push_back(l);
    return out;
}

}  // namespace

// A thread's failure is logged with its name and reported to its status; a
// worker that can start afresh does, one that cannot ends quietly.
TEST(WorkerGuard, LogsReportsAndStartsAgain) {
    struct Case {
        const char* name;
        bool restart;
        int calls;  // bodies run in all
    };
    const Case cases[] = {{"torvi-test-again", true, 2}, {"torvi-test-once", false, 1}};
    for (const auto& c : cases) {
        int calls = 0;
        std::vector<std::string> failures;
        worker::guarded(
            c.name,
            [&] {
                if (++calls == 1) throw std::runtime_error("dados inesperados");
            },
            [&](const std::string& what) { failures.push_back(what); }, c.restart);
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(failures, std::vector<std::string>{"dados inesperados"}) << c.name;
        const auto lines = lines_with(std::string("[ERRO] thread ") + c.name + " falhou: dados inesperados");
        EXPECT_EQ(lines.size(), 1u) << c.name;
    }
    // Not an exception of the standard kind, and no status to tell.
    int calls = 0;
    worker::guarded("torvi-test-other", [&] {
        if (++calls == 1) throw 42;
    });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(lines_with("[ERRO] thread torvi-test-other falhou: ?").size(), 1u);
}

// What a card shows of its worker: the failure from the throw until the body
// runs again; a worker that cannot start afresh keeps it.
TEST(WorkerGuard, TheFailureLastsUntilTheBodyRunsAgain) {
    for (const bool restart : {true, false}) {
        worker::Failure failure;
        std::vector<std::string> seen;  // the failure's text as each run begins
        std::string during;
        worker::guarded(
            "torvi-test-shown",
            [&] {
                seen.push_back(failure.text());
                if (seen.size() == 1) throw std::runtime_error("quebrou");
            },
            failure, restart, [&](const std::string&) { during = failure.text(); });
        const std::string failed = torvi::i18n::fill(worker::worker_failed_text, "quebrou");
        EXPECT_EQ(during, failed) << "shown through the back-off";
        if (restart) {
            EXPECT_EQ(seen, (std::vector<std::string>{"", ""}));
            EXPECT_EQ(failure.text(), "");
        } else {
            EXPECT_EQ(seen, std::vector<std::string>{""});
            EXPECT_EQ(failure.text(), failed);
        }
    }
}
