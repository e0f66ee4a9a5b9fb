#include "platform/camera.hpp"
#include "platform/linux/camera_v4l2.hpp"

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <system_error>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/process.hpp"

namespace fs = std::filesystem;

namespace torvi::platform {

namespace v4l2 {

v4l2_format output_format(std::uint32_t width, std::uint32_t height) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    f.fmt.pix.width = width;
    f.fmt.pix.height = height;
    f.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;
    f.fmt.pix.field = V4L2_FIELD_NONE;
    f.fmt.pix.bytesperline = width;
    f.fmt.pix.sizeimage = static_cast<std::uint32_t>(i420_size(width, height));
    f.fmt.pix.colorspace = V4L2_COLORSPACE_SMPTE170M;
    f.fmt.pix.ycbcr_enc = V4L2_YCBCR_ENC_601;
    f.fmt.pix.quantization = V4L2_QUANTIZATION_LIM_RANGE;
    return f;
}

bool format_accepted(const v4l2_format& asked, const v4l2_format& got) {
    const auto& a = asked.fmt.pix;
    const auto& g = got.fmt.pix;
    // Padded rows would shift every line of the tightly packed planes.
    return got.type == asked.type && g.width == a.width && g.height == a.height && g.pixelformat == a.pixelformat &&
           (g.bytesperline == 0 || g.bytesperline == a.bytesperline) && g.sizeimage >= a.sizeimage;
}

bool is_camera_card(const v4l2_capability& cap) {
    const char* card = reinterpret_cast<const char*>(cap.card);
    if (std::string_view(card, strnlen(card, sizeof cap.card)) != camera_label) return false;
    const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return (caps & (V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_CAPTURE)) != 0;
}

}  // namespace v4l2

std::size_t i420_size(std::uint32_t width, std::uint32_t height) {
    const std::size_t cw = (width + 1) / 2, ch = (height + 1) / 2;
    return static_cast<std::size_t>(width) * height + 2 * cw * ch;
}

namespace {

std::uint8_t luma_of(const std::uint8_t* s) {
    return static_cast<std::uint8_t>(((66 * s[2] + 129 * s[1] + 25 * s[0] + 128) >> 8) + 16);
}

// Chroma of the 2 × 2 block whose left samples are at x0 and right at x1 of both rows.
void chroma_of(const std::uint8_t* r0, const std::uint8_t* r1, std::size_t x0, std::size_t x1, std::uint8_t* u,
               std::uint8_t* v) {
    const int b = r0[x0] + r0[x1] + r1[x0] + r1[x1];
    const int g = r0[x0 + 1] + r0[x1 + 1] + r1[x0 + 1] + r1[x1 + 1];
    const int r = r0[x0 + 2] + r0[x1 + 2] + r1[x0 + 2] + r1[x1 + 2];
    // Sums of four samples: the shift takes the mean with it (>> 10 = / 4 / 256).
    *u = static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128);
    *v = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128);
}

#if defined(__x86_64__) || defined(__i386__)
#define TORVI_I420_SSE 1

// One channel of 8 pixels as 16-bit lanes, picked out of 48 bytes of B, G, R.
struct Picks {
    __m128i mask[2][3][3];  // [half][channel][source register]
};

const Picks& picks() {
    static const Picks p = [] {
        Picks p{};
        for (int half = 0; half < 2; ++half)
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 3; ++k) {
                    alignas(16) std::int8_t m[16];
                    for (int j = 0; j < 8; ++j) {
                        const int at = 3 * (j + 8 * half) + c - 16 * k;
                        m[2 * j] = static_cast<std::int8_t>(at >= 0 && at < 16 ? at : -1);
                        m[2 * j + 1] = -1;
                    }
                    std::memcpy(&p.mask[half][c][k], m, 16);
                }
        return p;
    }();
    return p;
}

