#include "app/widgets/line_graph.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using torvi::app::LineGraph;

// The round-trip graph's data as the refresh writes it, the compact form, and
// what a broken string yields: the points read before the fault, never more.
TEST(LineGraph, ReadsTheLineUpToTheFirstFault) {
    const struct {
        const char* path;
        std::vector<QPointF> want;
    } cases[] = {
        {"M 0.0 38.0 L 60.0 4.0 L 120.0 20.0 ", {{0, 38}, {60, 4}, {120, 20}}},
        {"M0 38 L60 4 L120,20", {{0, 38}, {60, 4}, {120, 20}}},
        {"M 1 2 3 4", {{1, 2}, {3, 4}}},
        {"M 1 2 L 3", {{1, 2}}},
        {"M 1 2 L x 4", {{1, 2}}},
        {"M 1 2 C 3 4 5 6 7 8", {{1, 2}}},
        {"M 1 2 M 3 4", {{1, 2}}},
        {"L 1 2", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const auto got = LineGraph::points(QString::fromUtf8(c.path));
        EXPECT_EQ(std::vector<QPointF>(got.begin(), got.end()), c.want) << c.path;
    }
}

}  // namespace
