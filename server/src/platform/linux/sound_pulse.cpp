// The sound host on the PulseAudio client library (PipeWire's pulse server
// answers it too): one context on one threaded main loop for the process.
#include "platform/sound.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <tuple>
#include <sys/time.h>
#include <unistd.h>

namespace torvi::platform {

std::string_view sample_format_name(SampleFormat f) {
    switch (f) {
        case SampleFormat::F32: return "F32";
        case SampleFormat::I16: return "I16";
        case SampleFormat::I32: return "I32";
        case SampleFormat::Other: break;
    }
    return "?";
}

std::size_t sample_size(SampleFormat f) {
    switch (f) {
        case SampleFormat::F32:
        case SampleFormat::I32: return 4;
        case SampleFormat::I16: return 2;
        case SampleFormat::Other: break;
    }
    return 0;
}

namespace {

using Clock = std::chrono::steady_clock;

pa_sample_format_t pa_format(SampleFormat f) {
    switch (f) {
        case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
        case SampleFormat::I16: return PA_SAMPLE_S16NE;
        case SampleFormat::I32: return PA_SAMPLE_S32NE;
        case SampleFormat::Other: break;
    }
    return PA_SAMPLE_INVALID;
}

class PulseHost;

// What a stream's callbacks reach; owned by the stream handle.
struct StreamState {
    PulseHost* host = nullptr;
    pa_stream* stream = nullptr;
    SampleFormat format = SampleFormat::F32;
    CaptureCallback on_data;
    RenderCallback on_fill;
    StreamFailed on_failed;
    bool ready = false;
    bool failed = false;
};

class PulseHost final : public SoundHost, public std::enable_shared_from_this<PulseHost> {
public:
    // The connection is made, watched and made again on the loop's own
    // thread from here on; callers only ever wait for their own answers.
    PulseHost() {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ && pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
        if (!loop_) return;
        Locked lk(loop_);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        connect_timer_ = api->time_new(api, nullptr, on_connect_timer, this);
        retry_timer_ = api->time_new(api, nullptr, on_retry_timer, this);
        start_connect();
    }
    ~PulseHost() override {
        if (!loop_) return;
        pa_threaded_mainloop_lock(loop_);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        if (connect_timer_) api->time_free(connect_timer_);
        if (retry_timer_) api->time_free(retry_timer_);
        drop_context();
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    SoundFacts facts() const override {
        std::lock_guard lk(facts_mu_);
        return facts_;
    }

    void on_appeared(std::function<void()> fn) override {
        std::lock_guard lk(facts_mu_);
        appeared_.push_back(std::move(fn));
    }

    std::optional<std::string> default_sink_name(Deadline deadline) override {
        Locked lk(loop_);
        std::string err;
        if (!connected(deadline, err)) return std::nullopt;
        std::optional<std::string> name;
        const bool answered = query(
            [&](auto cb, void* ud) { return pa_context_get_server_info(ctx_, cb, ud); },
            [&](const pa_server_info* i) {
                if (i && i->default_sink_name && *i->default_sink_name) name = i->default_sink_name;
            },
            deadline);
        if (!answered) return std::nullopt;
        return name;
    }

    std::expected<SoundDevice, std::string> sink(const std::string& name, Deadline deadline) override {
        Locked lk(loop_);
        std::string err;
        if (!connected(deadline, err)) return std::unexpected(err);
        std::optional<SoundDevice> dev;
        const bool answered = query(
            [&](auto cb, void* ud) { return pa_context_get_sink_info_by_name(ctx_, name.c_str(), cb, ud); },
            [&](const pa_sink_info* i, int eol) {
                if (eol != 0 || !i) return;
                dev = device_of(*i);
                dev->monitor = i->monitor_source_name ? i->monitor_source_name : "";
            },
            deadline);
        if (!answered) return std::unexpected(error_text());
        if (!dev) return std::unexpected(std::string(pa_strerror(PA_ERR_NOENTITY)));
        return std::move(*dev);
    }

    std::expected<std::unique_ptr<SoundStream>, std::string> record(const StreamParams& params, CaptureCallback on_data,
                                                                    StreamFailed on_failed, Deadline until) override {
        auto st = std::make_unique<StreamState>();
        st->on_data = std::move(on_data);
        st->on_failed = std::move(on_failed);
        return open(params, std::move(st), true, until);
    }

    std::expected<std::unique_ptr<SoundStream>, std::string> play(const StreamParams& params, RenderCallback on_fill,
                                                                  StreamFailed on_failed, Deadline until) override {
        auto st = std::make_unique<StreamState>();
        st->on_fill = std::move(on_fill);
        st->on_failed = std::move(on_failed);
        return open(params, std::move(st), false, until);
    }

    // Virtual microphone: modules and recording clients
    std::expected<SoundDevice, std::string> source(const std::string& name, Deadline deadline) override {
        Locked lk(loop_);
        std::string err;
        if (!connected(deadline, err)) return std::unexpected(err);
        auto found = source_info(name, deadline);
        if (!found) return std::unexpected(found.error());
        return std::move(found->first);
    }

    std::expected<std::uint32_t, std::string> load_module(const std::string& name, const std::string& args,
                                                          Deadline deadline) override {
        Locked lk(loop_);
        std::string err;
        if (!connected(deadline, err)) return std::unexpected(err);
        std::uint32_t index = PA_INVALID_INDEX;
        const bool answered = query(
            [&](auto cb, void* ud) { return pa_context_load_module(ctx_, name.c_str(), args.c_str(), cb, ud); },
            [&](std::uint32_t idx) { index = idx; }, deadline);
        if (!answered || index == PA_INVALID_INDEX) return std::unexpected(error_text());
        return index;
    }

    std::expected<std::size_t, std::string> recording_clients(const std::string& name, Deadline deadline) override {
        Locked lk(loop_);
        std::string err;
        if (!connected(deadline, err)) return std::unexpected(err);
        auto found = source_info(name, deadline);
        if (!found) return std::unexpected(found.error());
        const std::uint32_t source = found->second;
        std::size_t count = 0;
        const bool answered = query(
            [&](auto cb, void* ud) { return pa_context_get_source_output_info_list(ctx_, cb, ud); },
            [&](const pa_source_output_info* i, int eol) {
                if (eol == 0 && i && i->source == source && !i->corked) ++count;
            },
            deadline);
        if (!answered) return std::unexpected(error_text());
        return count;
    }

private:
    // The source and its index; the loop is locked and the context ready.
    std::expected<std::pair<SoundDevice, std::uint32_t>, std::string> source_info(const std::string& name,
                                                                                 Deadline deadline) {
        std::optional<std::pair<SoundDevice, std::uint32_t>> dev;
        const bool answered = query(
            [&](auto cb, void* ud) { return pa_context_get_source_info_by_name(ctx_, name.c_str(), cb, ud); },
            [&](const pa_source_info* i, int eol) {
                if (eol == 0 && i) dev.emplace(device_of(*i), i->index);
            },
            deadline);
        if (!answered) return std::unexpected(error_text());
        if (!dev) return std::unexpected(std::string(pa_strerror(PA_ERR_NOENTITY)));
        return std::move(*dev);
    }

    // The fields sinks and sources share.
    template <class Info>
    static SoundDevice device_of(const Info& i) {
        SoundDevice d;
        d.name = i.name ? i.name : "";
        d.description = i.description ? i.description : "";
        d.rate = i.sample_spec.rate;
        d.channels = i.sample_spec.channels;
        return d;
    }

public:

    void signal() { pa_threaded_mainloop_signal(loop_, 0); }
    pa_threaded_mainloop* loop() const { return loop_; }

    // Program streams and volumes. PipeWire's pulse server, unlike
    // PulseAudio, leaves a native stream's program on its client only.
    std::expected<std::vector<ProgramStream>, std::string> program_streams(const std::string& sink,
                                                                           Deadline deadline) override {
        Locked lk(loop_);
        std::string err;
        if (!connected(deadline, err)) return std::unexpected(err);
        const auto info = sink_info(sink, deadline);
        if (!info) return std::unexpected(info.error());
        const std::uint32_t sink_index = info->index;
        std::vector<ProgramStream> streams;
        std::vector<std::uint32_t> clients;
        const bool answered = query(
            [&](auto cb, void* ud) { return pa_context_get_sink_input_info_list(ctx_, cb, ud); },
            [&](const pa_sink_input_info* i, int eol) {
                if (eol != 0 || !i || i->sink != sink_index) return;
                ProgramStream p;
                p.index = i->index;
                take_program(p, i->proplist);
                if (const char* role = pa_proplist_gets(i->proplist, PA_PROP_MEDIA_ROLE)) p.role = role;
                p.level = to_level(pa_cvolume_max(&i->volume));
                p.muted = i->mute != 0;
                streams.push_back(std::move(p));
                clients.push_back(i->client);
            },
            deadline);
        if (!answered) return std::unexpected(error_text());
        if (std::ranges::any_of(streams, [](const ProgramStream& p) { return !p.pid || p.app_name.empty(); })) {
            // Without the clients' answer a stream keeps what it said itself.
            (void)query(
                [&](auto cb, void* ud) { return pa_context_get_client_info_list(ctx_, cb, ud); },
                [&](const pa_client_info* c, int eol) {
                    if (eol != 0 || !c || c->index == PA_INVALID_INDEX) return;
                    for (std::size_t k = 0; k < streams.size(); ++k)
                        if (clients[k] == c->index) take_program(streams[k], c->proplist);
                },
                deadline);
        }
        for (auto& p : streams) p.own = p.pid && *p.pid == static_cast<std::uint32_t>(::getpid());
        return streams;
    }

    bool set_program_level(std::uint32_t index, float level, Deadline deadline) override {
        Locked lk(loop_);
        std::string err;
        if (!connected(deadline, err)) return false;
        std::optional<pa_cvolume> volume;
        const bool answered = query(
            [&](auto cb, void* ud) { return pa_context_get_sink_input_info(ctx_, index, cb, ud); },
            [&](const pa_sink_input_info* i, int eol) {
                if (eol == 0 && i) volume = i->volume;
            },
            deadline);
        if (!answered || !volume) return false;
        pa_cvolume_scale(&*volume, to_volume(level));
        return succeeded(
            [&](auto cb, void* ud) { return pa_context_set_sink_input_volume(ctx_, index, &*volume, cb, ud); },
            deadline);
    }

    bool set_program_muted(std::uint32_t index, bool muted, Deadline deadline) override {
        Locked lk(loop_);
        std::string err;
        if (!connected(deadline, err)) return false;
        return succeeded(
            [&](auto cb, void* ud) { return pa_context_set_sink_input_mute(ctx_, index, muted ? 1 : 0, cb, ud); },
            deadline);
    }

    std::expected<SinkLevel, std::string> sink_level(const std::string& sink, Deadline deadline) override {
        Locked lk(loop_);
        std::string err;
        if (!connected(deadline, err)) return std::unexpected(err);
        const auto info = sink_info(sink, deadline);
        if (!info) return std::unexpected(info.error());
        SinkLevel l;
        l.level = to_level(pa_cvolume_max(&info->volume));
        l.muted = info->muted;
        l.configured_latency = std::chrono::microseconds(info->configured_latency);
        l.running = info->running;
        l.fragment = info->fragment;
        l.description = info->description;
        return l;
    }

    bool set_sink_level(const std::string& sink, float level, Deadline deadline) override {
        Locked lk(loop_);
        std::string err;
        if (!connected(deadline, err)) return false;
        auto info = sink_info(sink, deadline);
        if (!info) return false;
        pa_cvolume_scale(&info->volume, to_volume(level));
        return succeeded(
            [&](auto cb, void* ud) {
                return pa_context_set_sink_volume_by_name(ctx_, sink.c_str(), &info->volume, cb, ud);
            },
            deadline);
    }

    bool set_sink_muted(const std::string& sink, bool muted, Deadline deadline) override {
        Locked lk(loop_);
        std::string err;
        if (!connected(deadline, err)) return false;
        return succeeded(
            [&](auto cb, void* ud) {
                return pa_context_set_sink_mute_by_name(ctx_, sink.c_str(), muted ? 1 : 0, cb, ud);
            },
            deadline);
    }

private:
    struct SinkInfo {
        std::uint32_t index = 0;
        pa_cvolume volume{};
        bool muted = false;
        pa_usec_t configured_latency = 0;
        bool running = false;
        std::chrono::microseconds fragment{0};
        std::string description;
    };

    // ALSA sinks give their fragment in bytes of the sink's own format.
    static std::chrono::microseconds fragment_of(const pa_sink_info& i) {
        const char* bytes = i.proplist ? pa_proplist_gets(i.proplist, "device.buffering.fragment_size") : nullptr;
        const std::size_t frame = pa_frame_size(&i.sample_spec);
        if (!bytes || frame == 0 || i.sample_spec.rate == 0) return {};
        char* end = nullptr;
        const unsigned long long n = std::strtoull(bytes, &end, 10);
        if (end == bytes || *end != '\0') return {};
        return std::chrono::microseconds(n / frame * 1'000'000ULL / i.sample_spec.rate);
    }

    // The program's id, file and name from `props`, where `p` has none yet.
    static void take_program(ProgramStream& p, const pa_proplist* props) {
        if (!props) return;
        if (!p.pid) {
            if (const char* pid = pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID)) {
                char* end = nullptr;
                const unsigned long v = std::strtoul(pid, &end, 10);
                if (end != pid && *end == '\0' && v > 0 && v <= 0xFFFFFFFFul) p.pid = static_cast<std::uint32_t>(v);
            }
        }
        if (p.binary.empty())
            if (const char* b = pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_BINARY)) p.binary = b;
        if (p.app_name.empty())
            if (const char* n = pa_proplist_gets(props, PA_PROP_APPLICATION_NAME)) p.app_name = n;
    }

