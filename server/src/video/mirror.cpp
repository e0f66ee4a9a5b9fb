#include "video/mirror.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "link/linkstr.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
#include <thread>
#include <vector>

#include <mutex>

namespace torvi::mirror {
namespace {

using Clock = std::chrono::steady_clock;
using protocol::Bytes;

// Set once by the first spawn; senders that find it empty drop their item.
struct ControlCell {
    std::mutex mu;
    std::optional<chan::Sender<ControlItem>> tx;
};
ControlCell& control_cell() {
    static ControlCell c;
    return c;
}

class Worker {
public:
    Worker(chan::Receiver<MirrorCommand>& rx, chan::Sender<ToFeatures> closed, Context ctx)
        : rx_(rx), closed_(std::move(closed)), ctx_(std::move(ctx)) {
        if (ctx_.workers == 0) ctx_.workers = conversion_workers();
    }
    // A run that failed still closes its recording: what was filmed stays playable.
    ~Worker() {
        if (!rec_) return;
        try {
            finish();
        } catch (...) {
        }
    }

    void run() {
        for (;;) {
            user_close();
            refresh_status(false);
            update_title();
            auto cmd = next();
            if (!cmd) break;
            std::visit([this](auto& c) { handle(c); }, *cmd);
        }
        // Nobody can command the mirror any more: close what it holds properly.
        if (rec_) finish();
        window_open.store(false);
        if (ctx_.view) ctx_.view->hide();
    }

private:
    // None once every sender is gone. Waits only while there is timed work.
    std::optional<MirrorCommand> next() {
        for (;;) {
            if (pending_) {
                auto c = std::move(*pending_);
                pending_.reset();
                return c;
            }
            if (!window_open.load() && !rec_) return rx_.recv();
            auto c = rx_.recv_timeout(window_open.load() ? turn_wait : status_refresh);
            if (c) return std::move(*c);
            if (c.error() == chan::RecvError::Disconnected) return std::nullopt;
            user_close();
            refresh_status(false);
            update_title();
        }
    }

    void user_close() {
        if (close_requested.exchange(false) && window_open.exchange(false))
            (void)closed_.send(ToFeatures{kind_phone_screen, Bytes{screen_stop}});
    }

    void refresh_status(bool now_anyway) {
        if (!rec_) return;
        const auto now = Clock::now();
        if (!now_anyway && now - last_status_ < status_refresh) return;
        last_status_ = now;
        rec::update_recording_status(rec::mirror_status, &*rec_, ctx_.services);
    }

    void update_title() {
        if (!ctx_.view) return;
        std::string t = title();
        if (t == last_title_) return;
        last_title_ = t;
        ctx_.view->set_title(std::move(t));
    }

    void finish() {
        rec::finish_recording(rec::mirror_status, std::move(*rec_), rec::mirror_label, ctx_.services);
        rec_.reset();
        recording.store(false);
    }

    void handle(msg::Fragment& f) {
        frames_.clear();
        frame_times_.clear();
        feed(f);
        // Everything queued is reassembled before anything is decoded.
        for (;;) {
            auto m = rx_.try_recv();
            if (!m) break;
            if (auto* more = std::get_if<msg::Fragment>(&*m)) {
                feed(*more);
                continue;
            }
            pending_ = std::move(*m);
            break;
        }
        if (!decoder_) {
            frames_.clear();
            frame_times_.clear();
            return;
        }
        for (std::size_t i = 0; i < frames_.size(); ++i) {
            const bool last = i + 1 == frames_.size();
            bool converted = false;
            auto r = decoder_->decode(frames_[i]);
            const bool picture = r && *r;
            if (picture) {
                last_w_ = (*r)->width;
                last_h_ = (*r)->height;
                // Only the newest picture is worth converting.
                if (last) converted = convert_banded(**r, conversion_, ctx_.workers);
            }
            if (rec_ && last_w_ != 0)
                mp4::write_access_unit(*rec_, frames_[i], static_cast<std::uint32_t>(last_w_),
                                       static_cast<std::uint32_t>(last_h_), frame_times_[i]);
            if (last && converted) publish();
        }
        frames_.clear();
        frame_times_.clear();
        request_key_frame();
    }

    // A picture is as old as its last fragment.
    void feed(const msg::Fragment& f) {
        if (auto au = video::add_datagram(assembler_, f.datagram)) {
            frames_.push_back(std::move(*au));
            frame_times_.push_back(f.received);
        }
    }

