// The notification-area icon and its menu.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace torvi::platform {

// An item with no id is a separator.
struct TrayItem {
    std::string id;
    std::string text;
    bool checkable = false;
    bool enabled = true;
    bool checked = false;
};

class Tray {
public:
    virtual ~Tray() = default;

    // Builds the icon with its menu. False when the icon cannot be made at all;
    // a desktop without a tray host is not a failure (see has_host).
    virtual bool create(const std::vector<TrayItem>& items, const std::vector<unsigned char>& png,
                        const std::string& tooltip) = 0;
    // Whether a tray host shows the icon.
    virtual bool has_host() const = 0;
    virtual void set_tooltip(const std::string& text) = 0;
    virtual void set_item_text(const std::string& id, const std::string& text) = 0;
    virtual void set_item_state(const std::string& id, bool enabled, bool checked) = 0;
    virtual bool item_checked(const std::string& id) const = 0;
    // Removes the icon from the notification area at once.
    virtual void remove() = 0;

    // Set before create. A check item has already flipped its mark when its click arrives.
    std::function<void(const std::string& id)> on_menu_click;
    // A single click (or a host's activation) on the icon; a double click
    // reports its first click as one too.
    std::function<void()> on_click;
    std::function<void()> on_double_click;
    // The tray host that showed the icon went away.
    std::function<void()> on_host_lost;
};

// The desktop's tray. Must be made and used on the GUI thread.
std::unique_ptr<Tray> make_tray();

}  // namespace torvi::platform
