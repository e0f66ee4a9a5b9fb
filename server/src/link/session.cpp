#include "link/link.hpp"

#include "base/i18n.hpp"
#include "base/worker.hpp"
#include "link/kinds.hpp"
#include "link/security.hpp"
#include "link/transfer.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace torvi::link {
namespace {

constexpr std::size_t io_buffer_size = 262'208;  // 256 KiB + 64
// Small: a record longer than this is read straight into its destination.
constexpr std::size_t read_buffer_size = 16'384;
constexpr std::size_t length_size = 4;
constexpr std::size_t min_frame = security::record_overhead;  // 29: a kind byte, no payload
constexpr std::size_t max_frame = 1'048'640;                  // 1 MiB + 64

// Reads the frames through one small buffer so that small records cost one
// call, and large ones straight into their destination.
class BufferedReader {
public:
    explicit BufferedReader(platform::TcpStream& s) : s_(s), buf_(read_buffer_size) {}

    std::expected<void, std::string> read_exact(std::span<std::uint8_t> out) {
        std::size_t done = 0;
        while (done < out.size()) {
            if (pos_ == len_) {
                // Behind a large record only the next one's length is taken
                // with it, so that the next chunk too is read straight into
                // its own buffer, not copied there from this one.
                const std::size_t behind = out.size() >= buf_.size() ? length_size : buf_.size();
                auto n = s_.read_some(out.subspan(done), std::span(buf_).first(behind));
                if (!n) return std::unexpected(n.error());
                const std::size_t direct = std::min(*n, out.size() - done);
                done += direct;
                pos_ = 0;
                len_ = *n - direct;
                continue;
            }
            const std::size_t take = std::min(len_ - pos_, out.size() - done);
            std::memcpy(out.data() + done, buf_.data() + pos_, take);
            pos_ += take;
            done += take;
        }
        return {};
    }

private:
    platform::TcpStream& s_;
    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0, len_ = 0;
};

void writer_thread(chan::Receiver<LinkMessage> queue, security::SessionCipher cipher, platform::TcpStream out,
                   std::shared_ptr<platform::TcpStream> shared) {
    protocol::Bytes buffer;
    buffer.reserve(io_buffer_size);
    while (auto m = queue.recv()) {
        if (!security::write_record(out, buffer, cipher, m->kind, m->data())) break;
    }
    // A failed write ends the session too: its next read fails.
    shared->shutdown_both();
}

std::optional<security::Key32> pair_key_of(security::SharedStore& store, const security::Id16& id) {
    std::lock_guard lk(store.mu);
    for (const auto& p : store.store.phones)
        if (p.id == id) return p.key;
    return std::nullopt;
}

// What one session's records reach.
struct DispatchTargets {
    LinkState& link;
    const chan::Sender<LinkMessage>& writer;
    const chan::Sender<FileReply>& replies;
    ReceiveSide& receive;
};

void dispatch(DispatchTargets& to, std::uint8_t k, protocol::ByteView payload) {
    switch (static_cast<LinkKind>(k)) {
    case LinkKind::FileOffer:
    case LinkKind::FileChunk:
    case LinkKind::FileEnd:
    case LinkKind::FileCancel:
        to.receive.handle(k, payload, to.writer);
        return;
    case LinkKind::FileAccept:
    case LinkKind::FileRefuse:
    case LinkKind::FileResult:
        // Never waits: a full channel or a gone file sender drops the reply.
        if (auto r = parse_file_reply(k, payload)) (void)to.replies.try_send(std::move(*r));
        return;
    case LinkKind::KeepAlive:
        (void)to.writer.try_send(LinkMessage{byte(LinkKind::KeepAlive), {}});
        return;
    default:
        if (auto ev = parse_phone_event(k, payload)) post_event(to.link, std::move(*ev));
        return;
    }
}

}  // namespace

void session_thread(std::shared_ptr<LinkState> link, platform::TcpStream conn,
                    std::shared_ptr<security::SharedStore> store, HandshakeOver over) {
    (void)run_session(std::move(link), std::move(conn), std::move(store), {}, std::move(over));
}