// The same formulas as the scalar loops, 16 pixels of two rows at a time:
// luma sums stay below 65,536 in unsigned 16-bit lanes, chroma sums are
// taken in 32 bits. Returns the pixels done.
__attribute__((target("ssse3"))) std::size_t rows_sse(const std::uint8_t* r0, const std::uint8_t* r1, std::size_t w,
                                                       std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u,
                                                       std::uint8_t* v) {
    const Picks& p = picks();
    const __m128i k66 = _mm_set1_epi16(66), k129 = _mm_set1_epi16(129), k25 = _mm_set1_epi16(25),
                  k128 = _mm_set1_epi16(128), k16 = _mm_set1_epi16(16), one = _mm_set1_epi16(1),
                  u_rg = _mm_setr_epi16(-38, -74, -38, -74, -38, -74, -38, -74),
                  u_b = _mm_setr_epi16(112, 512, 112, 512, 112, 512, 112, 512),
                  v_rg = _mm_setr_epi16(112, -94, 112, -94, 112, -94, 112, -94),
                  v_b = _mm_setr_epi16(-18, 512, -18, 512, -18, 512, -18, 512), c128 = _mm_set1_epi32(128);
    std::size_t x = 0;
    for (; x + 16 <= w; x += 16) {
        __m128i sum[3] = {};  // B, G, R of the 2 × 2 blocks
        for (int row = 0; row < 2; ++row) {
            const std::uint8_t* s = (row ? r1 : r0) + 3 * x;
            const __m128i src[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32))};
            __m128i ch[2][3];
            for (int half = 0; half < 2; ++half)
                for (int c = 0; c < 3; ++c)
                    ch[half][c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(src[0], p.mask[half][c][0]),
                                                            _mm_shuffle_epi8(src[1], p.mask[half][c][1])),
                                               _mm_shuffle_epi8(src[2], p.mask[half][c][2]));
            std::uint8_t* yo = row ? y1 : y0;
            if (yo) {
                __m128i luma[2];
                for (int half = 0; half < 2; ++half) {
                    const __m128i t = _mm_add_epi16(
                        _mm_add_epi16(_mm_mullo_epi16(ch[half][2], k66), _mm_mullo_epi16(ch[half][1], k129)),
                        _mm_add_epi16(_mm_mullo_epi16(ch[half][0], k25), k128));
                    luma[half] = _mm_add_epi16(_mm_srli_epi16(t, 8), k16);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(yo + x), _mm_packus_epi16(luma[0], luma[1]));
            }
            for (int c = 0; c < 3; ++c) {
                const __m128i pairs = _mm_hadd_epi16(ch[0][c], ch[1][c]);
                sum[c] = row ? _mm_add_epi16(sum[c], pairs) : pairs;
            }
        }
        auto chroma = [&](__m128i k_rg, __m128i k_b) {
            const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(sum[2], sum[1]), k_rg),
                                             _mm_madd_epi16(_mm_unpacklo_epi16(sum[0], one), k_b));
            const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(sum[2], sum[1]), k_rg),
                                             _mm_madd_epi16(_mm_unpackhi_epi16(sum[0], one), k_b));
            const __m128i w16 = _mm_packs_epi32(_mm_add_epi32(_mm_srai_epi32(lo, 10), c128),
                                                _mm_add_epi32(_mm_srai_epi32(hi, 10), c128));
            return _mm_packus_epi16(w16, w16);
        };
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), chroma(u_rg, u_b));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), chroma(v_rg, v_b));
    }
    return x;
}

bool has_ssse3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}
#endif

}  // namespace

void bgr_to_i420(std::span<const std::uint8_t> bgr, std::uint32_t width, std::uint32_t height,
                 std::span<std::uint8_t> out) {
    const std::size_t w = width, h = height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    if (bgr.size() < w * h * 3 || out.size() < i420_size(width, height)) return;
    std::uint8_t* yp = out.data();
    std::uint8_t* up = yp + w * h;
    std::uint8_t* vp = up + cw * ch;
    const std::uint8_t* src = bgr.data();
    const std::size_t row = w * 3;
    // Two rows at a time, chroma from the mean of each 2 × 2 block (the last
    // row or column repeats on odd sizes).
    for (std::size_t cy = 0; cy < ch; ++cy) {
        const bool second = 2 * cy + 1 < h;
        const std::uint8_t* r0 = src + (2 * cy) * row;
        const std::uint8_t* r1 = second ? r0 + row : r0;
        std::uint8_t* y0 = yp + 2 * cy * w;
        std::uint8_t* y1 = second ? y0 + w : nullptr;
        std::uint8_t* u = up + cy * cw;
        std::uint8_t* v = vp + cy * cw;
        std::size_t x = 0;
#ifdef TORVI_I420_SSE
        if (has_ssse3()) x = rows_sse(r0, r1, w, y0, y1, u, v);
#endif
        for (std::size_t i = x; i < w; ++i) {
            y0[i] = luma_of(r0 + 3 * i);
            if (y1) y1[i] = luma_of(r1 + 3 * i);
        }
        for (std::size_t cx = x / 2; cx < cw; ++cx)
            chroma_of(r0, r1, 2 * cx * 3, std::min(2 * cx + 1, w - 1) * 3, u + cx, v + cx);
    }
}

