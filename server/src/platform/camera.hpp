// The virtual camera that programs on the PC open as "Torvi Camera".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::platform {

inline constexpr std::string_view camera_label = "Torvi Camera";

// One camera device, fed by one thread.
class VirtualCamera {
public:
    virtual ~VirtualCamera() = default;

    // 1 while the camera device exists, else 0.
    virtual std::uint8_t registered() = 0;
    // Opens the camera for pictures of this size; false when it cannot.
    virtual bool create(std::uint32_t width, std::uint32_t height) = 0;
    virtual void remove() = 0;
    // One picture of the created size in the device's own format: tight
    // I420 planes of BT.601 limited-range samples, i420_size() bytes.
    virtual void send_i420(std::span<const std::uint8_t> i420) = 0;
    // Another program has the camera open. A scan of every process: with
    // use_change_events() it is asked only after such an event.
    virtual bool in_use() = 0;
    // From now on `changed` runs, on a thread of the camera's, whenever any
    // program opens or closes the device.
    virtual void on_use_change(std::function<void()> changed) { (void)changed; }
    // Whether those calls come for the device created now; without them
    // in_use() has to be asked at every check.
    virtual bool use_change_events() const { return false; }
};

inline constexpr const char* camwatch_thread_name = "torvi-camwatch";

// Calls `changed` on a thread of its own (camwatch_thread_name) after each batch of opens and closes
// of the file it follows, by any process; costs nothing in between.
class OpenWatch {
public:
    explicit OpenWatch(std::function<void()> changed);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    // Follows this file instead of the one before; false when it cannot be watched.
    bool follow(const std::filesystem::path& file);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The loopback device labelled "Torvi Camera" among dev_dir's video devices.
std::optional<std::filesystem::path> find_camera_device(const std::filesystem::path& dev_dir = "/dev");

// The camera on the device found when it is created.
std::unique_ptr<VirtualCamera> open_camera(const std::filesystem::path& dev_dir = "/dev");

// ---- Installing the loopback device ------------------------------------------

struct LoopbackModule {
    bool loaded = false;
    bool installed = false;
};

// What root ("/" on a real system) says of the v4l2loopback module for this kernel.
LoopbackModule loopback_module_state(const std::filesystem::path& root, std::string_view kernel_release);
std::string kernel_release();

// The elevated command that loads one labelled device, program first.
std::vector<std::string> install_command();

enum class InstallOutcome {
    Loaded,               // the module was loaded with the camera device
    AlreadyPresent,       // the camera device exists
    LoadedWithoutCamera,  // the module runs with other devices only
    PackageMissing,
    Failed,               // refused or failed; detail says why
};
struct InstallResult {
    InstallOutcome outcome = InstallOutcome::Failed;
    std::string detail;
};

// Runs "pkexec" (from PATH) with install_command() when the module is
// installed but not loaded; waits for it.
InstallResult install_camera(const std::filesystem::path& root = "/", const std::filesystem::path& dev_dir = "/dev");

// ---- Pieces of the device code ------------------------------------------------

// I420 with BT.601 limited-range samples, what webcam consumers assume.
std::size_t i420_size(std::uint32_t width, std::uint32_t height);
void bgr_to_i420(std::span<const std::uint8_t> bgr, std::uint32_t width, std::uint32_t height,
                 std::span<std::uint8_t> i420);

// True when a process other than own_pid holds `device` open, as far as
// proc_root's fd folders can be read (other users' processes cannot).
bool device_held_by_others(const std::filesystem::path& proc_root, const std::filesystem::path& device,
                           int own_pid);

}  // namespace torvi::platform