std::string run_session(std::shared_ptr<LinkState> link, platform::TcpStream conn,
                        std::shared_ptr<security::SharedStore> store, SessionTimings timings, HandshakeOver over) {
    struct OverOnce {
        HandshakeOver f;
        void operator()() {
            if (f) std::exchange(f, {})();
        }
        ~OverOnce() { (*this)(); }
    } handshake_over{std::move(over)};
    // ---- Handshake: nothing shared is touched until the phone is proven.
    (void)conn.set_recv_timeout(timings.handshake);
    conn.set_nodelay(true);
    security::Id16 phone_id{}, phone_nonce{};
    if (auto r = conn.read_exact(phone_id); !r) return r.error();
    if (auto r = conn.read_exact(phone_nonce); !r) return r.error();
    const auto pair_key = pair_key_of(*store, phone_id);
    if (!pair_key) return "celular não pareado";

    const auto pc_nonce = security::random_array<16>();
    if (auto r = conn.write_all(pc_nonce); !r) return r.error();
    const auto key = security::link_session_key(*pair_key, phone_nonce, pc_nonce);
    security::Mac16 proof{};
    if (auto r = conn.read_exact(proof); !r) return r.error();
    if (!security::ct_eq16(proof, security::phone_proof(key))) return "prova do celular inválida";
    if (auto r = conn.write_all(security::pc_proof(key)); !r) return r.error();
    handshake_over();

    auto send_cipher = security::new_cipher(key);
    auto recv_cipher = security::new_cipher(key);
    (void)conn.set_recv_timeout(timings.receive);
    (void)conn.set_send_timeout(timings.send);
    auto writer_sock = conn.try_clone();
    if (!writer_sock) return writer_sock.error();
    auto shared_sock = conn.try_clone();
    if (!shared_sock) return shared_sock.error();
    auto shared = std::make_shared<platform::TcpStream>(std::move(*shared_sock));

    // ---- The writer, before registration.
    auto [writer, queue] = chan::bounded<LinkMessage>(writer_queue_capacity);
    auto [replies, replies_rx] = chan::bounded<FileReply>(file_reply_capacity);
    try {
        std::thread([q = std::move(queue), c = std::move(send_cipher), out = std::move(*writer_sock),
                     shared]() mutable {
            const std::string name(writer_thread_name);
            platform::set_thread_name(name);
            // A failure ends this session: the reader sees its socket close.
            worker::guarded(
                name, [&] { writer_thread(std::move(q), std::move(c), std::move(out), shared); },
                [&](const std::string&) { shared->shutdown_both(); }, false);
        }).detach();
    } catch (const std::system_error&) {
        // The queue's receiver went with the lambda: every record is refused.
    }

    // ---- Registration; a newer session always takes over.
    std::uint64_t generation = 0;
    {
        std::lock_guard lk(link->mu);
        if (link->session) {
            link->session->socket->shutdown_both();
            link->session.reset();
        }
        generation = ++link->generation_counter;
        link->session = SessionHandle{writer, std::make_shared<chan::Receiver<FileReply>>(std::move(replies_rx)),
                                      shared, generation};
        link->connected = true;
        if (link->status_text.empty() || !link->transfer_active)
            link->status_text = i18n::tr_noop("Celular conectado: arquivos prontos");
    }
    link->wake.notify_all();
    post_event(*link, feature::LinkState{true});
    {
        const auto received = folders(*link).received;
        (void)writer.send(LinkMessage{byte(LinkKind::LinkHello), build_hello(link->link_features, received.native())});
    }

    // ---- The read loop. A failure in it ends the session as a closed
    // connection would: the end below still runs.
    std::string result;
    worker::guarded(
        "torvi-link",
        [&] {
            ReceiveSide receive(link);
            DispatchTargets targets{*link, writer, replies, receive};
            BufferedReader reader(conn);
            // One frame buffer for the whole session, opened in place: a fresh
            // zeroed megabyte per record cost more than the decryption.
            std::vector<std::uint8_t> frame;
            for (;;) {
                std::array<std::uint8_t, length_size> len_bytes{};
                if (auto r = reader.read_exact(len_bytes); !r) {
                    result = r.error();
                    break;
                }
                const std::size_t len = protocol::get_u32(len_bytes, 0);
                if (len < min_frame || len > max_frame) {
                    result = "frame inválido";
                    break;
                }
                std::span<std::uint8_t> into = receive.frame_buffer(len);
                if (into.empty()) {
                    frame.resize(len);
                    into = frame;
                }
                if (auto r = reader.read_exact(into); !r) {
                    result = r.error();
                    break;
                }
                auto opened = security::open_record_in_place(recv_cipher, into);
                if (!opened) {
                    result = "frame não autenticado";
                    break;
                }
                dispatch(targets, opened->kind, opened->data);
            }
            // Leaving the scope abandons a file being received; its partial file
            // stays when it holds bytes.
        },
        [&](const std::string& what) { result = what; }, false);

    // ---- The end: only the current session changes the link state.
    shared->shutdown_both();
    bool removed = false;
    {
        std::lock_guard lk(link->mu);
        if (link->session && link->session->generation == generation) {
            link->session.reset();
            link->connected = false;
            link->transfer_active = false;
            link->status_text = i18n::tr_noop("Celular desconectado");
            removed = true;
        }
    }
    if (removed) {
        post_event(*link, feature::LinkState{false});
        post_event(*link, feature::PhoneScreenShown{0, 0, false});
    }
    link->wake.notify_all();
    conn.close();
    return result;
}

}  // namespace torvi::link