    void publish() {
        {
            std::lock_guard lock(frame.mu);
            if (!frame.pixels.empty() && frame.width == last_w_ && frame.height == last_h_) {
                std::swap(frame.pixels, conversion_);
            } else {
                frame.pixels = std::move(conversion_);
                frame.width = last_w_;
                frame.height = last_h_;
                conversion_ = Bytes();
            }
        }
        if (ctx_.view) ctx_.view->repaint();
    }

    void request_key_frame() {
        if (!assembler_.key_request) return;
        const auto now = Clock::now();
        if (now - last_key_request_ < key_request_gap) return;
        const std::uint32_t version = ctx_.app_version_code ? ctx_.app_version_code() : 0;
        if (version < key_request_version) return;
        last_key_request_ = now;
        (void)send_control_item(ControlItem{kind_phone_screen, Bytes{screen_key_frame}});
    }

    void handle(msg::Open& o) {
        const Size phone = clamp_phone_size(o.width, o.height);
        assembler_ = video::FragmentAssembler(video::default_slots);
        decoder_.reset();
        if (auto d = video::create_decoder()) decoder_.emplace(std::move(*d));
        last_w_ = last_h_ = 0;
        {
            std::lock_guard lock(frame.mu);
            Bytes().swap(frame.pixels);
            frame.width = frame.height = 0;
        }
        // Open before it shows: input on the shown window passes the gate,
        // and a close the user makes at once is not forgotten.
        close_requested.store(false);
        window_open.store(true);
        if (ctx_.view) ctx_.view->show(phone, topmost.load());
    }

    void handle(msg::Close&) {
        window_open.store(false);
        phone_control_ready.store(false);
        if (rec_) finish();
        if (ctx_.view) ctx_.view->hide();
        decoder_.reset();
    }

    void handle(msg::Topmost& t) {
        topmost.store(t.on);
        if (ctx_.view) ctx_.view->set_topmost(t.on);
    }

    void handle(msg::Record& r) {
        if (r.on) {
            if (!rec_ && window_open.load()) {
                rec_ = rec::start_recording(rec::mirror_label, 0);
                recording.store(true);
                last_status_ = Clock::now();
            }
            rec::update_recording_status(rec::mirror_status, rec_ ? &*rec_ : nullptr, ctx_.services);
            return;
        }
        if (rec_) finish();
        rec::update_recording_status(rec::mirror_status, nullptr, ctx_.services);
    }

    chan::Receiver<MirrorCommand>& rx_;  // outlives a failed run, for the next
    chan::Sender<ToFeatures> closed_;
    Context ctx_;
    video::FragmentAssembler assembler_{video::default_slots};
    std::optional<video::Decoder> decoder_;
    int last_w_ = 0, last_h_ = 0;
    std::optional<rec::Recording> rec_;
    std::string last_title_;
    std::optional<MirrorCommand> pending_;
    std::vector<Bytes> frames_;
    std::vector<Clock::time_point> frame_times_;  // when each of frames_ came in
    Bytes conversion_;
    Clock::time_point last_status_ = Clock::now();
    Clock::time_point last_key_request_ = Clock::now() - std::chrono::seconds(10);
};

void control_forward(chan::Receiver<ControlItem> rx, Context ctx) {
    const std::string name(control_thread_name);
    platform::set_thread_name(name);
    worker::guarded(name, [&] {
        while (auto item = rx.recv()) {
            if (ctx.send_to_phone) ctx.send_to_phone(item->kind, std::move(item->payload));
            else if (ctx.link) (void)link::send(*ctx.link, item->kind, std::move(item->payload));
        }
    });
}

}  // namespace

std::optional<Rect> letterbox(int cw, int ch, int w, int h) {
    if (cw < 1 || ch < 1 || w < 1 || h < 1) return std::nullopt;
    const std::int64_t CW = cw, CH = ch, W = w, H = h;
    std::int64_t dw, dh;
    if (CH * W > CW * H) {
        dw = CW;
        dh = CW * H / W;
    } else {
        dh = CH;
        dw = CH * W / H;
    }
    return Rect{static_cast<int>((CW - dw) / 2), static_cast<int>((CH - dh) / 2), static_cast<int>(dw),
                static_cast<int>(dh)};
}

std::optional<PhonePoint> client_to_phone(int cw, int ch, int w, int h, int x, int y) {
    const auto r = letterbox(cw, ch, w, h);
    if (!r || x < r->x0 || y < r->y0 || x >= r->x0 + r->dw || y >= r->y0 + r->dh) return std::nullopt;
    auto scale = [](std::int64_t v, int span) {
        return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v * 65535 / std::max(span - 1, 1), 0, 65535));
    };
    return PhonePoint{scale(x - r->x0, r->dw), scale(y - r->y0, r->dh)};
}