    static float to_level(pa_volume_t v) { return static_cast<float>(v) / static_cast<float>(PA_VOLUME_NORM); }
    static pa_volume_t to_volume(float level) {
        const double v = std::clamp(static_cast<double>(level) * PA_VOLUME_NORM, 0.0, static_cast<double>(PA_VOLUME_MAX));
        return static_cast<pa_volume_t>(std::lround(v));
    }

    // Lock held and context ready.
    std::expected<SinkInfo, std::string> sink_info(const std::string& name, Deadline deadline) {
        std::optional<SinkInfo> info;
        const bool answered = query(
            [&](auto cb, void* ud) { return pa_context_get_sink_info_by_name(ctx_, name.c_str(), cb, ud); },
            [&](const pa_sink_info* i, int eol) {
                if (eol == 0 && i)
                    info = SinkInfo{i->index, i->volume, i->mute != 0, i->configured_latency,
                                    i->state == PA_SINK_RUNNING, fragment_of(*i),
                                    i->description ? i->description : ""};
            },
            deadline);
        if (!answered) return std::unexpected(error_text());
        if (!info) return std::unexpected(std::string(pa_strerror(PA_ERR_NOENTITY)));
        return *info;
    }

    // An operation that ends in the server's yes or no.
    template <class Start>
    bool succeeded(Start start, Deadline deadline) {
        bool ok = false;
        return query(start, [&](int yes) { ok = yes != 0; }, deadline) && ok;
    }

