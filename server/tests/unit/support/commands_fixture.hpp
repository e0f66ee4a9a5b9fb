// The window commands' fixture and its helpers, which the core's tests of the
// commands share with each feature's.
#pragma once

#include "base/appstate.hpp"
#include "base/filewriter.hpp"
#include "base/settings.hpp"
#include "core/corestate.hpp"
#include "features/clipboard/clipboard.hpp"
#include "features/documents/documents.hpp"
#include "features/folders/folders.hpp"
#include "features/media/media.hpp"
#include "features/mic/mic.hpp"
#include "features/mirror/mirror.hpp"
#include "features/monitor/monitor.hpp"
#include "features/netpath/netpath.hpp"
#include "features/phonefiles/phonefs.hpp"
#include "features/phonesound/phonesound.hpp"
#include "features/sounddriver/sounddriver.hpp"
#include "features/updates/updates.hpp"
#include "features/webcam/webcam.hpp"
#include "support/core_phone.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;
namespace cmd = torvi::ui::cmd;
namespace sec = torvi::security;
using torvi::main::Clock;
using torvi::test::read_file;
using torvi::test::write_file;
using namespace std::chrono_literals;

namespace torvi::test::command_rig {

// The phone answers the latest folder request with these entries.
inline void answer(std::string path, std::vector<torvi::link::PhoneEntry> entries) {
    torvi::link::feature::PhoneFolderListing l;
    l.request_id = torvi::phonefs::browser_state().sequence;
    l.ok = true;
    l.path = std::move(path);
    l.entries = std::move(entries);
    torvi::phonefs::apply_listing(l);
}

// DCIM holds a folder and a file.
inline void answer_dcim() { answer("DCIM", {{"Camera", true, 0, 0}, {"a.jpg", false, 10, 0}}); }

class FakeClipboard : public torvi::clipboard::Clipboard {
public:
    bool set_text(std::string_view, bool) override { return false; }
    std::optional<std::string> get_text() override { return text; }
    std::optional<std::string> text;
};

// A core whose workers, link session and desktop services all lead into the
// test: every channel's far end, the link's writer queue and a record of the
// programs and dialogs the commands start.
class Commands : public torvi::test::CorePhoneFixture {
protected:
    void SetUp() override {
        CorePhoneFixture::SetUp();
        torvi::appstate::detail::reset();
        torvi::main::phone_app_version_code.store(0);
        torvi::mirror::window_open.store(false);
        torvi::mirror::recording.store(false);
        torvi::webcam::recording.store(false);
        auto& w = core->workers;
        namespace f = torvi::features;
        std::tie(core->feature<f::WebcamFeature>().webcam, webcam) = torvi::chan::unbounded<torvi::webcam::WebcamCommand>();
        std::tie(core->feature<f::MicFeature>().mic, mic) = torvi::chan::unbounded<torvi::mic::MicCommand>();
        auto& screen = core->feature<f::MirrorFeature>();
        std::tie(screen.laser, laser) = torvi::chan::unbounded<torvi::laser::LaserMessage>();
        std::tie(core->feature<f::PhoneSoundFeature>().phone_audio, phone_audio) =
            torvi::chan::unbounded<torvi::phoneaudio::PhoneAudioCommand>();
        auto& m = core->feature<f::MediaFeature>();
        std::tie(m.media, media) = torvi::chan::unbounded<torvi::media::MediaCommand>();
        std::tie(m.mixer, mixer) = torvi::chan::unbounded<torvi::mixer::MixerCommand>();
        std::tie(screen.mirror, mirror) = torvi::chan::unbounded<torvi::mirror::MirrorCommand>();
        std::tie(core->feature<torvi::features::FoldersFeature>().stats, folder_stats) =
            torvi::chan::unbounded<torvi::folderstats::Command>();
        std::tie(core->feature<torvi::features::MonitorFeature>().monitor, monitor) =
            torvi::chan::unbounded<torvi::monitor::Command>();
        std::tie(core->pairing.answers, answers) = torvi::chan::bounded<sec::PairingAnswer>(4);
        w.link->folders = {home.root() / "Recebidos", home.root() / "Backup", home.root() / "tmp"};

        auto& d = core->desktop;
        d.clipboard = clip;
        auto rec = [this](std::string what) { calls.push_back(std::move(what)); };
        d.open_folder = [rec](const fs::path& p, torvi::answer::Reply) { rec("folder " + p.string()); };
        d.show_in_folder = [rec](const fs::path& p, torvi::answer::Reply) { rec("select " + p.string()); };
        auto& sound = core->feature<f::SoundDriverFeature>();
        sound.open_sound_settings = [rec, this]() -> std::expected<void, std::string> {
            rec("sound settings");
            if (sound_settings_missing) return std::unexpected(std::string("pavucontrol: No such file or directory"));
            return {};
        };
        auto& docs = core->feature<f::DocumentsFeature>();
        docs.document_folders = {home.root() / "bin", home.root() / "share/doc/torvi-server"};
        docs.open_document = [rec](const std::string& target, torvi::answer::Reply) { rec("open " + target); };
        auto& files = core->feature<torvi::features::FoldersFeature>();
        files.pick_files = [rec, this](std::shared_ptr<torvi::link::LinkState> l) {
            rec(l == core->workers.link ? "pick files" : "pick files: other link");
        };
        files.pick_receive_folder = [rec](std::shared_ptr<torvi::link::LinkState>, std::function<void()> rescan) {
            rec(rescan ? "pick folder" : "pick folder: no stats channel");
        };
        sound.switch_audio_driver = [rec](bool apply) { rec(apply ? "driver apply" : "driver restore"); };
        core->feature<f::UpdatesFeature>().run_update = [rec] { rec("update"); };
        core->feature<f::NetPathFeature>().allow_firewall = [rec] { rec("firewall"); };
        core->feature<f::NetPathFeature>().use_pc_internet = [rec] { rec("metric"); };
        d.toast = [rec](const std::string& t, const std::string& x, const std::string& l) {
            rec("toast " + t + " | " + x + " | " + l);
        };
        core->feature<f::ClipboardFeature>().clipboard_image = [this](auto done) { done(image); };
    }

