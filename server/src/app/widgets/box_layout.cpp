#include "box_layout.hpp"

#include <algorithm>
#include <cstddef>

namespace torvi::app::box {

namespace {

double effective_max(const Constraint& c) { return std::max(c.max, c.min); }

enum class Direction { Grow, Shrink };

// Hands out `amount` to the children that still have room, by stretch
// (equally when none of them stretches), and again with what a child at its
// limit could not take, until it is used up or nobody has room left.
void share(std::vector<double>& sizes, std::span<const Constraint> children, double amount,
           Direction dir) {
    const std::size_t n = sizes.size();
    for (std::size_t round = 0; round <= n && amount > 1e-9; ++round) {
        std::vector<double> room(n, 0);
        bool any_room = false;
        bool any_stretch = false;
        for (std::size_t i = 0; i < n; ++i) {
            room[i] = dir == Direction::Grow ? effective_max(children[i]) - sizes[i]
                                             : sizes[i] - children[i].min;
            if (room[i] > 1e-9) {
                any_room = true;
                any_stretch = any_stretch || children[i].stretch > 0;
            }
        }
        if (!any_room) break;
        std::vector<double> weight(n, 0);
        double total = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (room[i] <= 1e-9) continue;
            weight[i] = any_stretch ? std::max(children[i].stretch, 0.0) : 1.0;
            total += weight[i];
        }
        double given = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (weight[i] <= 0) continue;
            const double part = std::min(amount * weight[i] / total, room[i]);
            sizes[i] += dir == Direction::Grow ? part : -part;
            given += part;
        }
        amount -= given;
    }
}

}  // namespace

double starting_size(const Constraint& c) { return std::clamp(c.pref, c.min, effective_max(c)); }

std::vector<Cell> solve(const Box& box, std::span<const Constraint> children) {
    const std::size_t n = children.size();
    std::vector<Cell> cells(n);
    if (n == 0) return cells;

    std::vector<double> sizes(n);
    double used = box.pad_start + box.pad_end + box.spacing * static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        sizes[i] = starting_size(children[i]);
        used += sizes[i];
    }
    const double free = box.length - used;

    double pos = box.pad_start;
    if (box.align == Align::Center && free > 0) {
        pos += free / 2;
    } else if (free > 0) {
        share(sizes, children, free, Direction::Grow);
    } else if (free < 0) {
        share(sizes, children, -free, Direction::Shrink);
    }
    for (std::size_t i = 0; i < n; ++i) {
        cells[i] = {pos, sizes[i]};
        pos += sizes[i] + box.spacing;
    }
    return cells;
}

Cell across(double length, double pad_start, double pad_end, const Constraint& child) {
    const double inner = length - pad_start - pad_end;
    return {pad_start, std::clamp(inner, child.min, effective_max(child))};
}

Constraint along_constraint(const Box& box, std::span<const Constraint> children) {
    const double gaps = children.empty() ? 0 : box.spacing * static_cast<double>(children.size() - 1);
    const double extra = box.pad_start + box.pad_end + gaps;
    Constraint c{extra, extra, extra, 0};
    for (const auto& child : children) {
        c.min += child.min;
        c.pref += starting_size(child);
        c.max += effective_max(child);
        c.stretch += child.stretch;
    }
    c.max = box.align == Align::Center ? unbounded : std::max(c.max, c.min);
    return c;
}

Constraint across_constraint(double pad_start, double pad_end, std::span<const Constraint> children) {
    Constraint c{0, 0, unbounded, 0};
    if (!children.empty()) {
        c.stretch = children.front().stretch;
        for (const auto& child : children) {
            c.min = std::max(c.min, child.min);
            c.max = std::min(c.max, child.max);
            c.pref = std::max(c.pref, child.pref);
            c.stretch = std::min(c.stretch, child.stretch);
        }
    }
    c.max = std::max(c.max, c.min);
    c.pref = std::clamp(c.pref, c.min, c.max);
    const double pads = pad_start + pad_end;
    return {c.min + pads, c.pref + pads, c.max + pads, c.stretch};
}

}  // namespace torvi::app::box