    struct Locked {
        explicit Locked(pa_threaded_mainloop* l) : l(l) {
            if (l) pa_threaded_mainloop_lock(l);
        }
        ~Locked() {
            if (l) pa_threaded_mainloop_unlock(l);
        }
        pa_threaded_mainloop* l;
    };

    class Stream;

    std::string error_text() const {
        return ctx_ ? std::string(pa_strerror(pa_context_errno(ctx_))) : std::string(pa_strerror(PA_ERR_CONNECTIONREFUSED));
    }

    // Waits on the loop (lock held) until `done` or the deadline; a timer
    // wakes the wait so that a silent server cannot hold the caller.
    template <class Done>
    bool wait(Done done, Clock::time_point deadline) {
        while (!done()) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return false;
            timeval tv{};
            pa_gettimeofday(&tv);
            pa_timeval_add(&tv, static_cast<pa_usec_t>(
                                    std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
            pa_time_event* timer = api->time_new(
                api, &tv, [](pa_mainloop_api*, pa_time_event*, const timeval*, void* ud) {
                    static_cast<PulseHost*>(ud)->signal();
                },
                this);
            pa_threaded_mainloop_wait(loop_);
            api->time_free(timer);
        }
        return true;
    }

    // Waits for an operation; one that does not end in time is cancelled, so
    // its callback never sees the caller's gone reply.
    bool finish(pa_operation* op, Clock::time_point deadline) {
        if (!op) return false;
        const bool ok = wait([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, deadline);
        if (!ok) pa_operation_cancel(op);
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        return ok && done;
    }

    // The C callback of a query: hands libpulse's answer (all but the context
    // and user data) to `take`, then wakes the waiting caller.
    template <class Take, class Call = decltype(&Take::operator())>
    struct Answer;
    template <class Take, class... Args>
    struct Answer<Take, void (Take::*)(Args...) const> {
        PulseHost* self;
        const Take& take;
        static void call(pa_context*, Args... args, void* ud) {
            auto* a = static_cast<Answer*>(ud);
            a->take(args...);
            a->self->signal();
        }
    };

    // One operation and the wait for it (lock held, context ready): `start`
    // begins it with the callback and user data it is given, and `take` sees
    // each answer on the loop's thread. False when the operation failed or
    // was cancelled at the deadline.
    template <class Start, class Take>
    bool query(Start start, const Take& take, Clock::time_point deadline) {
        Answer<Take> answer{this, take};
        return finish(start(&Answer<Take>::call, &answer), deadline);
    }

    void on_sink_change(std::function<void()> changed) override {
        Locked lk(loop_);
        sink_changed_ = std::move(changed);
    }

    void on_device_change(std::function<void()> changed) override {
        Locked lk(loop_);
        devices_changed_.push_back(std::move(changed));
    }

    void drop_context() {
        if (!ctx_) return;
        pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
        pa_context_set_state_callback(ctx_, nullptr, nullptr);
        pa_context_disconnect(ctx_);
        pa_context_unref(ctx_);
        ctx_ = nullptr;
    }

    bool connecting() const {
        if (!ctx_) return false;
        const auto st = pa_context_get_state(ctx_);
        return PA_CONTEXT_IS_GOOD(st) && st != PA_CONTEXT_READY;
    }
    bool ready() const { return ctx_ && pa_context_get_state(ctx_) == PA_CONTEXT_READY; }

    void arm(pa_time_event* e, std::chrono::milliseconds after) {
        if (!e) return;
        timeval tv{};
        pa_gettimeofday(&tv);
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(after).count();
        pa_timeval_add(&tv, static_cast<pa_usec_t>(us));
        pa_threaded_mainloop_get_api(loop_)->time_restart(e, &tv);
    }
    void disarm(pa_time_event* e) {
        if (e) pa_threaded_mainloop_get_api(loop_)->time_restart(e, nullptr);
    }

    // Lock held. A server that accepts and never answers is given up after
    // `connect_limit`, like one that refuses.
    void start_connect() {
        disarm(retry_timer_);
        drop_context();
        attempt_started_ = Clock::now();
        ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Torvi Server");
        if (!ctx_) return connect_failed("pa_context_new");
        pa_context_set_state_callback(ctx_, on_context_state, this);
        if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            const std::string text = error_text();
            drop_context();
            return connect_failed(text);
        }
        arm(connect_timer_, connect_limit);
    }

    // Lock held. The next attempt comes later each time, up to a few seconds
    // apart, so a machine without a server stays cheap.
    void connect_failed(const std::string& text) {
        disarm(connect_timer_);
        last_error_ = text;
        last_failure_ = Clock::now();
        {
            std::lock_guard lk(facts_mu_);
            facts_.connected = false;
            facts_.default_sink.reset();
        }
        arm(retry_timer_, retry_after_);
        retry_after_ = std::min(retry_after_ * 2, retry_limit);
        signal();
    }

    static void on_connect_timer(pa_mainloop_api*, pa_time_event*, const timeval*, void* ud) {
        auto* self = static_cast<PulseHost*>(ud);
        self->disarm(self->connect_timer_);
        if (!self->connecting()) return;
        self->drop_context();
        self->connect_failed(pa_strerror(PA_ERR_TIMEOUT));
    }

    static void on_retry_timer(pa_mainloop_api*, pa_time_event*, const timeval*, void* ud) {
        auto* self = static_cast<PulseHost*>(ud);
        self->disarm(self->retry_timer_);
        if (!self->ready() && !self->connecting()) self->start_connect();
    }

    static void on_context_state(pa_context* c, void* ud) {
        auto* self = static_cast<PulseHost*>(ud);
        switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY: self->became_ready(); break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                // The context is dropped by the next attempt, outside its own callback.
                self->connect_failed(pa_strerror(pa_context_errno(c)));
                break;
            default: break;
        }
        self->signal();
    }

