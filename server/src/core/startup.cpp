// Start-up of the core thread: the UDP port, the workers in their order, and
// the loop.
#include "core/corestate.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "base/utf8.hpp"
#include "base/worker.hpp"
#include "core/link_events.hpp"
#include "core/main.hpp"
#include "desktop/sendto.hpp"
#include "desktop/sendto_menu.hpp"
#include "link/folders.hpp"
#include "link/transfer.hpp"
#include "platform/process.hpp"
#include "platform/session.hpp"

#include <iostream>
#include <thread>

using namespace std::chrono_literals;

namespace torvi::main {

namespace {

constexpr std::string_view pc_fallback_name = "PC";

// clang-format off
constexpr std::string_view bind_busy_text = i18n::tr_noop("A porta UDP {} já está em uso por outro programa (provavelmente uma cópia antiga do Torvi). Feche-a pelo ícone da bandeja → Sair.");
// clang-format on

}  // namespace

platform::UdpSocket bind_core_socket(chan::Sender<ui::UiSnapshot>& snapshots, std::uint16_t port) {
    bool logged = false;
    for (;;) {
        auto s = platform::UdpSocket::bind(port);
        std::string text;
        if (s && s->set_recv_timeout(100ms)) {
            log::append("[UDP] porta " + std::to_string(port) + " aberta");
            return std::move(*s);
        }
        if (s) {
            text = "SO_RCVTIMEO";
        } else if (s.error().bind_step) {
            text = i18n::tr_fill(bind_busy_text, port);
        } else {
            text = s.error().text;
        }
        if (!logged) {
            log::append("[UDP] porta " + std::to_string(port) + " indisponível: " + (s ? text : s.error().text));
            logged = true;
        }
        ui::UiSnapshot snap;
        snap.server_on = false;  // nothing listens yet
        snap.notice_text = text;
        (void)snapshots.send(std::move(snap));
        std::this_thread::sleep_for(2s);
    }
}

namespace {

void start_tcp_listener(Core& core, const std::shared_ptr<security::SharedStore>& store, bool debug) {
    Workers& w = core.workers;
    auto listener = platform::TcpListener::bind_any(link::tcp_port);
    if (!listener) {
        const std::string line = "[UPD] TCP " + std::to_string(link::tcp_port) + " indisponível: " + listener.error();
        log::append(line);
        if (debug) std::cout << line << std::endl;
        return;
    }
    log::append("[TCP] porta " + std::to_string(link::tcp_port) + " aberta");
    link::ListenerContext lc;
    lc.listener = std::move(*listener);
    lc.phone_ip = w.phone_ip;
    lc.package_path = w.package_path;  // no package is offered yet: downloads are refused
    lc.link = w.link;
    lc.store = store;
    lc.pairing_slot = core.pairing.slot;
    lc.pairing_answers = core.pairing.answers_rx;
    lc.pairing_outcomes = core.pairing.results_tx;
    lc.app_version_code = [] { return phone_app_version_code.load(); };
    lc.own_uid = platform::current_uid();
    (void)link::start_listener(std::move(lc));
}

// In the order the workers have always started in; a failed clone leaves
// only the workers of its step unstarted.
void start_workers(CoreThreadContext& ctx, Core& core, const std::shared_ptr<security::SharedStore>& store) {
    Workers& w = core.workers;
    const auto s = settings::load();
    auto clone = [&core] { return core.clone_socket(); };

    auto [events_tx, events_rx] = chan::unbounded<link::FeatureEvent>();
    const link::DefaultFolders defaults = link::default_folders();
    link::Folders folders{defaults.received, defaults.backup, defaults.work};
    if (auto custom = link::existing_folder(s.recv_dir)) folders.received = *custom;
    w.link = link::start_sender(std::move(events_tx), folders);

    features::StartContext sctx;
    sctx.clone_socket = clone;
    sctx.link = w.link;
    sctx.app_version_code = [] { return phone_app_version_code.load(); };
    sctx.debug = ctx.debug;
    core.start_features(sctx);
    // After the features' workers, whose channels its handlers hand to.
    (void)start_link_events(core.link_event_handlers(), std::move(events_rx), w.link);

    start_tcp_listener(core, store, ctx.debug);

    if (auto dir = log::captures_dir()) log::prune_captures(*dir);
}

}  // namespace

void run_core(CoreThreadContext ctx) {
    platform::UdpSocket socket = bind_core_socket(ctx.snapshots, protocol::udp_port);
    auto store = std::make_shared<security::SharedStore>();
    store->store = security::load_store();
    Core core(std::move(socket), store, ctx.snapshots, ctx.debug);
    start_workers(ctx, core, store);
    core.pc_sound().output_device = platform::default_output_device_name();
    auto host = platform::host_name();
    core.pc_name = host && utf8::valid(*host) ? std::move(*host) : std::string(pc_fallback_name);
    queue_pending_sends(*core.workers.link);  // of a --send that found no running instance
    sendto::write_entries();
    core.send_menu_place = sendto::written_menu_place();
    core.send_menu_label = i18n::tr("Enviar ao celular pelo Torvi");  // the name write_entries gave it
    core.window_visible = ctx.window_visible;
    core.wake_on(ctx.commands);
    // The core keeps its state across a failed turn and goes on.
    for (;;) worker::guarded("torvi-control", [&] {
        for (;;) core.turn(ctx.commands);
    });
}

}  // namespace torvi::main
