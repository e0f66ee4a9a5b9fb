#include "core/main.hpp"

#include "audio/audiodrv.hpp"
#include "audio/mixer.hpp"
#include "base/filewriter.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "base/utf8_bytes.hpp"
#include "base/version.hpp"
#include "core/cli.hpp"
#include "core/shutdown.hpp"
#include "core/tray.hpp"
#include "desktop/notify.hpp"
#include "desktop/sendto.hpp"
#include "link/link.hpp"
#include "link/netpath.hpp"
#include "link/security.hpp"
#include "platform/autostart.hpp"
#include "platform/ending.hpp"
#include "platform/instance.hpp"
#include "platform/process.hpp"
#include "platform/tray.hpp"
#include "ui/ui.hpp"
#include "update/appupdate.hpp"
#include "video/rec.hpp"
#include "video/video.hpp"
#include "video/webcam.hpp"

#include <algorithm>
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <string_view>
#include <thread>

using namespace std::chrono_literals;

namespace torvi::main {

namespace {

std::mutex g_pending_mu;
std::vector<std::filesystem::path> g_pending;

void debug_echo(bool debug, const std::string& line) {
    if (debug) std::cout << line << std::endl;
}

// A second start whose --send found no listener: the running instance may be
// just starting, so try again for a while before giving up.
bool retry_send(const std::vector<std::filesystem::path>& paths) {
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(500ms);
        if (link::send_client(paths)) return true;
    }
    return false;
}

// Long enough for a recording's index, short of a session manager's patience.
constexpr auto recording_finish_limit = 2s;

// The end's work that needs no window, on the end's own thread. The sound
// server may not answer: the volume goes back beside the recordings' finish,
// and what it has not done by the deadline the next start does.
void settle(std::chrono::steady_clock::time_point deadline) {
    auto restored = std::make_shared<std::promise<void>>();
    auto sound = restored->get_future();
    try {
        std::thread([restored] {
            platform::set_thread_name("torvi-end-sound");
            mixer::restore_ducked_volume();
            restored->set_value();
        }).detach();
    } catch (const std::system_error&) {
        mixer::restore_ducked_volume();
        restored->set_value();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!rec::finish_all(std::clamp<std::chrono::milliseconds>(left, 0ms, recording_finish_limit)))
        log::append("[REC] a gravação não terminou em 2 s: o arquivo fica para ser recuperado no próximo início");
    if (sound.wait_until(deadline) != std::future_status::ready)
        log::append("[MIXER] o servidor de som não respondeu a tempo: o volume de antes da chamada fica para o próximo início");
}

// After the end line: a start that comes once the lock file is gone writes
// its start line below it.
[[noreturn]] void last(std::string_view cause, bool window_answered, platform::SingleInstance& instance) {
    if (!window_answered) log::append("[UI] a janela não respondeu ao fim em 5 s; encerrado sem ela");
    log::append("[UI] encerrado (" + std::string(cause) + ")");
    (void)filewriter::flush();
    std::fflush(nullptr);
    instance.end();
    std::_Exit(0);
}

// The window's side of the end, however it comes; never returns. The other
// threads are detached and end with the process.
[[noreturn]] void stop(std::string_view cause, platform::Tray* tray) {
    set_active_tray_loop(nullptr);
    shutdown::begin(std::string(cause));
    if (tray) tray->remove();
    shutdown::window_done();
}

}  // namespace

void add_pending_send_paths(const std::vector<std::filesystem::path>& paths) {
    std::lock_guard lk(g_pending_mu);
    g_pending.insert(g_pending.end(), paths.begin(), paths.end());
}

std::vector<std::filesystem::path> take_pending_paths() {
    std::lock_guard lk(g_pending_mu);
    return std::exchange(g_pending, {});
}

void queue_pending_sends(link::LinkState& link) {
    for (const auto& p : take_pending_paths()) {
        std::error_code ec;
        const auto name = utf8::from_utf8_lossy(std::string_view(p.filename().native()));
        (void)link::queue_file(link, link::SendEntry{std::filesystem::absolute(p, ec), name, false, 0});
    }
}