    void became_ready() {
        disarm(connect_timer_);
        last_failure_.reset();
        retry_after_ = retry_first;
        pa_context_set_subscribe_callback(ctx_, on_server_event, this);
        if (auto* op = pa_context_subscribe(
                ctx_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER |
                                                          PA_SUBSCRIPTION_MASK_SOURCE |
                                                          PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT),
                nullptr, nullptr))
            pa_operation_unref(op);
        ask_server_info();
        std::vector<std::function<void()>> listeners;
        {
            std::lock_guard lk(facts_mu_);
            facts_.connected = true;
            ++facts_.appearances;
            listeners = appeared_;
        }
        for (auto& fn : listeners) fn();
    }

    // Only what a reader of the default output's latency sees is told: a
    // volume step changes a sink too, and says nothing to it.
    static void on_server_event(pa_context* c, pa_subscription_event_type_t t, std::uint32_t index, void* ud) {
        auto* self = static_cast<PulseHost*>(ud);
        const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) self->ask_server_info();
        // A device's volume or state is not what its readers follow; a
        // recorder's cork is.
        const auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT || type != PA_SUBSCRIPTION_EVENT_CHANGE)
            if (facility != PA_SUBSCRIPTION_EVENT_SERVER)
                for (auto& fn : self->devices_changed_) fn();
        if (facility == PA_SUBSCRIPTION_EVENT_SINK && self->sink_changed_ &&
            (t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_REMOVE)
            if (auto* op = pa_context_get_sink_info_by_index(c, index, on_sink_info<true>, self)) pa_operation_unref(op);
    }

    // Running, latency while running, fragment.
    using SinkTiming = std::tuple<bool, pa_usec_t, std::chrono::microseconds>;

    // On the loop's thread; `tell` is false for the first look at a new
    // default output, whose change was told already.
    template <bool tell>
    static void on_sink_info(pa_context*, const pa_sink_info* i, int eol, void* ud) {
        auto* self = static_cast<PulseHost*>(ud);
        if (eol != 0 || !i || !i->name) return;
        {
            std::lock_guard lk(self->facts_mu_);
            if (self->facts_.default_sink != i->name) return;
        }
        const bool running = i->state == PA_SINK_RUNNING;
        const SinkTiming now{running, running ? i->configured_latency : 0, fragment_of(*i)};
        if (self->default_timing_ == now) return;
        self->default_timing_ = now;
        if (tell && self->sink_changed_) self->sink_changed_();
    }

    void ask_server_info() {
        auto* op = pa_context_get_server_info(
            ctx_,
            [](pa_context* c, const pa_server_info* i, void* ud) {
                auto* self = static_cast<PulseHost*>(ud);
                std::optional<std::string> name;
                if (i && i->default_sink_name && *i->default_sink_name) name = i->default_sink_name;
                {
                    std::lock_guard lk(self->facts_mu_);
                    if (self->facts_.default_sink == name) return;
                    self->facts_.default_sink = name;
                }
                self->default_timing_.reset();
                if (!self->sink_changed_) return;
                self->sink_changed_();
                if (!name) return;
                if (auto* op = pa_context_get_sink_info_by_name(c, name->c_str(), on_sink_info<false>, self))
                    pa_operation_unref(op);
            },
            this);
        if (op) pa_operation_unref(op);
    }

    // A ready context; waits for an attempt under way (or one started here
    // when the last failed over a second ago) until the deadline.
    bool connected(Clock::time_point deadline, std::string& err) {
        if (!loop_) {
            err = "pa_threaded_mainloop";
            return false;
        }
        if (ready()) return true;
        if (!connecting()) {
            if (last_failure_ && Clock::now() - *last_failure_ < std::chrono::seconds(1)) {
                err = last_error_;
                return false;
            }
            start_connect();
        }
        wait([this] { return !connecting(); }, std::min(deadline, attempt_started_ + connect_limit));
        if (ready()) return true;
        err = last_error_.empty() ? error_text() : last_error_;
        return false;
    }

    static void on_state(pa_stream* s, void* ud) {
        auto* st = static_cast<StreamState*>(ud);
        switch (pa_stream_get_state(s)) {
            case PA_STREAM_READY: st->ready = true; break;
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                if (!st->failed) {
                    st->failed = true;
                    if (st->ready && st->on_failed) st->on_failed();
                }
                break;
            default: break;
        }
        st->host->signal();
    }

    static void on_read(pa_stream* s, std::size_t, void* ud) {
        auto* st = static_cast<StreamState*>(ud);
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            std::size_t n = 0;
            if (pa_stream_peek(s, &data, &n) < 0 || n == 0) return;
            // A hole (no data) is passed over.
            if (data) st->on_data(std::span(static_cast<const std::uint8_t*>(data), n), st->format);
            pa_stream_drop(s);
        }
    }

    static void on_write(pa_stream* s, std::size_t nbytes, void* ud) {
        auto* st = static_cast<StreamState*>(ud);
        void* data = nullptr;
        if (pa_stream_begin_write(s, &data, &nbytes) < 0 || !data || nbytes == 0) return;
        st->on_fill(std::span(static_cast<std::uint8_t*>(data), nbytes));
        pa_stream_write(s, data, nbytes, nullptr, 0, PA_SEEK_RELATIVE);
    }

    std::expected<std::unique_ptr<SoundStream>, std::string> open(const StreamParams& params,
                                                                  std::unique_ptr<StreamState> st, bool recording,
                                                                  Deadline deadline);

    static constexpr std::chrono::milliseconds connect_limit{3000};
    static constexpr std::chrono::milliseconds retry_first{1000};
    static constexpr std::chrono::milliseconds retry_limit{5000};

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
    pa_time_event* connect_timer_ = nullptr;
    pa_time_event* retry_timer_ = nullptr;
    Clock::time_point attempt_started_{};
    std::chrono::milliseconds retry_after_ = retry_first;
    std::function<void()> sink_changed_;  // used under the loop's lock or on its thread
    std::vector<std::function<void()>> devices_changed_;  // the same
    std::optional<SinkTiming> default_timing_;  // on the loop's thread: the default output's, as last told
    std::optional<Clock::time_point> last_failure_;
    std::string last_error_;

    mutable std::mutex facts_mu_;  // taken inside the loop's lock, never around it
    SoundFacts facts_;
    std::vector<std::function<void()>> appeared_;
};