std::optional<PhonePoint> client_to_phone(int cw, int ch, int x, int y) {
    int w, h;
    {
        std::lock_guard lock(frame.mu);
        if (frame.pixels.empty()) return std::nullopt;
        w = frame.width;
        h = frame.height;
    }
    return client_to_phone(cw, ch, w, h, x, y);
}

Size clamp_phone_size(int width, int height) { return {std::clamp(width, 16, 4096), std::clamp(height, 16, 4096)}; }

Size client_size(int screen_height, Size phone) {
    std::int64_t ch = static_cast<std::int64_t>(screen_height) * 85 / 100;
    if (ch < 401) ch = 400;
    const std::int64_t cw = static_cast<std::int64_t>(phone.width) * ch / std::max(phone.height, 1);
    return {static_cast<int>(cw), static_cast<int>(ch)};
}

Bytes action(Action code, std::span<const std::uint16_t> args) {
    Bytes p;
    p.reserve(1 + args.size() * 2);
    p.push_back(static_cast<std::uint8_t>(code));
    for (const auto a : args) protocol::put_u16(p, a);
    return p;
}

Bytes text_action(std::string_view utf8) {
    Bytes p{static_cast<std::uint8_t>(Action::Text)};
    linkstr::write_str(p, utf8);
    return p;
}

bool input_allowed() { return phone_control_ready.load() && control.load() && window_open.load(); }

bool send_control_item(ControlItem item) {
    auto& cell = control_cell();
    std::lock_guard lock(cell.mu);
    return cell.tx && cell.tx->try_send(std::move(item)).has_value();
}

namespace {
std::mutex hint_mu;
std::string hint_text;
}  // namespace

void set_phone_control_hint(std::string hint) {
    std::lock_guard lk(hint_mu);
    hint_text = std::move(hint);
}

std::string phone_control_hint() {
    std::lock_guard lk(hint_mu);
    return hint_text;
}

std::string title() {
    const bool open = window_open.load(), allowed = control.load();
    if (open && allowed && phone_control_ready.load())
        return i18n::tr("Torvi · Tela do celular — clique toca · arraste desliza · direito/Esc: Voltar · Home: "
                        "Início · F2: Recentes");
    if (open && allowed) {
        const std::string hint = phone_control_hint();
        if (!hint.empty()) return i18n::fill(i18n::tr("Torvi · Tela do celular — {}"), i18n::tr_formatted(hint));
    }
    return i18n::tr("Torvi · Tela do celular");
}

unsigned conversion_workers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

namespace {

// Helper threads kept from picture to picture: a thread started for each
// band cost more than the band. They sleep on the condition while no
// picture is being converted.
class BandPool {
public:
    static constexpr int max_helpers = 3;

    // band(0) … band(bands - 1), the first on the caller; returns when all ran,
    // with the first band's failure, if one threw.
    std::optional<std::string> run(int bands, const std::function<void(int)>& band) {
        std::lock_guard one_at_a_time(run_mu_);
        std::unique_lock lk(mu_);
        start_helpers(std::min(bands - 1, max_helpers));
        job_ = &band;
        next_ = 1;
        bands_ = bands;
        left_ = bands - 1;
        failed_.reset();
        lk.unlock();
        work_.notify_all();
        run_one(band, 0);
        lk.lock();
        // Bands no helper took (none could be started) run here.
        while (next_ < bands_) {
            const int k = next_++;
            lk.unlock();
            run_one(band, k);
            lk.lock();
            --left_;
        }
        // The helpers still read the job: it is waited for even after a failure.
        done_.wait(lk, [&] { return left_ == 0; });
        bands_ = 0;
        job_ = nullptr;
        return std::move(failed_);
    }

private:
    void start_helpers(int wanted) {
        while (started_ < wanted) {
            try {
                std::thread([this] {
                    platform::set_thread_name(std::string(band_thread_name));
                    worker::guarded(std::string(band_thread_name), [this] { help(); });
                }).detach();
                ++started_;
            } catch (const std::system_error&) {
                return;
            }
        }
    }

