#include "app/widgets/box_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torvi::app::box::Align;
using torvi::app::box::Box;
using torvi::app::box::Constraint;
using torvi::app::box::unbounded;
namespace box = torvi::app::box;

Constraint fixed(double v) { return {v, v, v, 0}; }

// The card width the Files page computes from the window width: in double,
// kept as a float.
double card_width(double window_width) {
    return static_cast<float>((window_width - 212 - 44 - 24) / 3);
}

struct Case {
    std::string name;
    Box box;
    std::vector<Constraint> children;
    std::vector<box::Cell> cells;
};

TEST(BoxLayout, SharesAndPlacesAlongTheBox) {
    const double w880 = card_width(880);
    const double w960 = card_width(960);
    const std::vector<Case> cases = {
        {"three cards at 880", {624, 0, 0, 12, Align::Stretch},
         {fixed(w880), fixed(w880), fixed(w880)}, {{0, 200}, {212, 200}, {424, 200}}},
        {"three cards at 960, lengths unrounded", {704, 0, 0, 12, Align::Stretch},
         {fixed(w960), fixed(w960), fixed(w960)},
         {{0, w960}, {w960 + 12, w960}, {2 * w960 + 24, w960}}},
        // Home cards row: 62 above the minimums at 880, shared 21 to 10.
        {"21:10 split at 880", {624, 0, 0, 12, Align::Stretch},
         {{340, 0, unbounded, 21}, {210, 0, unbounded, 10}}, {{0, 382}, {394, 230}}},
        {"21:10 split at 960", {704, 0, 0, 12, Align::Stretch},
         {{340, 0, unbounded, 21}, {210, 0, unbounded, 10}},
         {{0, 340 + 142.0 * 21 / 31}, {352 + 142.0 * 21 / 31, 210 + 142.0 * 10 / 31}}},
        // The surplus is measured from the preferred sizes, not the minimums.
        {"11:10 split from the preferred sizes", {700, 0, 0, 12, Align::Stretch},
         {{318, 348, unbounded, 11}, {200, 298, unbounded, 10}},
         {{0, 348 + 42.0 * 11 / 21}, {360 + 42.0 * 11 / 21, 298 + 42.0 * 10 / 21}}},
        {"equal stretch shares", {168, 0, 0, 8, Align::Stretch},
         {{60, 60, unbounded, 1}, {70, 70, unbounded, 1}}, {{0, 75}, {83, 85}}},
        {"no stretch anywhere: equal shares", {60, 0, 0, 0, Align::Stretch},
         {{0, 10, unbounded, 0}, {0, 10, unbounded, 0}, {0, 10, unbounded, 0}},
         {{0, 20}, {20, 20}, {40, 20}}},
        {"only the stretching child grows", {168, 16, 16, 10, Align::Stretch},
         {{15, 15, unbounded, 0}, fixed(38), {30, 30, unbounded, 1}}, {{16, 15}, {41, 38}, {89, 63}}},
        {"a child at its maximum passes the rest on", {100, 0, 0, 0, Align::Stretch},
         {{0, 0, 10, 1}, {0, 0, unbounded, 1}}, {{0, 10}, {10, 90}}},
        {"stretch children full: the others grow equally", {100, 0, 0, 0, Align::Stretch},
         {{0, 0, 10, 1}, {0, 0, unbounded, 0}, {0, 0, unbounded, 0}}, {{0, 10}, {10, 45}, {55, 45}}},
        {"space no child can take stays at the end", {84, 16, 16, 10, Align::Stretch}, {fixed(38)},
         {{16, 38}}},
        // Transfer row: the progress row cannot shrink, the texts give way.
        {"shortfall taken from who can shrink", {592, 0, 0, 12, Align::Stretch},
         {fixed(38), {10, 400, unbounded, 1}, {150, 150, unbounded, 1}},
         {{0, 38}, {50, 380}, {442, 150}}},
        {"shortfall by stretch", {90, 0, 0, 0, Align::Stretch},
         {{0, 60, unbounded, 2}, {0, 60, unbounded, 1}}, {{0, 40}, {40, 50}}},
        {"shortfall stops at the minimums", {100, 0, 0, 0, Align::Stretch},
         {{50, 80, unbounded, 1}, {40, 80, unbounded, 1}}, {{0, 50}, {50, 50}}},
        // Transfer card with its bar: 54 in 52, the bar ends 2 px into the padding.
        {"overflow past the padding", {84, 16, 16, 10, Align::Stretch}, {fixed(38), fixed(6)},
         {{16, 38}, {64, 6}}},
        {"two buttons that do not fit keep their widths", {168, 0, 0, 8, Align::Stretch},
         {{90, 90, unbounded, 1}, {110, 110, unbounded, 1}}, {{0, 90}, {98, 110}}},
        // Button content: icon 16, 8, label; the group centred between the paddings.
        {"centred group", {168, 14, 14, 8, Align::Center}, {fixed(16), fixed(50)}, {{47, 16}, {71, 50}}},
        {"centred group without room starts at the padding", {168, 14, 14, 8, Align::Center},
         {fixed(16), fixed(150)}, {{14, 16}, {38, 150}}},
        {"centre keeps preferred sizes", {100, 0, 0, 0, Align::Center}, {{0, 20, unbounded, 1}},
         {{40, 20}}},
        {"no children", {100, 5, 5, 10, Align::Stretch}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cells = box::solve(c.box, c.children);
        ASSERT_EQ(cells.size(), c.cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_NEAR(cells[i].pos, c.cells[i].pos, 1e-9) << "cell " << i;
            EXPECT_NEAR(cells[i].size, c.cells[i].size, 1e-9) << "cell " << i;
        }
    }
}

TEST(BoxLayout, StartingSizeKeepsThePreferredBetweenTheLimits) {
    EXPECT_EQ(box::starting_size({340, 0, unbounded, 21}), 340);
    EXPECT_EQ(box::starting_size({0, 50, 30, 0}), 30);
    EXPECT_EQ(box::starting_size({40, 50, 30, 0}), 40);  // a maximum under the minimum
}

TEST(BoxLayout, AcrossFillsUnlessTheChildIsBounded) {
    EXPECT_EQ(box::across(84, 16, 16, {0, 0, unbounded, 0}).size, 52);
    EXPECT_EQ(box::across(84, 16, 16, {0, 0, unbounded, 0}).pos, 16);
    EXPECT_EQ(box::across(84, 16, 16, fixed(38)).size, 38);
    EXPECT_EQ(box::across(20, 0, 0, {30, 30, unbounded, 0}).size, 30);
}

TEST(BoxLayout, OwnConstraints) {
    // Send card: title, 38 button, stretching hint; 52 of paddings and spacings.
    const std::vector<Constraint> send = {{15, 15, unbounded, 0}, fixed(38), {30, 30, unbounded, 1}};
    const auto along = box::along_constraint({168, 16, 16, 10, Align::Stretch}, send);
    EXPECT_EQ(along.min, 135);
    EXPECT_EQ(along.pref, 135);
    EXPECT_EQ(along.max, unbounded);
    EXPECT_EQ(along.stretch, 1);

    const std::vector<Constraint> buttons = {{90, 90, 120, 1}, {110, 110, 130, 1}};
    const auto stretch_box = box::along_constraint({0, 14, 14, 8, Align::Stretch}, buttons);
    EXPECT_EQ(stretch_box.min, 236);
    EXPECT_EQ(stretch_box.max, 286);
    EXPECT_EQ(box::along_constraint({0, 14, 14, 8, Align::Center}, buttons).max, unbounded);

    // Transfer row across: the tile's 38 is the largest minimum and the smallest maximum.
    const std::vector<Constraint> row = {fixed(38), {30, 30, unbounded, 1}, {38, 38, unbounded, 1}};
    const auto across = box::across_constraint(0, 0, row);
    EXPECT_EQ(across.min, 38);
    EXPECT_EQ(across.pref, 38);
    EXPECT_EQ(across.max, 38);
    EXPECT_EQ(across.stretch, 0);

    const auto padded = box::across_constraint(16, 16, {{{10, 20, 15, 2}, {12, 14, unbounded, 1}}});
    EXPECT_EQ(padded.min, 44);
    EXPECT_EQ(padded.max, 47);
    EXPECT_EQ(padded.pref, 47);
    EXPECT_EQ(padded.stretch, 1);

    const auto none = box::across_constraint(3, 4, {});
    EXPECT_EQ(none.min, 7);
    EXPECT_EQ(none.pref, 7);
}

}  // namespace
