#include "audio/mic.hpp"

#include "audio/micsink.hpp"
#include "audio/sinkworker.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/sound.hpp"

#include <cmath>
#include <iostream>

namespace torvi::mic {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// While the phone's microphone is on (or the cable open); off, the worker
// ticks only for a command or a change the sound server tells.
constexpr auto tick_every = 250ms;
constexpr auto feedback_every = 500ms;
constexpr auto in_use_after_packet = 1s;
constexpr auto cable_latency = std::chrono::microseconds(20'000);

class MicWorker {
public:
    MicWorker(platform::UdpSocket socket, std::shared_ptr<MicStatus> status, bool debug, phonesink::SinkHandle sink)
        : socket_(std::move(socket)), status_(std::move(status)), debug_(debug), sink_(std::move(sink)),
          host_(platform::sound_host()) {
        const auto now = Clock::now();
        last_packet_ = last_tick_ = now - 60s;
        last_feedback_ = now;
        std::error_code ec;
        const auto marker = installed_marker();
        made_by_user_ = marker && std::filesystem::exists(*marker, ec);
        // The sound server's return wakes the worker, to bring the pair back.
        host_->on_appeared([w = std::weak_ptr<chan::Bell>(bell_)] {
            if (auto b = w.lock()) b->ring();
        });
        // The cable and its recorders are looked up again only when the
        // server says something of them changed.
        host_->on_device_change([w = std::weak_ptr<chan::Bell>(bell_), changed = sound_changed_] {
            changed->store(true);
            if (auto b = w.lock()) b->ring();
        });
    }

    void run(chan::Receiver<MicCommand>& rx) {
        rx.ring_on(bell_);
        for (;;) {
            const auto rung = bell_->count();
            if (sound_changed_->exchange(false)) look_ = true;
            if (look_ || dirty_ || server_returned() || (timed() && Clock::now() - last_tick_ >= tick_every)) tick();
            std::optional<MicCommand> cmd;
            if (timed()) {
                const auto left = last_tick_ + tick_every - Clock::now();
                auto got = rx.recv_timeout(std::max<Clock::duration>(left, Clock::duration::zero()));
                if (got) cmd = std::move(*got);
                else if (got.error() == chan::RecvError::Disconnected) break;
            } else {
                auto got = rx.try_recv();
                if (got) {
                    cmd = std::move(*got);
                } else if (got.error() == chan::RecvError::Disconnected) {
                    break;
                } else {
                    bell_->wait_past(rung);
                    continue;
                }
            }
            if (cmd) std::visit([this](auto& c) { handle(c); }, *cmd);
        }
        stream_.reset();
    }

private:
    // Only the phone's microphone or an open cable is timed work: the
    // feedback twice a second and the packets' age on the status.
    bool timed() const { return stream_ || (mic_on_ && peer_); }

    void handle(msg::SetPeer& c) {
        peer_ = c.addr;
        (void)sink_->reset();
        dirty_ = true;
        told_.clear();
    }
    void handle(msg::MicState& c) {
        if (mic_on_ == c.mic_on && keep_open_ == c.keep_open) return;
        mic_on_ = c.mic_on;
        keep_open_ = c.keep_open;
        dirty_ = true;
    }
    void handle(msg::Datagram& c) {
        const auto& d = c.datagram;
        if (!stream_ || d.size() <= 8 || d[3] != static_cast<std::uint8_t>(protocol::PacketType::MicAudio)) return;
        sink_->push_packet(d);
        last_packet_ = Clock::now();
    }
    bool server_returned() const { return made_by_user_ && host_->facts().appearances != appearances_seen_; }

    void handle(msg::InstallVirtualMic&) {
        if (install_ == install_running) return;
        install_ = install_running;
        const std::uint8_t code = load_virtual_mic(*host_);
        log::append(i18n::fill("[MIC] criação do microfone virtual terminou: código {}", static_cast<int>(code)));
        install_ = code == 0 ? install_done : install_failed;
        if (code == 0) {
            if (auto marker = installed_marker()) {
                platform::create_folders(marker->parent_path(), 0700);
                constexpr std::uint8_t one[] = {'1', '\n'};
                auto tmp = *marker;
                tmp += ".tmp";
                (void)platform::write_file_atomic(*marker, tmp, one, 0600);
            }
            made_by_user_ = true;
            appearances_seen_ = host_->facts().appearances;
        }
        // The new pair is looked for at once.
        look_ = true;
    }

    void tick() {
        const auto now = Clock::now();
        last_tick_ = now;
        dirty_ = false;
        // A sound server that started after this program, or again, has not
        // got the pair the user made: it is loaded there too.
        if (server_returned()) {
            appearances_seen_ = host_->facts().appearances;
            const std::uint8_t code = load_virtual_mic(*host_);
            log::append(i18n::fill("[MIC] microfone virtual recarregado no servidor de som: código {}",
                                   static_cast<int>(code)));
            look_ = true;
        }
        if (look_ || first_) {
            look_ = first_ = false;
            const auto until = platform::sound_deadline();
            auto dev = host_->sink(cable_sink, until);
            if (dev) {
                cable_ = std::move(*dev);
            } else {
                cable_.reset();
                stream_.reset();
            }
            const auto clients = host_->recording_clients(cable_source, until);
            recording_ = !clients ? 2 : *clients > 0 ? 1 : 0;
        }
        if (stream_ && broken_->load()) stream_.reset();

        const bool want = mic_on_ && peer_ && cable_ && (recording_ == 1 || keep_open_);
        if (want && !stream_) {
            open();
        } else if (!want && stream_) {
            stream_.reset();
            log::append("[MIC] saída fechada (nenhum app gravando)");
        }

        const auto fig = sink_->figures();
        const float buffered_ms = static_cast<float>(fig.queued) * 1000.0f / 48000.0f;
        if (peer_) {
            // Off, the phone hears of each change only.
            const std::uint8_t cable = cable_ ? 1 : install_ == install_done ? 2 : 0;
            auto feedback = build_feedback(cable, recording_, buffered_ms, fig.losses, fig.underruns);
            if (timed() ? now - last_feedback_ >= feedback_every : feedback != told_) {
                (void)socket_.send_to(feedback, *peer_);
                last_feedback_ = now;
                told_ = std::move(feedback);
            }
        }

        const bool recent = now - last_packet_ < in_use_after_packet;
        // Untranslated: the window shows it in its language of the moment.
        std::string text;
        if (cable_ && stream_ && recent)
            text = i18n::fill(i18n::tr_noop("em uso · buffer {} ms · perdas {}"), static_cast<long long>(std::lround(buffered_ms)),
                                 fig.losses);
        else if (cable_ && stream_)
            text = i18n::tr_noop("aguardando o celular…");
        else if (cable_ && mic_on_)
            text = i18n::tr_noop("pronto · nos apps escolha “Torvi Microphone” como microfone");
        else if (cable_)
            text = i18n::tr_noop("pronto (“Torvi Microphone”) · ative no app do celular");
        else if (install_ == install_running)
            text = i18n::tr_noop("criando o microfone virtual…");
        else if (install_ == install_done)
            text = i18n::tr_noop("microfone virtual criado — aguardando o servidor de som");
        else if (install_ == install_failed)
            text = i18n::tr_noop("não foi possível criar o microfone virtual (o servidor de som não respondeu)");
        else
            text = i18n::tr_noop("falta o microfone virtual (Torvi Microphone)");
        std::lock_guard lk(status_->mu);
        status_->offer_install = !cable_ && install_ != install_running && install_ != install_done;
        status_->in_use = cable_ && stream_ && recent;
        status_->text = std::move(text);
    }

    void open() {
        auto out =
            sinkworker::play(*host_, *cable_, sink_, "Microfone do celular", cable_latency, platform::sound_deadline());
        if (!out) return;
        stream_ = std::move(out->stream);
        broken_ = std::move(out->broken);
        const std::string line = i18n::fill("[MIC] saída para Torvi Mic Input aberta ({} Hz, {} ch)", cable_->rate,
                                            cable_->channels);
        log::append(line);
        if (debug_) std::cout << line << std::endl;
    }

    platform::UdpSocket socket_;
    std::shared_ptr<MicStatus> status_;
    bool debug_;
    phonesink::SinkHandle sink_;
    std::shared_ptr<platform::SoundHost> host_;
    std::optional<platform::SockAddr> peer_;
    bool mic_on_ = false, keep_open_ = false, dirty_ = true;
    bool look_ = false, first_ = true;  // the cable and its recorders to be looked up
    protocol::Bytes told_;               // the feedback sent last
    std::optional<platform::SoundDevice> cable_;
    std::unique_ptr<platform::SoundStream> stream_;
    std::shared_ptr<std::atomic<bool>> broken_ = std::make_shared<std::atomic<bool>>(false);
    std::uint8_t recording_ = 2;
    std::uint8_t install_ = install_none;
    bool made_by_user_ = false;
    std::uint64_t appearances_seen_ = 0;
    std::shared_ptr<chan::Bell> bell_ = std::make_shared<chan::Bell>();
    std::shared_ptr<std::atomic<bool>> sound_changed_ = std::make_shared<std::atomic<bool>>(false);
    Clock::time_point last_packet_, last_feedback_, last_tick_;
};

}  // namespace

protocol::Bytes build_feedback(std::uint8_t cable, std::uint8_t recording, float buffered_ms, std::uint32_t losses,
                               std::uint32_t underruns) {
    protocol::Bytes b = protocol::header(protocol::PacketType::MicFeedback);
    b.push_back(cable);
    b.push_back(recording);
    protocol::put_f32(b, buffered_ms);
    protocol::put_u32(b, losses);
    protocol::put_u32(b, underruns);
    return b;
}

std::uint8_t load_virtual_mic(platform::SoundHost& host) {
    const auto until = platform::sound_deadline();
    if (!host.sink(cable_sink, until)) {
        const std::string args = std::string("sink_name=") + cable_sink +
                                 " rate=48000 channels=1 channel_map=mono sink_properties='device.description=\"" +
                                 cable_sink_description + "\"'";
        if (!host.load_module("module-null-sink", args, until)) return install_failed;
    }
    if (!host.source(cable_source, until)) {
        const std::string args = std::string("source_name=") + cable_source + " master=" + cable_sink +
                                 ".monitor channels=1 channel_map=mono master_channel_map=mono "
                                 "source_properties='device.description=\"" +
                                 cable_source_description + "\"'";
        if (!host.load_module("module-remap-source", args, until)) return install_failed;
    }
    return 0;
}

std::optional<std::filesystem::path> installed_marker() {
    auto base = platform::known_folder(platform::KnownFolder::LocalAppData);
    if (!base) return std::nullopt;
    return *base / "Torvi" / "virtual-mic";
}

// A pair the user made in an earlier run comes back each time the sound
// server appears (the worker's first tick, or later).
bool spawn_mic_thread(platform::UdpSocket socket, chan::Receiver<MicCommand> rx, std::shared_ptr<MicStatus> status,
                      bool debug) {
    return sinkworker::spawn(
        "torvi-mic", std::move(socket), micsink::create,
        [rx = std::move(rx), status, debug](platform::UdpSocket sock, phonesink::SinkHandle sink) mutable {
            MicWorker(std::move(sock), status, debug, std::move(sink)).run(rx);
        },
        sinkworker::report_failure(status, &MicStatus::in_use));
}

}  // namespace torvi::mic
