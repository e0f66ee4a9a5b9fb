#include "platform/monitor.hpp"

#include "platform/linux/library.hpp"
#include "platform/linux/logind.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <ddcutil_c_api.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace torvi::platform {

namespace {

constexpr DDCA_Vcp_Feature_Code vcp_brightness = 0x10;

// libddcutil lets one thread at a time hold a display open; the deck and the
// window's Monitor card may both ask.
std::mutex& ddc_mutex() {
    static std::mutex mu;
    return mu;
}

// libddcutil is loaded when monitors are first asked for, not at start.
struct Ddc {
    decltype(&::ddca_get_display_info_list2) list = nullptr;
    decltype(&::ddca_free_display_info_list) free_list = nullptr;
    decltype(&::ddca_open_display2) open = nullptr;
    decltype(&::ddca_close_display) close = nullptr;
    decltype(&::ddca_get_non_table_vcp_value) get = nullptr;
    decltype(&::ddca_set_non_table_vcp_value) set = nullptr;
};

// None without the library: only backlight panels are then found.
const Ddc* ddc() {
    static Library lib("libddcutil.so.4");
    static const Ddc d = [] {
        Ddc d;
        if (!lib.open()) return d;
        d.list = TORVI_LIBRARY_FN(lib, ddca_get_display_info_list2);
        d.free_list = TORVI_LIBRARY_FN(lib, ddca_free_display_info_list);
        d.open = TORVI_LIBRARY_FN(lib, ddca_open_display2);
        d.close = TORVI_LIBRARY_FN(lib, ddca_close_display);
        d.get = TORVI_LIBRARY_FN(lib, ddca_get_non_table_vcp_value);
        d.set = TORVI_LIBRARY_FN(lib, ddca_set_non_table_vcp_value);
        return d;
    }();
    return d.list && d.free_list && d.open && d.close && d.get && d.set ? &d : nullptr;
}

class DdcMonitor final : public PhysicalMonitor {
public:
    DdcMonitor(const Ddc& ddc, DDCA_Display_Ref ref) : ddc_(ddc), ref_(ref) {}

    std::optional<BrightnessReading> brightness() override {
        std::lock_guard lk(ddc_mutex());
        DDCA_Display_Handle h = nullptr;
        if (ddc_.open(ref_, true, &h) != 0) return std::nullopt;
        DDCA_Non_Table_Vcp_Value v{};
        const bool ok = ddc_.get(h, vcp_brightness, &v) == 0;
        ddc_.close(h);
        if (!ok) return std::nullopt;
        return BrightnessReading{0, static_cast<std::uint32_t>(v.sh << 8 | v.sl), static_cast<std::uint32_t>(v.mh << 8 | v.ml)};
    }

    bool set_brightness(std::uint32_t value) override {
        if (value > 0xFFFF) return false;
        std::lock_guard lk(ddc_mutex());
        DDCA_Display_Handle h = nullptr;
        if (ddc_.open(ref_, true, &h) != 0) return false;
        const bool ok = ddc_.set(h, vcp_brightness, static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value & 0xFF)) == 0;
        ddc_.close(h);
        return ok;
    }

private:
    const Ddc& ddc_;
    DDCA_Display_Ref ref_;
};

std::optional<std::uint32_t> read_number(const fs::path& p) {
    std::ifstream in(p);
    long long v = -1;
    if (!(in >> v) || v < 0 || v > 0xFFFFFFFFLL) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// A laptop panel: read from sysfs, written by logind, which lets the session's
// user change it without root.
class BacklightPanel final : public PhysicalMonitor {
public:
    explicit BacklightPanel(fs::path dir) : dir_(std::move(dir)) {}

    std::optional<BrightnessReading> brightness() override {
        const auto current = read_number(dir_ / "brightness");
        const auto maximum = read_number(dir_ / "max_brightness");
        if (!current || !maximum) return std::nullopt;
        return BrightnessReading{0, *current, *maximum};
    }

    bool set_brightness(std::uint32_t value) override {
        return logind::call(logind::session_path, "org.freedesktop.login1.Session", "SetBrightness",
                            std::string("backlight"), dir_.filename().string(), value)
            .has_value();
    }

private:
    fs::path dir_;
};

class LinuxMonitors final : public MonitorSystem {
public:
    std::vector<std::unique_ptr<PhysicalMonitor>> physical_monitors() override {
        std::vector<std::unique_ptr<PhysicalMonitor>> out;
        if (const Ddc* d = ddc()) {
            std::lock_guard lk(ddc_mutex());
            DDCA_Display_Info_List* list = nullptr;
            if (d->list(false, &list) == 0 && list) {
                for (int i = 0; i < list->ct; ++i) out.push_back(std::make_unique<DdcMonitor>(*d, list->info[i].dref));
                d->free_list(list);
            }
        }
        for (auto& p : backlight_panels("/sys/class/backlight")) out.push_back(std::move(p));
        return out;
    }

    std::expected<void, std::string> power_off() override {
        const char* name = std::getenv("DISPLAY");
        Display* d = XOpenDisplay(nullptr);
        if (!d) return std::unexpected("cannot open X display \"" + std::string(name ? name : "") + "\"");
        int ev = 0, err = 0;
        std::expected<void, std::string> r;
        if (!DPMSQueryExtension(d, &ev, &err) || !DPMSCapable(d)) {
            r = std::unexpected(std::string("the X display does not support DPMS"));
        } else {
            DPMSEnable(d);
            DPMSForceLevel(d, DPMSModeOff);
        }
        XCloseDisplay(d);
        return r;
    }
};

}  // namespace

std::vector<std::unique_ptr<PhysicalMonitor>> backlight_panels(const std::string& sysfs_backlight) {
    std::vector<fs::path> dirs;
    std::error_code ec;
    for (fs::directory_iterator it(sysfs_backlight, ec), end; !ec && it != end; it.increment(ec)) dirs.push_back(it->path());
    std::sort(dirs.begin(), dirs.end());
    std::vector<std::unique_ptr<PhysicalMonitor>> out;
    for (auto& d : dirs) out.push_back(std::make_unique<BacklightPanel>(d));
    return out;
}

std::shared_ptr<MonitorSystem> default_monitors() {
    static const std::shared_ptr<MonitorSystem> one = std::make_shared<LinuxMonitors>();
    return one;
}

}  // namespace torvi::platform
