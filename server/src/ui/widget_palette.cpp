#include "ui/widget_palette.hpp"

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QMetaEnum>
#include <QPalette>
#include <QQuickWindow>
#include <QVariant>

#include <cctype>
#include <utility>

namespace torvi::ui {

void follow_window_palette(const QQuickWindow& window) {
    // The markup's palette: a colour property per role, named as the role
    // with a small first letter, in an object per colour group.
    auto* declared = window.property("palette").value<QObject*>();
    if (!declared) return;
    QPalette palette = QGuiApplication::palette();
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    const std::pair<const char*, QPalette::ColorGroup> groups[] = {
        {"active", QPalette::Active}, {"inactive", QPalette::Inactive}, {"disabled", QPalette::Disabled}};
    for (const auto& [name, group] : groups) {
        const QObject* colours = declared->property(name).value<QObject*>();
        if (!colours) continue;
        for (int i = 0; i < roles.keyCount(); ++i) {
            QByteArray role = roles.key(i);
            role[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(role[0])));
            const QVariant colour = colours->property(role.constData());
            if (colour.metaType() == QMetaType::fromType<QColor>() && colour.value<QColor>().isValid())
                palette.setColor(group, static_cast<QPalette::ColorRole>(roles.value(i)), colour.value<QColor>());
        }
    }
    QApplication::setPalette(palette);
}

}  // namespace torvi::ui
