#include "features/webcam/webcam.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/worker.hpp"
#include "desktop/notify.hpp"
#include "features/desktop_services.hpp"
#include "features/shared/answers.hpp"
#include "features/shared/phone_screen.hpp"
#include "platform/camera.hpp"
#include "video/mirror.hpp"
#include "video/rec.hpp"

namespace torvi::features {

namespace {

// What a webcam recording reports through, from the layers above video.
rec::Services recording_services(notify::Toasts& toasts) {
    rec::Services s;
    s.toast = [&toasts](const std::string& title, const std::string& text, const std::string& attribution,
                        bool silent) { toasts.build_toast(title, text, attribution, silent, std::nullopt, false); };
    s.history = [](appstate::TransferRecord r) { appstate::update_history(std::move(r)); };
    s.activity = [](std::uint8_t kind, std::string text) { appstate::push_activity(kind, std::move(text)); };
    s.size_text = [](std::uint64_t bytes) { return i18n::plain_size_mib(bytes); };
    return s;
}

}  // namespace

void WebcamFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    screen_ = &core.all_features().get<PhoneScreen>();
    answers_ = &core.all_features().get<Answers>();
    using protocol::PacketType;
    // type                            access             alive
    routes.datagram(PacketType::VideoConfig,   {Access::Session,   false, [this](auto d, auto&, auto) {
        if (auto cfg = protocol::parse_video_config(d)) offer(*core_, webcam, webcam::msg::Config{*cfg}, "webcam");
    }});
    routes.datagram(PacketType::VideoFragment, {Access::SessionIp, false, [this](auto d, auto&, auto now) {
        protocol::Bytes copy(d.begin(), d.end());
        if (mirror::window_open.load())
            screen_->take_fragment(std::move(copy), now);
        else
            offer(*core_, webcam, webcam::msg::Datagram{std::move(copy)}, "webcam");
    }});

    namespace c = ui::cmd;
    routes.command<c::SetVirtualWebcam>([this](const c::SetVirtualWebcam& cmd, Clock::time_point) {
        offer(*core_, webcam, webcam::msg::Enable{cmd.on, answers_->click(Place::Webcam)}, "webcam");
    });
    routes.command<c::RegisterWebcam32>([this](const c::RegisterWebcam32&, Clock::time_point) {
        offer(*core_, webcam, webcam::msg::Register32{answers_->click(Place::Webcam)}, "webcam");
    });
    // One command records the phone's screen or the camera.
    routes.command<c::SetRecording>([this](const c::SetRecording& cmd, Clock::time_point) {
        if (cmd.on)
            screen_->toggle_recording();
        else
            toggle_recording();
    });
}

void WebcamFeature::start(StartContext& ctx, Features&) {
    auto [tx, rx] = chan::bounded<webcam::WebcamCommand>(webcam::channel_capacity);
    webcam = tx;
    rec::on_finish_request([tx] {
        (void)tx.offer(webcam::WebcamCommand{webcam::msg::Record{false}}, [](const webcam::WebcamCommand& m) { return offer_rule(m); });
    });
    if (auto c = ctx.clone_socket())
        webcam::spawn_webcam_thread(std::move(*c), std::move(rx), webcam::take_found_camera(), status, ctx.debug,
                                    recording_services(*core_->desktop_services().toasts));
}

void WebcamFeature::peer_changed(const std::optional<platform::SockAddr>& addr) {
    offer(*core_, webcam, webcam::msg::PeerAddress{addr}, "webcam");
}

void WebcamFeature::fill(ui::UiSnapshot& s, Clock::time_point) {
    {
        std::lock_guard lk(status->mu);
        s.webcam_status = status->text;
        s.webcam_on = status->on;
        s.webcam_in_use = status->in_use;
        s.webcam_registration_known = status->registration_known;
    }
    // The watch of the camera's users fails in place of the status it keeps current.
    if (auto failed = worker::failure_of(platform::camwatch_thread_name); !failed.empty())
        s.webcam_status = std::move(failed);
    std::lock_guard lk(rec::webcam_status.mu);
    s.webcam_recording = rec::webcam_status.recording;
    s.webcam_recording_text = rec::webcam_status.text;
}

bool WebcamFeature::in_use() const {
    std::lock_guard lk(status->mu);
    return status->in_use;
}

std::string WebcamFeature::status_text() const {
    std::lock_guard lk(status->mu);
    return status->text;
}

void WebcamFeature::toggle_recording() {
    if (webcam::recording.load())
        offer(*core_, webcam, webcam::msg::Record{false}, "webcam");
    else if (in_use())
        offer(*core_, webcam, webcam::msg::Record{true}, "webcam");
    else
        appstate::push_activity(
            appstate::kind::failure,
            std::string(i18n::tr_noop("Para gravar a webcam, abra a “Torvi Camera” em um app do PC")));
}

}  // namespace torvi::features
