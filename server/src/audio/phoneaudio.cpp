#include "audio/phoneaudio.hpp"

#include "audio/phonesink.hpp"
#include "audio/sinkworker.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "platform/sound.hpp"

#include <atomic>
#include <cmath>

namespace torvi::phoneaudio {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto silence_ends = 2s;
constexpr auto feedback_every = 500ms;
constexpr auto device_check_every = 3s;
constexpr auto open_retry = 50ms;
constexpr auto playback_latency = std::chrono::microseconds(20'000);

class Player {
public:
    Player(platform::UdpSocket socket, std::shared_ptr<PhoneSoundStatus> status, bool enabled,
           phonesink::SinkHandle sink)
        : socket_(std::move(socket)), status_(std::move(status)), enabled_(enabled), sink_(std::move(sink)),
          host_(platform::sound_host()) {
        const auto now = Clock::now();
        last_packet_ = now - 60s;
        last_feedback_ = last_device_check_ = now;
    }

    void run(chan::Receiver<PhoneAudioCommand>& rx) {
        for (;;) {
            std::optional<PhoneAudioCommand> cmd;
            if (const auto wake = next_wake()) {
                auto got = rx.recv_timeout(std::max<Clock::duration>(*wake - Clock::now(), Clock::duration::zero()));
                if (got) cmd = std::move(*got);
                else if (got.error() == chan::RecvError::Disconnected) break;
            } else {
                cmd = rx.recv();
                if (!cmd) break;
            }
            if (cmd) std::visit([this](auto& c) { handle(c); }, *cmd);
            turn();
        }
        stream_.reset();
    }

private:
    bool arriving(Clock::time_point now) const { return now - last_packet_ < silence_ends; }

    // None when nothing is timed: no sound arrives and nothing plays.
    std::optional<Clock::time_point> next_wake() const {
        const auto now = Clock::now();
        if (!arriving(now) && !stream_) return std::nullopt;
        Clock::time_point wake = last_packet_ + silence_ends;
        if (peer_) wake = std::min(wake, last_feedback_ + feedback_every);
        if (stream_) wake = std::min(wake, last_device_check_ + device_check_every);
        if (enabled_ && !stream_) wake = std::min(wake, now + open_retry);
        return wake;
    }

    void handle(msg::SetPeer& c) {
        peer_ = c.addr;
        (void)sink_->reset();
    }
    void handle(msg::SetEnabled& c) {
        enabled_ = c.on;
        if (!enabled_) stream_.reset();
    }
    void handle(msg::Datagram& c) {
        const auto& d = c.datagram;
        if (d.size() <= 8 || d[3] != static_cast<std::uint8_t>(protocol::PacketType::PhoneSound)) return;
        last_packet_ = Clock::now();
        if (enabled_) sink_->push_packet(d);
    }

    void turn() {
        const auto now = Clock::now();
        const bool in = arriving(now);
        if (stream_ && (broken_->load() || now - last_device_check_ > device_check_every)) {
            const auto name = host_->default_sink_name(platform::sound_deadline());
            if (broken_->load() || name.value_or("") != stream_sink_) stream_.reset();
            last_device_check_ = now;
        }
        if (enabled_ && in && !stream_) {
            open();
        } else if ((!enabled_ || !in) && stream_) {
            stream_.reset();
            log::append("[PHONE-AUDIO] parado");
            (void)sink_->reset();
        }
        const auto fig = sink_->figures();
        const float buffered_ms = static_cast<float>(fig.queued / 2) * 1000.0f / 48000.0f;
        if (peer_ && in && now - last_feedback_ >= feedback_every) {
            const std::uint8_t state = !enabled_ ? 0 : open_failed_ ? 2 : 1;
            (void)socket_.send_to(build_feedback(state, buffered_ms, fig.losses), *peer_);
            last_feedback_ = now;
        }
        // Untranslated: the window shows it in its language of the moment.
        std::string text;
        if (enabled_ && in && stream_)
            text = i18n::fill(i18n::tr_noop("tocando em {} · buffer {} ms · perdas {}"), stream_device_,
                                 static_cast<long long>(std::lround(buffered_ms)), fig.losses);
        else if (enabled_ && in)
            text = i18n::tr_noop("sem caixa de som / fone no PC");
        else if (enabled_)
            text = i18n::tr_noop("pronto · no celular toque em “Som no PC”");
        else if (in)
            text = i18n::tr_noop("chegando, mas desligado aqui");
        else
            text = i18n::tr_noop("desligado neste PC");
        std::lock_guard lk(status_->mu);
        status_->playing = enabled_ && in && stream_;
        status_->text = std::move(text);
    }

    void open() {
        open_failed_ = true;
        const auto until = platform::sound_deadline();
        const auto name = host_->default_sink_name(until);
        if (!name) return;
        auto dev = host_->sink(*name, until);
        if (!dev) return;
        auto out = sinkworker::play(*host_, *dev, sink_, "Som do celular", playback_latency, until);
        if (!out) return;
        stream_ = std::move(out->stream);
        broken_ = std::move(out->broken);
        stream_sink_ = *name;
        stream_device_ = dev->description;
        open_failed_ = false;
        last_device_check_ = Clock::now();
        log::append(i18n::fill("[PHONE-AUDIO] tocando em {}", stream_device_));
    }

    platform::UdpSocket socket_;
    std::shared_ptr<PhoneSoundStatus> status_;
    bool enabled_;
    phonesink::SinkHandle sink_;
    std::shared_ptr<platform::SoundHost> host_;
    std::optional<platform::SockAddr> peer_;
    std::unique_ptr<platform::SoundStream> stream_;
    std::shared_ptr<std::atomic<bool>> broken_ = std::make_shared<std::atomic<bool>>(false);
    std::string stream_sink_, stream_device_;
    bool open_failed_ = false;
    Clock::time_point last_packet_, last_feedback_, last_device_check_;
};

}  // namespace

protocol::Bytes build_feedback(std::uint8_t state, float buffered_ms, std::uint32_t losses) {
    protocol::Bytes b = protocol::header(protocol::PacketType::PhoneSoundFeedback);
    b.push_back(state);
    protocol::put_f32(b, buffered_ms);
    protocol::put_u32(b, losses);
    return b;
}

bool spawn_playback_thread(platform::UdpSocket socket, chan::Receiver<PhoneAudioCommand> rx,
                           std::shared_ptr<PhoneSoundStatus> status, bool enabled) {
    return sinkworker::spawn(
        "torvi-phone-audio", std::move(socket), phonesink::create,
        [rx = std::move(rx), status, enabled](platform::UdpSocket sock, phonesink::SinkHandle sink) mutable {
            Player(std::move(sock), status, enabled, std::move(sink)).run(rx);
        },
        sinkworker::report_failure(status, &PhoneSoundStatus::playing));
}

}  // namespace torvi::phoneaudio
