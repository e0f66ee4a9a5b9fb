#include "box_layout_qml.hpp"

#include "box_layout.hpp"

#include <QString>
#include <vector>

namespace torvi::app {

namespace {

double number(const QVariantMap& m, const char* key, double fallback) {
    const auto it = m.constFind(QString::fromLatin1(key));
    if (it == m.constEnd() || !it->isValid() || it->isNull()) return fallback;
    bool ok = false;
    const double v = it->toDouble(&ok);
    return ok ? v : fallback;
}

box::Constraint to_constraint(const QVariantMap& m) {
    box::Constraint c;
    if (m.contains(QStringLiteral("fixed"))) {
        c.min = c.pref = c.max = number(m, "fixed", 0);
    }
    c.min = number(m, "min", c.min);
    c.pref = number(m, "pref", c.pref);
    c.max = number(m, "max", c.max);
    c.stretch = number(m, "stretch", c.stretch);
    return c;
}

std::vector<box::Constraint> to_constraints(const QVariantList& list) {
    std::vector<box::Constraint> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const auto& v : list) out.push_back(to_constraint(v.toMap()));
    return out;
}

box::Box to_box(const QVariantMap& m) {
    box::Box b;
    b.length = number(m, "length", 0);
    b.pad_start = number(m, "pad_start", 0);
    b.pad_end = number(m, "pad_end", 0);
    b.spacing = number(m, "spacing", 0);
    b.align = m.value(QStringLiteral("align")).toString() == QLatin1String("center") ? box::Align::Center
                                                                                    : box::Align::Stretch;
    return b;
}

QVariantMap to_map(const box::Cell& c) {
    return {{QStringLiteral("pos"), c.pos}, {QStringLiteral("size"), c.size}};
}

QVariantMap to_map(const box::Constraint& c) {
    return {{QStringLiteral("min"), c.min},
            {QStringLiteral("pref"), c.pref},
            {QStringLiteral("max"), c.max},
            {QStringLiteral("stretch"), c.stretch}};
}

}  // namespace

QVariantList BoxLayoutQml::solve(const QVariantMap& box, const QVariantList& children) const {
    QVariantList out;
    for (const auto& cell : box::solve(to_box(box), to_constraints(children))) out.push_back(to_map(cell));
    return out;
}

QVariantMap BoxLayoutQml::across(double length, double pad_start, double pad_end,
                                 const QVariantMap& child) const {
    return to_map(box::across(length, pad_start, pad_end, to_constraint(child)));
}

QVariantMap BoxLayoutQml::along_constraint(const QVariantMap& box, const QVariantList& children) const {
    return to_map(box::along_constraint(to_box(box), to_constraints(children)));
}

QVariantMap BoxLayoutQml::across_constraint(double pad_start, double pad_end,
                                            const QVariantList& children) const {
    return to_map(box::across_constraint(pad_start, pad_end, to_constraints(children)));
}

}  // namespace torvi::app
