// The window's box rule. Qt's layouts share space by their own policy; the
// pages need this one exactly (stretch shares of the surplus measured from
// the preferred sizes, shortfalls past the padding, unrounded lengths), so
// they place their cells with it.
#pragma once

#include <limits>
#include <span>
#include <vector>

namespace torvi::app::box {

inline constexpr double unbounded = std::numeric_limits<double>::infinity();

// What a child asks for in one direction.
struct Constraint {
    double min = 0;
    double pref = 0;
    double max = unbounded;
    double stretch = 0;
};

enum class Align { Stretch, Center };

struct Box {
    double length = 0;  // along the box
    double pad_start = 0;
    double pad_end = 0;
    double spacing = 0;
    Align align = Align::Stretch;
};

struct Cell {
    double pos = 0;
    double size = 0;
};

// Preferred size kept between minimum and maximum (a maximum below the
// minimum counts as the minimum).
double starting_size(const Constraint& c);

// Position and length of every child along the box, in order.
std::vector<Cell> solve(const Box& box, std::span<const Constraint> children);

// Position and length of one child across a box of that length.
Cell across(double length, double pad_start, double pad_end, const Constraint& child);

// What the box reports to its parent along its direction and across it.
Constraint along_constraint(const Box& box, std::span<const Constraint> children);
Constraint across_constraint(double pad_start, double pad_end, std::span<const Constraint> children);

}  // namespace torvi::app::box
