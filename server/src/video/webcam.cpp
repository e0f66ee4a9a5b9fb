#include "video/webcam.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "platform/process.hpp"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

namespace torvi::webcam {

using namespace std::chrono_literals;

namespace {

constexpr auto check_period = 250ms;
constexpr auto feedback_period = 500ms;
constexpr auto key_request_period = 500ms;
constexpr auto stats_period = 1s;
constexpr auto idle_after = 500ms;
constexpr auto idle_period = 200ms;
constexpr auto in_use_grace = 3s;
constexpr std::uint32_t start_width = 1280, start_height = 720;
constexpr std::uint8_t default_fps = 30;

// For the status line, kept and shown later: the window writes its separator.
std::string one_decimal(float v) { return i18n::plain_decimal(static_cast<double>(v), 1); }

void log_line(const std::string& line, bool echo) {
    log::append(line);
    if (echo) std::cout << line << std::endl;
}

}  // namespace

std::expected<CameraDll, std::string> load_camera_dll(bool) {
    auto camera = std::shared_ptr<platform::VirtualCamera>(platform::open_camera());
    if (!camera->registered()) return std::unexpected(std::string("Torvi Camera: dispositivo v4l2loopback não encontrado"));
    return CameraDll{1, std::move(camera)};
}

namespace {

std::mutex found_mu;
std::optional<CameraDll> found;

}  // namespace

void keep_found_camera(CameraDll camera) {
    std::lock_guard lk(found_mu);
    found = std::move(camera);
}

std::optional<CameraDll> take_found_camera() {
    std::lock_guard lk(found_mu);
    return std::exchange(found, std::nullopt);
}

void unregister_camera(CameraDll& camera) {
    // The loopback device is the system's: removing it would take it from every user.
    if (camera.camera) camera.camera->remove();
    camera.registered = camera.camera ? camera.camera->registered() : 0;
}

std::string fmt_cam_cfg(const protocol::CamCfg& c) {
    auto b = [](bool v) { return v ? "true" : "false"; };
    return std::string("CamCfg { enabled: ") + b(c.enabled) + ", width: " + std::to_string(c.width) +
           ", height: " + std::to_string(c.height) + ", fps: " + std::to_string(c.fps) + ", mirror: " + b(c.mirror) +
           ", rotation: " + std::to_string(c.rotation) + " }";
}

void install_camera(const answer::Reply& reply) {
    const auto r = platform::install_camera();
    std::string failure;
    switch (r.outcome) {
        case platform::InstallOutcome::Loaded:
            log::append("[CAM] v4l2loopback carregado com a \"Torvi Camera\"");
            return reply.done(std::string(i18n::tr_noop("Torvi Camera instalada")));
        case platform::InstallOutcome::AlreadyPresent:
            log::append("[CAM] a \"Torvi Camera\" já existe");
            return reply.done(std::string(i18n::tr_noop("A “Torvi Camera” já existe")));
        case platform::InstallOutcome::Failed:
            log::append("[CAM] instalação: " + r.detail);
            failure = i18n::tr_noop("Torvi Camera: instalação não concluída (autorização negada ou falha)");
            break;
        case platform::InstallOutcome::PackageMissing:
            failure = i18n::tr_noop("Torvi Camera: instale o pacote v4l2loopback-dkms");
            break;
        case platform::InstallOutcome::LoadedWithoutCamera:
            failure = i18n::tr_noop("Torvi Camera: o v4l2loopback já está carregado sem a “Torvi Camera”");
            break;
    }
    if (r.outcome != platform::InstallOutcome::Failed) log::append("[CAM] " + failure);
    appstate::push_activity(appstate::kind::failure, failure);
    reply.failed(failure);
}

std::string missing_camera_text(bool module_installed) {
    return std::string(module_installed ? i18n::tr_noop("Falta a “Torvi Camera”: clique em “Instalar câmera…”")
                                        : i18n::tr_noop("Falta o v4l2loopback: instale o pacote v4l2loopback-dkms"));
}

WebcamWorker::WebcamWorker(Options o, Clock::time_point now) : o_(std::move(o)) {
    enabled_ = o_.dll.registered != 0;
    if (auto d = video::create_decoder()) decoder_.emplace(std::move(*d));
    last_key_request_ = now - 10s;
    last_feedback_ = last_stats_ = last_check_ = in_use_end_ = fps_start_ = now;
    last_picture_ = last_idle_ = now - 60s;
    if (o_.dll.camera)
        o_.dll.camera->on_use_change([changed = use_changed_, wake = o_.wake] {
            changed->store(true);
            if (wake) wake();
        });
    if (enabled_) ensure_camera(start_width, start_height);
}

WebcamWorker::~WebcamWorker() = default;

void WebcamWorker::stop() {
    if (recording_) finish_recording();
}

void WebcamWorker::ensure_camera(std::uint32_t w, std::uint32_t h) {
    if (camera_exists_ && cam_w_ == w && cam_h_ == h) return;
    if (camera_exists_) o_.dll.camera->remove();
    camera_exists_ = false;
    cam_w_ = cam_h_ = 0;
    if (!o_.dll.camera->create(w, h)) return;
    camera_exists_ = true;
    cam_w_ = w;
    cam_h_ = h;
    // Consumers list the loopback device as a camera only once it has a picture.
    o_.dll.camera->send_i420(idle_picture());
}

const protocol::Bytes& WebcamWorker::idle_picture() {
    if (idle_.planes.empty() || idle_.width != cam_w_ || idle_.height != cam_h_) {
        const video::CameraPicture bgr = video::build_idle_picture(cam_w_, cam_h_, video::logo());
        idle_.width = cam_w_;
        idle_.height = cam_h_;
        idle_.planes.assign(platform::i420_size(cam_w_, cam_h_), 0);
        platform::bgr_to_i420(bgr.bgr, cam_w_, cam_h_, idle_.planes);
    }
    return idle_.planes;
}

void WebcamWorker::handle(WebcamCommand& command, Clock::time_point now) {
    check_pending_ = true;
    std::visit(
        [&]<class C>(C& c) {
            if constexpr (std::is_same_v<C, msg::PeerAddress>) {
                peer_ = c.addr;
                assembler_ = video::FragmentAssembler();
            } else if constexpr (std::is_same_v<C, msg::Config>) {
                if (c.cfg == cfg_) return;
                log_line("[CAM] cfg " + fmt_cam_cfg(c.cfg), o_.console_echo);
                cfg_ = c.cfg;
            } else if constexpr (std::is_same_v<C, msg::Datagram>) {
                on_datagram(c.datagram, now);
            } else if constexpr (std::is_same_v<C, msg::Enable>) {
                if (c.on) {
                    o_.dll.registered = o_.dll.camera->registered();
                    enabled_ = true;
                    ensure_camera(cfg_.width, cfg_.height);
                    if (camera_exists_) c.reply.done();
                    else c.reply.failed(std::string(i18n::tr_noop("A “Torvi Camera” não abriu")));
                } else {
                    c.reply.done();
                    if (camera_exists_) o_.dll.camera->remove();
                    camera_exists_ = false;
                    cam_w_ = cam_h_ = 0;
                    o_.dll.registered = o_.dll.camera->registered();
                    enabled_ = false;
                }
            } else if constexpr (std::is_same_v<C, msg::Register32>) {
                if (o_.install) std::thread([install = o_.install, reply = c.reply] { install(reply); }).detach();
            } else if constexpr (std::is_same_v<C, msg::Record>) {
                if (c.on && !recording_) {
                    recording_ = rec::start_recording(rec::webcam_label, cfg_.rotation * 90);
                    recording.store(true);
                    assembler_.key_request = true;
                    last_key_request_ = now - 10s;
                } else if (!c.on && recording_) {
                    finish_recording();
                }
                rec::update_recording_status(rec::webcam_status, recording_ ? &*recording_ : nullptr, o_.services);
            }
        },
        command);
}

void WebcamWorker::on_datagram(protocol::ByteView d, Clock::time_point now) {
    if (!decoder_) return;
    auto unit = video::add_datagram(assembler_, d);
    if (!unit) return;
    out_.width = cam_w_;
    out_.height = cam_h_;
    const auto t0 = Clock::now();
    auto pic = decoder_->decode(*unit);
    const bool got = pic && pic->has_value();
    if (got && camera_exists_) video::compose_camera_i420(**pic, cfg_.rotation, cfg_.mirror, out_, maps_);
    decode_ms_ = std::chrono::duration<float, std::milli>(Clock::now() - t0).count();
    if (!got) {
        assembler_.key_request = true;
        return;
    }
    if (camera_exists_) o_.dll.camera->send_i420(out_.planes);
    if (recording_)
        mp4::write_access_unit(*recording_, *unit, static_cast<std::uint32_t>((*pic)->width),
                               static_cast<std::uint32_t>((*pic)->height), now);
    last_picture_ = now;
    ++frames_in_second_;
}

void WebcamWorker::finish_recording() {
    rec::Recording r = std::move(*recording_);
    recording_.reset();
    recording.store(false);
    rec::finish_recording(rec::webcam_status, std::move(r), rec::webcam_label, o_.services);
}

bool WebcamWorker::active(Clock::time_point now) const {
    return enabled_ && cfg_.enabled && peer_ && (connected_ || now - in_use_end_ < in_use_grace);
}

bool WebcamWorker::key_request_needed(Clock::time_point now) const {
    const bool waiting_for_file = recording_ && !recording_->writer && !recording_->error;
    return (assembler_.key_request || waiting_for_file) && active(now);
}

void WebcamWorker::write_status() {
    const std::uint8_t reg = o_.dll.registered;
    // Untranslated: the window shows it in its language of the moment.
    std::string text;
    if (!enabled_)
        text = i18n::tr_noop("desligada");
    else if (reg == 0)
        text = i18n::tr_noop("não registrada — use “Instalar câmera…”");
    else if (connected_)
        text = i18n::fill(i18n::tr_noop("em uso · {}x{} · {} fps · decodificação {} ms · perdas {}"), cam_w_, cam_h_,
                          static_cast<int>(fps_ + 0.5f), one_decimal(decoder_ ? decode_ms_ : 0.f),
                          assembler_.frames_dropped);
    else
        text = i18n::fill(i18n::tr_noop("pronta (“Torvi Camera”, {}x{}) · liga sozinha quando um app abrir a câmera"),
                          cam_w_, cam_h_);
    std::lock_guard lock(o_.status->mu);
    // The window offers the device install while the device is missing.
    o_.status->registration_known = reg == 0;
    o_.status->on = enabled_;
    o_.status->in_use = enabled_ && reg != 0 && connected_;
    o_.status->text = std::move(text);
}

void WebcamWorker::send_feedback(Clock::time_point now) {
    protocol::Bytes b = protocol::header(protocol::PacketType::WebcamFeedback);
    b.resize(12, 0);
    b[4] = active(now) ? 1 : 0;
    const std::uint16_t w = camera_exists_ ? static_cast<std::uint16_t>(cam_w_) : 0;
    const std::uint16_t h = camera_exists_ ? static_cast<std::uint16_t>(cam_h_) : 0;
    b[5] = static_cast<std::uint8_t>(w);
    b[6] = static_cast<std::uint8_t>(w >> 8);
    b[7] = static_cast<std::uint8_t>(h);
    b[8] = static_cast<std::uint8_t>(h >> 8);
    b[9] = cfg_.fps;
    b[10] = key_counter_;
    b[11] = enabled_ ? o_.dll.registered : 0;
    o_.send(b, *peer_);
}

void WebcamWorker::tick(Clock::time_point now) {
    // 1. The camera check.
    const bool checked = now - last_check_ >= check_period;
    if (checked) {
        last_check_ = now;
        check_pending_ = false;
        bool in_use = false;
        if (enabled_ && camera_exists_) {
            // A scan of every process's descriptors is costly: with the
            // device's events it runs only after an open or a close.
            if (!o_.dll.camera->use_change_events() || use_changed_->exchange(false))
                in_use_seen_ = o_.dll.camera->in_use();
            in_use = in_use_seen_;
            if (in_use)
                connected_ = true;
            else if (connected_)
                in_use_end_ = now;
        }
        if (enabled_ && !in_use) {
            // Never resized while a program has it open.
            ensure_camera(cfg_.width, cfg_.height);
            connected_ = false;
        }
        if (!enabled_) {
            if (connected_) in_use_end_ = now;
            connected_ = false;
        }
        if (const auto elapsed = now - fps_start_; elapsed >= 1s) {
            fps_ = static_cast<float>(frames_in_second_) / std::chrono::duration<float>(elapsed).count();
            fps_start_ = now;
            frames_in_second_ = 0;
        }
        write_status();
    }
    // 2. A recording ends with the webcam's activity.
    const bool is_active = active(now);
    if (!is_active && recording_) finish_recording();
    // 3. The recording line follows the check.
    if (recording_ && checked) rec::update_recording_status(rec::webcam_status, &*recording_, o_.services, now);
    // 4. Key-frame request.
    if (key_request_needed(now) && now - last_key_request_ > key_request_period) {
        ++key_counter_;
        last_key_request_ = now;
        last_feedback_ = now - 1s;
    }
    // 5. Feedback.
    if (peer_ && now - last_feedback_ >= feedback_period) {
        send_feedback(now);
        last_feedback_ = now;
    }
    // 6. Statistics.
    if (is_active && now - last_stats_ >= stats_period) {
        o_.send(protocol::build_video_stats(assembler_.frames_delivered, assembler_.frames_dropped,
                                            decoder_ ? decode_ms_ : 0.f, fps_),
                *peer_);
        last_stats_ = now;
    }
    // 7. The idle picture while a program watches and no video comes.
    if (connected_ && camera_exists_ && now - last_picture_ > idle_after && now - last_idle_ > idle_period) {
        o_.dll.camera->send_i420(idle_picture());
        last_idle_ = now;
    }
}

std::optional<Clock::time_point> WebcamWorker::next_wake(Clock::time_point now) const {
    // Without a phone, a watching program, a recording or a device event to
    // look at there is nothing timed to do.
    const bool event = enabled_ && camera_exists_ && o_.dll.camera->use_change_events() && use_changed_->load();
    if (!peer_ && !connected_ && !recording_ && !check_pending_ && !event) return std::nullopt;
    auto wake = last_check_ + check_period;
    auto sooner = [&](Clock::time_point t) { wake = std::min(wake, t); };
    if (peer_) sooner(last_feedback_ + feedback_period);
    if (active(now)) {
        sooner(last_stats_ + stats_period);
        if (key_request_needed(now)) sooner(last_key_request_ + key_request_period + 1ms);
        // The grace period after a program let go ends the activity.
        if (!connected_) sooner(in_use_end_ + in_use_grace);
    }
    if (connected_) sooner(std::max(last_picture_ + idle_after, last_idle_ + idle_period) + 1ms);
    return std::max(wake, now);
}

namespace {

// Until the device is there: the window's install action, and the commands
// that set state, kept for the worker (the last of each kind).
std::vector<WebcamCommand> run_without_camera(chan::Receiver<WebcamCommand>& rx,
                                              const std::shared_ptr<chan::Bell>& bell,
                                              std::optional<CameraDll>& camera,
                                              const std::shared_ptr<WebcamStatus>& status, const DeviceHooks& hooks) {
    const auto module_there = [&] { return hooks.module_installed && hooks.module_installed(); };
    // Kept untranslated: the window translates it in its language of the moment.
    const auto say_missing = [&] {
        const bool module = module_there();
        std::lock_guard lock(status->mu);
        // The install button stays: once the package is there, it loads the device.
        status->text = module ? i18n::tr_noop("não registrada — use “Instalar câmera…”")
                              : i18n::tr_noop("não instalada — instale o v4l2loopback-dkms, depois “Instalar câmera…”");
        status->registration_known = true;
    };
    say_missing();
    std::optional<WebcamCommand> peer, config, enable, record;
    auto installed = std::make_shared<std::atomic<bool>>(false);
    for (;;) {
        const auto seen = bell->count();
        if (installed->exchange(false) && hooks.find) {
            if (auto dll = hooks.find()) {
                camera = std::move(*dll);
                break;
            }
            say_missing();  // the package may have come meanwhile
        }
        auto m = rx.try_recv();
        if (!m) {
            if (m.error() == chan::RecvError::Disconnected) return {};
            bell->wait_past(seen);
            continue;
        }
        if (auto* r = std::get_if<msg::Register32>(&*m)) {
            try {
                std::thread([installed, bell, install = hooks.install, reply = r->reply] {
                    if (install) install(reply);
                    installed->store(true);
                    bell->ring();
                }).detach();
            } catch (const std::system_error&) {
            }
        } else if (std::holds_alternative<msg::PeerAddress>(*m)) {
            peer = std::move(*m);
        } else if (std::holds_alternative<msg::Config>(*m)) {
            config = std::move(*m);
        } else if (auto* e = std::get_if<msg::Enable>(&*m)) {
            // Kept for when the device comes, which answers it again; the
            // switch goes back off meanwhile.
            if (e->on) {
                // Also for Home, whose tile has no line of its own.
                const std::string why = missing_camera_text(module_there());
                appstate::push_activity(appstate::kind::failure, why);
                e->reply.failed(why);
            } else {
                e->reply.done();
            }
            enable = std::move(*m);
        } else if (std::holds_alternative<msg::Record>(*m)) {
            record = std::move(*m);
        }
    }
    std::vector<WebcamCommand> kept;
    for (auto* c : {&peer, &config, &enable, &record})
        if (*c) kept.push_back(std::move(**c));
    return kept;
}

// One run of the worker; `camera` stays for the next after a failure.
void run_webcam(platform::UdpSocket& socket, chan::Receiver<WebcamCommand>& rx, const std::shared_ptr<chan::Bell>& bell,
                std::optional<CameraDll>& camera, const std::shared_ptr<WebcamStatus>& status, bool debug,
                const rec::Services& services, const DeviceHooks& hooks) {
    std::vector<WebcamCommand> kept;
    if (!camera || !camera->camera) {
        camera.reset();
        kept = run_without_camera(rx, bell, camera, status, hooks);
        if (!camera) return;
    }
    WebcamWorker::Options o;
    o.dll = *camera;
    o.status = status;
    o.send = [&socket](protocol::ByteView d, const platform::SockAddr& to) { (void)socket.send_to(d, to); };
    o.services = services;
    o.console_echo = debug;
    if (hooks.install) o.install = hooks.install;
    o.wake = [bell] { bell->ring(); };
    WebcamWorker w(std::move(o), Clock::now());
    for (auto& c : kept) w.handle(c, Clock::now());
    w.tick(Clock::now());
    for (;;) {
        const auto seen = bell->count();
        auto m = rx.try_recv();
        if (!m && m.error() == chan::RecvError::Disconnected) break;
        if (!m) {
            if (auto wake = w.next_wake(Clock::now())) {
                if (const auto left = *wake - Clock::now(); left > Clock::duration::zero())
                    (void)bell->wait_past_for(seen, left);
            } else {
                bell->wait_past(seen);
            }
            m = rx.try_recv();
            if (!m && m.error() == chan::RecvError::Disconnected) break;
        }
        const auto now = Clock::now();
        if (m) w.handle(*m, now);
        w.tick(now);
    }
    w.stop();
}

}  // namespace

bool spawn_webcam_thread(platform::UdpSocket socket, chan::Receiver<WebcamCommand> rx,
                         std::optional<CameraDll> camera, std::shared_ptr<WebcamStatus> status, bool debug,
                         rec::Services services, DeviceHooks hooks) {
    try {
        std::thread([socket = std::move(socket), rx = std::move(rx), camera = std::move(camera), status, debug,
                     services = std::move(services), hooks = std::move(hooks)]() mutable {
            platform::set_thread_name("torvi-webcam");
            // One bell for the channel, the install's end and the camera's events.
            auto bell = std::make_shared<chan::Bell>();
            rx.ring_on(bell);
            // A failure is the status's text until the next run reports; that
            // run starts afresh with the device found so far.
            worker::guarded("torvi-webcam", [&] { run_webcam(socket, rx, bell, camera, status, debug, services, hooks); },
                            [status](const std::string& what) {
                                std::lock_guard lock(status->mu);
                                status->text = i18n::fill(worker::worker_failed_text, what);
                                status->in_use = false;
                            });
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::webcam
