#include "platform/tray.hpp"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <map>

namespace torvi::platform {
namespace {

class QtTray final : public Tray {
public:
    ~QtTray() override { remove(); }

    bool create(const std::vector<TrayItem>& items, const std::vector<unsigned char>& png,
                const std::string& tooltip) override {
        QImage img;
        if (!img.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) return false;
        menu_ = std::make_unique<QMenu>();
        for (const auto& it : items) {
            QAction* a = menu_->addAction(QString::fromStdString(it.text));
            a->setCheckable(it.checkable);
            a->setChecked(it.checked);
            a->setEnabled(it.enabled);
            const std::string id = it.id;
            QObject::connect(a, &QAction::triggered, [this, id] {
                if (on_menu_click) on_menu_click(id);
            });
            actions_[it.id] = a;
        }
        // The window's icon name: the installed theme's icon where it is found.
        icon_ = std::make_unique<QSystemTrayIcon>(
            QIcon::fromTheme(QStringLiteral("torvi-server"), QIcon(QPixmap::fromImage(img))));
        icon_->setToolTip(QString::fromStdString(tooltip));
        icon_->setContextMenu(menu_.get());
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::DoubleClick && on_double_click) on_double_click();
        });
        icon_->show();
        return true;
    }

    bool has_host() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

    void set_tooltip(const std::string& text) override {
        if (icon_) icon_->setToolTip(QString::fromStdString(text));
    }

    void set_item_text(const std::string& id, const std::string& text) override {
        if (auto* a = find(id)) a->setText(QString::fromStdString(text));
    }

    void set_item_state(const std::string& id, bool enabled, bool checked) override {
        if (auto* a = find(id)) {
            a->setEnabled(enabled);
            a->setChecked(checked);
        }
    }

    bool item_checked(const std::string& id) const override {
        auto it = actions_.find(id);
        return it != actions_.end() && it->second->isChecked();
    }

    void remove() override {
        if (icon_) {
            icon_->hide();
            icon_.reset();
        }
    }

private:
    QAction* find(const std::string& id) {
        auto it = actions_.find(id);
        return it == actions_.end() ? nullptr : it->second;
    }

    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::map<std::string, QAction*> actions_;
};

}  // namespace

std::unique_ptr<Tray> make_tray() {
    return std::make_unique<QtTray>();
}

}  // namespace torvi::platform