    // A band that throws fails its picture, not the thread that ran it.
    void run_one(const std::function<void(int)>& band, int k) {
        std::string what;
        try {
            band(k);
            return;
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "?";
        }
        std::lock_guard lk(mu_);
        if (!failed_) failed_ = std::move(what);
    }

    [[noreturn]] void help() {
        std::unique_lock lk(mu_);
        for (;;) {
            work_.wait(lk, [&] { return next_ < bands_; });
            const int k = next_++;
            const auto* job = job_;
            lk.unlock();
            run_one(*job, k);
            lk.lock();
            if (--left_ == 0) done_.notify_one();
        }
    }

    std::mutex run_mu_, mu_;
    std::condition_variable work_, done_;
    const std::function<void(int)>* job_ = nullptr;
    int next_ = 0, bands_ = 0, left_ = 0, started_ = 0;
    std::optional<std::string> failed_;
};

BandPool& band_pool() {
    // Never destroyed: detached helpers may still wait on it at exit.
    static BandPool* pool = new BandPool;
    return *pool;
}

}  // namespace

bool run_bands(int bands, const std::function<void(int)>& band) {
    if (bands <= 0) return true;
    const auto failed = band_pool().run(bands, band);
    if (!failed) {
        worker::note_running(picture_failure_name);
        return true;
    }
    // Said once until a picture converts again: a failing band fails every picture.
    if (worker::failure_of(picture_failure_name).empty())
        log::append("[MIRROR] conversão da imagem falhou: " + *failed);
    worker::note_failure(picture_failure_name, *failed);
    return false;
}

bool convert_banded(const video::Picture& pic, Bytes& buffer, unsigned workers) {
    if (pic.width <= 0 || pic.height <= 0) return false;
    const std::size_t stride = static_cast<std::size_t>(pic.width) * 4;
    const std::size_t bytes = stride * static_cast<std::size_t>(pic.height);
    if (buffer.size() != bytes) buffer.resize(bytes);
    const int n = static_cast<int>(std::clamp(workers, 1u, 4u));
    // Each band starts on an even row, so on a chroma row of its own.
    const int rows = ((pic.height + n - 1) / n + 1) & ~1;
    const int bands = (pic.height + rows - 1) / rows;
    const std::function<void(int)> band = [&](int k) {
        const int first = k * rows;
        video::i420_rows_to_bgra(pic, first, std::min(rows, pic.height - first),
                                 buffer.data() + static_cast<std::size_t>(first) * stride, stride);
    };
    if (bands > 1) return run_bands(bands, band);
    band(0);
    return true;
}

bool spawn_control_thread(const Context& ctx) {
    auto [ctrl_tx, ctrl_rx] = chan::bounded<ControlItem>(control_capacity);
    {
        auto& cell = control_cell();
        std::lock_guard lock(cell.mu);
        if (!cell.tx) cell.tx = std::move(ctrl_tx);
    }
    try {
        std::thread(control_forward, std::move(ctrl_rx), ctx).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool spawn_mirror_threads(chan::Receiver<MirrorCommand> rx, chan::Sender<ToFeatures> to_features, Context ctx,
                          std::shared_ptr<worker::Failure> failure) {
    bool ok = spawn_control_thread(ctx);
    try {
        std::thread([rx = std::move(rx), tx = std::move(to_features), ctx = std::move(ctx),
                     failure = std::move(failure)]() mutable {
            platform::set_thread_name("torvi-mirror");
            // A failed run leaves no window open; the next starts afresh.
            worker::guarded("torvi-mirror", [&] { Worker(rx, tx, ctx).run(); }, *failure, true, [&](const std::string&) {
                window_open.store(false);
                recording.store(false);
                if (ctx.view) ctx.view->hide();
            });
        }).detach();
    } catch (const std::system_error&) {
        ok = false;
    }
    return ok;
}

void mirror_thread(chan::Receiver<MirrorCommand> rx, chan::Sender<ToFeatures> to_features, Context ctx) {
    Worker(rx, std::move(to_features), std::move(ctx)).run();
}

}  // namespace torvi::mirror