bool device_held_by_others(const fs::path& proc_root, const fs::path& device, int own_pid) {
    std::error_code ec;
    const std::string wanted = device.string();
    const std::string own = std::to_string(own_pid);
    for (fs::directory_iterator it(proc_root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || pid == own || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::error_code fd_ec;
        // Processes of other users, and those that end meanwhile, cannot be read: skipped.
        for (fs::directory_iterator fd(it->path() / "fd", fd_ec), fend; !fd_ec && fd != fend; fd.increment(fd_ec)) {
            std::error_code link_ec;
            if (fs::read_symlink(fd->path(), link_ec).string() == wanted && !link_ec) return true;
        }
    }
    return false;
}

namespace {

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do r = ::ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

bool is_camera_device(const fs::path& p) {
    Fd f(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (f.fd < 0) return false;
    v4l2_capability cap{};
    return xioctl(f.fd, VIDIOC_QUERYCAP, &cap) == 0 && v4l2::is_camera_card(cap);
}

class V4l2Camera final : public VirtualCamera {
public:
    explicit V4l2Camera(fs::path dev_dir) : dev_dir_(std::move(dev_dir)) {}

    std::uint8_t registered() override { return find_camera_device(dev_dir_) ? 1 : 0; }

    bool create(std::uint32_t width, std::uint32_t height) override {
        remove();
        auto dev = find_camera_device(dev_dir_);
        if (!dev) return false;
        Fd f(::open(dev->c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (f.fd < 0) return false;
        const v4l2_format asked = v4l2::output_format(width, height);
        v4l2_format got = asked;
        if (xioctl(f.fd, VIDIOC_S_FMT, &got) != 0 || !v4l2::format_accepted(asked, got)) return false;
        fd_ = std::move(f);
        // Our own open above comes as one event too; it costs one scan.
        watching_ = watch_ && watch_->follow(*dev);
        device_ = *dev;
        width_ = width;
        height_ = height;
        return true;
    }

    void remove() override {
        fd_ = Fd();
        device_.clear();
        width_ = height_ = 0;
    }

    void send_i420(std::span<const std::uint8_t> i420) override {
        if (fd_.fd < 0 || i420.size() != i420_size(width_, height_)) return;
        // One write is one picture; a full queue drops it.
        (void)!::write(fd_.fd, i420.data(), i420.size());
    }

    bool in_use() override {
        return fd_.fd >= 0 && device_held_by_others("/proc", device_, static_cast<int>(::getpid()));
    }

    void on_use_change(std::function<void()> changed) override {
        watch_ = std::make_unique<OpenWatch>(std::move(changed));
        watching_ = !device_.empty() && watch_->follow(device_);
    }
    bool use_change_events() const override { return watching_; }

private:
    std::unique_ptr<OpenWatch> watch_;
    bool watching_ = false;
    fs::path dev_dir_;
    Fd fd_;
    fs::path device_;
    std::uint32_t width_ = 0, height_ = 0;
};

bool modules_dep_lists(std::istream& in, std::string_view module) {
    std::string line;
    while (std::getline(in, line)) {
        const std::string path = line.substr(0, line.find(':'));
        const std::string name = path.substr(path.rfind('/') + 1);
        if (name.starts_with(module) && name.size() > module.size() && name.compare(module.size(), 3, ".ko") == 0)
            return true;
    }
    return false;
}

}  // namespace

std::optional<fs::path> find_camera_device(const fs::path& dev_dir) {
    std::error_code ec;
    std::vector<fs::path> devices;
    for (fs::directory_iterator it(dev_dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("video")) devices.push_back(it->path());
    std::sort(devices.begin(), devices.end());
    for (const auto& d : devices)
        if (is_camera_device(d)) return d;
    return std::nullopt;
}

std::unique_ptr<VirtualCamera> open_camera(const fs::path& dev_dir) { return std::make_unique<V4l2Camera>(dev_dir); }

LoopbackModule loopback_module_state(const fs::path& root, std::string_view release) {
    LoopbackModule m;
    std::error_code ec;
    m.loaded = fs::exists(root / "sys/module/v4l2loopback", ec);
    std::ifstream dep(root / "lib/modules" / std::string(release) / "modules.dep");
    m.installed = m.loaded || (dep && modules_dep_lists(dep, "v4l2loopback"));
    return m;
}

std::string kernel_release() {
    utsname u{};
    return ::uname(&u) == 0 ? std::string(u.release) : std::string();
}

std::vector<std::string> install_command() {
    // exclusive_caps lets browsers list it as a camera; without video_nr the
    // module takes a free number and the user's other devices stay as they are.
    return {"pkexec", "/usr/sbin/modprobe", "v4l2loopback", "exclusive_caps=1",
            "card_label=" + std::string(camera_label)};
}

InstallResult install_camera(const fs::path& root, const fs::path& dev_dir) {
    if (find_camera_device(dev_dir)) return {InstallOutcome::AlreadyPresent, {}};
    const LoopbackModule m = loopback_module_state(root, kernel_release());
    if (m.loaded) return {InstallOutcome::LoadedWithoutCamera, {}};
    if (!m.installed) return {InstallOutcome::PackageMissing, {}};
    auto cmd = install_command();
    const std::string program = cmd.front();
    cmd.erase(cmd.begin());
    auto rc = run_and_wait(program, cmd);
    if (!rc) return {InstallOutcome::Failed, rc.error()};
    if (*rc != 0) return {InstallOutcome::Failed, "pkexec: " + std::to_string(*rc)};
    return {InstallOutcome::Loaded, {}};
}

}  // namespace torvi::platform