    void TearDown() override {
        torvi::main::phone_app_version_code.store(0);
        torvi::mirror::window_open.store(false);
        CorePhoneFixture::TearDown();
    }

    void run(const torvi::ui::UiCommand& c) { core->handle_command(c, now); }
    // The snapshot once the page's answer came, or after a generous deadline.
    torvi::ui::UiSnapshot wait_answer(std::string torvi::ui::UiSnapshot::*answer) {
        torvi::ui::UiSnapshot s;
        for (int i = 0; i < 400; ++i) {
            core->periodic(Clock::now());
            s = core->build_snapshot(Clock::now());
            if (!(s.*answer).empty()) break;
            std::this_thread::sleep_for(25ms);
        }
        return s;
    }

    // Registers a link session whose writer queue the test reads.
    void link_up() {
        auto [tx, rx] = torvi::chan::bounded<torvi::link::LinkMessage>(torvi::link::writer_queue_capacity);
        link_rx = std::move(rx);
        std::lock_guard lk(core->workers.link->mu);
        core->workers.link->session = torvi::link::SessionHandle{tx, nullptr, nullptr, 1};
        core->workers.link->connected = true;
    }

    std::vector<torvi::link::LinkMessage> link_sent() {
        std::vector<torvi::link::LinkMessage> out;
        if (!link_rx) return out;
        while (auto m = link_rx->try_recv()) out.push_back(std::move(*m));
        return out;
    }

    std::vector<torvi::appstate::ActivityEntry> activity() { return torvi::appstate::activity_copy(); }
    bool activity_has(std::uint8_t kind, const std::string& text) {
        for (const auto& e : activity())
            if (e.kind == kind && e.text == text) return true;
        return false;
    }

    // The file once the writer thread has written what it was handed.
    std::string settings_text() {
        EXPECT_TRUE(torvi::filewriter::flush());
        return read_file(*torvi::settings::path());
    }

    template <class T, class V>
    static std::optional<T> next_of(torvi::chan::Receiver<V>& rx) {
        while (auto m = rx.try_recv())
            if (auto* p = std::get_if<T>(&*m)) return *p;
        return std::nullopt;
    }

    std::shared_ptr<FakeClipboard> clip = std::make_shared<FakeClipboard>();
    std::optional<torvi::protocol::Bytes> image;
    std::vector<std::string> calls;
    bool sound_settings_missing = false;
    torvi::chan::Receiver<torvi::webcam::WebcamCommand> webcam;
    torvi::chan::Receiver<torvi::mic::MicCommand> mic;
    torvi::chan::Receiver<torvi::laser::LaserMessage> laser;
    torvi::chan::Receiver<torvi::phoneaudio::PhoneAudioCommand> phone_audio;
    torvi::chan::Receiver<torvi::media::MediaCommand> media;
    torvi::chan::Receiver<torvi::mixer::MixerCommand> mixer;
    torvi::chan::Receiver<torvi::mirror::MirrorCommand> mirror;
    torvi::chan::Receiver<torvi::folderstats::Command> folder_stats;
    torvi::chan::Receiver<torvi::monitor::Command> monitor;
    torvi::chan::Receiver<sec::PairingAnswer> answers;
    std::optional<torvi::chan::Receiver<torvi::link::LinkMessage>> link_rx;
};

inline bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace torvi::test::command_rig
