// The box rule for QML. A child is an object with any of min, pref, max,
// stretch, or fixed (min = pref = max); a box has length, pad_start,
// pad_end, spacing and align ("stretch" or "center").
#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace torvi::app {

class BoxLayoutQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(BoxLayout)
    QML_SINGLETON

public:
    using QObject::QObject;

    // [{pos, size}] along the box, one per child.
    Q_INVOKABLE QVariantList solve(const QVariantMap& box, const QVariantList& children) const;
    // {pos, size} of one child across a box.
    Q_INVOKABLE QVariantMap across(double length, double pad_start, double pad_end,
                                   const QVariantMap& child) const;
    // {min, pref, max, stretch} the box reports along and across.
    Q_INVOKABLE QVariantMap along_constraint(const QVariantMap& box, const QVariantList& children) const;
    Q_INVOKABLE QVariantMap across_constraint(double pad_start, double pad_end,
                                              const QVariantList& children) const;
};

}  // namespace torvi::app