int main(int argc, char** argv) {
    // The end signals are blocked from before the first constructor
    // (main_entry.cpp) and caught from here on; one that came meanwhile comes
    // now. Only the loader's own first milliseconds, while it maps and links
    // the libraries, still end by a signal's default action.
    const shutdown::Signals signals;
    platform::keep_freed_memory();
    // 1. Settings and language, which --help follows; then the command line.
    i18n::init_language(settings::load().lang);
    auto parsed = cli::parse(argc, argv);
    if (!parsed) {
        const auto& exit = parsed.error();
        (exit.to_stdout ? std::cout : std::cerr) << exit.text << std::flush;
        return exit.code;
    }
    const cli::Args args = std::move(*parsed);

    // 3. --notify is a client of the running instance and opens no log.
    if (args.notify && !args.notify->empty()) {
        const auto& n = *args.notify;
        return link::notify_client(n[0], n.size() > 1 ? n[1] : std::string(), args.quiet ? 0 : 1);
    }

    // 4. The log.
    log::open();

    // 5-7. Internal modes.
    if (args.net_metric && args.net_metric->size() == 2)
        return netpath::set_metric((*args.net_metric)[0], (*args.net_metric)[1]);
    if (args.uninstall) {
        bool camera = false;
        if (auto cam = webcam::load_camera_dll(false); cam && cam->registered) {
            webcam::unregister_camera(*cam);
            camera = true;
        }
        sendto::remove_entries();
        platform::remove_autostart_entry();
        log::append(camera ? "[Desinstalação] Torvi Camera removida deste usuário; entradas dos gerenciadores de arquivos "
                             "e o início com a sessão removidos"
                           : "[Desinstalação] nenhuma Torvi Camera registrada para este usuário; entradas dos gerenciadores "
                             "de arquivos e o início com a sessão removidos");
        return 0;
    }
    if (args.audio_driver && args.audio_driver->size() == 2)
        return audiodrv::run_elevated_driver_switch((*args.audio_driver)[0], (*args.audio_driver)[1]);

    // 8. --send hands its paths to a running instance, or keeps them.
    bool send_pending = false;
    if (!args.send.empty()) {
        if (link::send_client(args.send)) return 0;
        add_pending_send_paths(args.send);
        send_pending = true;
    }

    // 9. Start line, written by every start.
    log::append(std::string("=== Torvi Server ") + version::program + " iniciado ===");

    // 10. One instance per session.
    // Never destroyed: the end's thread ends it up to the process's exit.
    auto* instance = platform::acquire_single_instance(instance_name).release();
    if (!instance->is_first()) {
        if (send_pending) {
            if (retry_send(args.send)) return 0;
            std::cerr << "torvi-server: "
                      << i18n::tr("os arquivos não foram entregues: a instância em execução não respondeu")
                      << std::endl;
            return 1;
        }
        instance->request_show();
        return 0;
    }
    shutdown::serve({settle, [instance](std::string_view cause, bool window_answered) {
                         last(cause, window_answered, *instance);
                     }});
    if (!signals.caught()) log::append("[UI] os sinais de fim não puderam ser atendidos");

    // 11-12. Priority and banner.
    platform::raise_process_priority();
    log::append(">>> Torvi v9 SERVER (debug) <<<");
    debug_echo(args.debug, ">>> Torvi v9 SERVER (debug) <<<");

    // 13. The virtual camera, which the webcam's worker takes when it starts.
    if (auto cam = webcam::load_camera_dll(true)) {
        webcam::keep_found_camera(*cam);
    } else {
        log::append("[CAM] " + cam.error());
        debug_echo(args.debug, "[CAM] " + cam.error());
    }

    // 14. Channels between the threads.
    auto [snap_tx, snap_rx] = chan::unbounded<ui::UiSnapshot>();
    auto [cmd_tx, cmd_rx] = chan::unbounded<ui::UiCommand>();
    auto window_visible = std::make_shared<std::atomic<bool>>(true);

    // While the window is built: the core's first steps use the crypto library.
    try {
        std::thread([] {
            platform::set_thread_name("torvi-crypto");
            security::load_crypto();
        }).detach();
    } catch (const std::system_error&) {
    }

    // 15-16. The window, on this thread: Qt keeps every window on the GUI thread.
    ui::init_gui(argc, argv);
    // Made before the window, which asks it whether a host shows the icon:
    // Qt's own answer knows only the StatusNotifier watcher, not its host.
    auto tray = platform::make_tray();
    ui::UiThreadContext ui_ctx{cmd_tx, std::move(snap_rx), window_visible, args.tray, [] { post_to_tray_thread(); }};
    ui_ctx.tray_available = [&tray] { return tray->has_host(); };
    ui_ctx.installed_by_setup = appupdate::find_uninstaller();
    auto window = ui::run_ui_thread(std::move(ui_ctx));
    if (!window) {
        std::cerr << "torvi-server: " << i18n::tr("a janela não pôde ser criada") << std::endl;
        return 1;
    }
    instance->listen([] {
        log::append("[UI] outra instância pediu a janela");
        request_raise();
        post_to_tray_thread();
    });

    notify::set_program_icon(tray_icon_png());
    notify::register_toast_app();

    // 17. The core thread; never joined.
    try {
        std::thread core([ctx = CoreThreadContext{std::move(cmd_rx), std::move(snap_tx), args.debug, window_visible}]() mutable {
            platform::set_thread_name("torvi-control");
            run_core(std::move(ctx));
        });
        core.detach();
    } catch (const std::system_error& e) {
        std::cerr << "torvi-server: " << i18n::tr_fill("a thread principal não pôde ser criada: {}", e.what())
                  << std::endl;
        return 1;
    }
    // While the core binds its port and starts its workers.
    // The camera's idle picture's logo is decoded here, while the core starts,
    // and never on the webcam thread: the image plugins Qt loads for it then
    // belong to this thread, which outlives every other.
    (void)video::logo();
    window->build_pages();

    // 18. Tray icon, menu and the event loop.
    TrayLoop loop(*tray, window.get(), cmd_tx, window_visible);
    if (!loop.set_up()) {
        std::cerr << "torvi-server: " << i18n::tr("o ícone da bandeja não pôde ser criado") << std::endl;
        return 1;
    }
    set_active_tray_loop(&loop);
    // A lost display cannot return to the loop, so it stops from where it
    // was noticed.
    platform::on_display_lost([&tray](bool gui_thread) {
        stop("conexão com a tela perdida", gui_thread ? tray.get() : nullptr);
    });
    shutdown::window_up([] { ui::post_to_gui([] { ui::quit_event_loop(0); }); });
    log::append("[UI] pronto");
    ui::run_event_loop();
    stop("Sair", tray.get());
}

}  // namespace torvi::main