class PulseHost::Stream final : public SoundStream {
public:
    Stream(std::shared_ptr<PulseHost> host, std::unique_ptr<StreamState> st) : host_(std::move(host)), st_(std::move(st)) {}
    ~Stream() override {
        Locked lk(host_->loop());
        pa_stream* s = st_->stream;
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_set_read_callback(s, nullptr, nullptr);
        pa_stream_set_write_callback(s, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(s))) pa_stream_disconnect(s);
        pa_stream_unref(s);
    }

private:
    std::shared_ptr<PulseHost> host_;
    std::unique_ptr<StreamState> st_;
};

std::expected<std::unique_ptr<SoundStream>, std::string> PulseHost::open(const StreamParams& params,
                                                                         std::unique_ptr<StreamState> st,
                                                                         bool recording, Deadline deadline) {
    Locked lk(loop_);
    std::string err;
    if (!connected(deadline, err)) return std::unexpected(err);
    pa_sample_spec ss{pa_format(params.format), params.rate, static_cast<std::uint8_t>(params.channels)};
    pa_channel_map map{};
    if (!pa_sample_spec_valid(&ss) || !pa_channel_map_init_extend(&map, params.channels, PA_CHANNEL_MAP_WAVEEX))
        return std::unexpected(std::string(pa_strerror(PA_ERR_INVALID)));
    pa_stream* s = pa_stream_new(ctx_, params.name.c_str(), &ss, &map);
    if (!s) return std::unexpected(error_text());
    st->host = this;
    st->stream = s;
    st->format = params.format;
    pa_stream_set_state_callback(s, on_state, st.get());
    const auto bytes = static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(params.latency.count()), &ss));
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_NO_REMIX_CHANNELS);
    int rc = 0;
    if (recording) {
        attr.fragsize = bytes;
        // A recorder that fell behind (a stall) gets what is recent, not a
        // backlog of seconds: the server keeps a quarter second for it at most.
        attr.maxlength = std::max(4 * bytes, static_cast<std::uint32_t>(pa_usec_to_bytes(250'000, &ss)));
        pa_stream_set_read_callback(s, on_read, st.get());
        rc = pa_stream_connect_record(s, params.device.c_str(), &attr, flags);
    } else {
        attr.tlength = bytes;
        pa_stream_set_write_callback(s, on_write, st.get());
        rc = pa_stream_connect_playback(s, params.device.c_str(), &attr, flags, nullptr, nullptr);
    }
    auto handle = std::make_unique<Stream>(shared_from_this(), std::move(st));
    if (rc < 0) return std::unexpected(error_text());
    const bool in_time = wait([s] { return pa_stream_get_state(s) != PA_STREAM_CREATING; }, deadline);
    if (pa_stream_get_state(s) != PA_STREAM_READY)
        return std::unexpected(in_time ? error_text() : std::string(pa_strerror(PA_ERR_TIMEOUT)));
    return handle;
}

}  // namespace

std::shared_ptr<SoundHost> sound_host() {
    static std::mutex mu;
    static std::shared_ptr<PulseHost> host;
    std::lock_guard lk(mu);
    if (!host) host = std::make_shared<PulseHost>();
    return host;
}

SoundFacts sound_facts() { return sound_host()->facts(); }

}  // namespace torvi::platform
