#include "desktop/deckcore.hpp"

#include "base/i18n.hpp"
#include "base/utf8.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace torvi::deckcore {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::string_view obs_not_open =
    i18n::tr_noop("OBS não está aberto (ou o WebSocket está desligado em Ferramentas → WebSocket)");
constexpr std::string_view obs_refused = i18n::tr_noop("OBS recusou a senha do WebSocket");
constexpr std::string_view obs_silent = i18n::tr_noop("O OBS não respondeu em 3 s");
constexpr std::string_view obs_closed = i18n::tr_noop("O OBS fechou a conexão durante o pedido");
constexpr std::string_view not_obs = i18n::tr_noop("Outro programa, não o OBS, responde na porta do OBS");

std::string base64_sha256(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
    std::string out(4 * ((len + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(len));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// One exchange with OBS. Beast's blocking calls ignore a receive time-out, so
// every step runs asynchronously on a private io_context under a deadline.
class ObsSession {
public:
    explicit ObsSession(const ObsTarget& t) : target_(t), ws_(ioc_) {}

    std::expected<void, std::string> connect() {
        beast::error_code ec;
        tcp::resolver resolver(ioc_);
        const auto found = resolver.resolve(target_.host, std::to_string(target_.port), ec);
        if (ec) return std::unexpected(std::string(obs_not_open));
        beast::get_lowest_layer(ws_).connect(found, ec);
        if (ec) return std::unexpected(std::string(obs_not_open));
        beast::get_lowest_layer(ws_).expires_after(target_.read_timeout);
        ws_.async_handshake(target_.host + ":" + std::to_string(target_.port), "/", [&](beast::error_code e) { ec = e; });
        run();
        if (ec) return std::unexpected(error_text(ec));
        return {};
    }

    // The next text message; binary ones are skipped. Before the request a
    // close is OBS refusing us, after it OBS going away.
    std::expected<std::string, std::string> read_text(Clock::time_point deadline, bool close_is_refusal = true) {
        for (;;) {
            beast::flat_buffer buf;
            beast::error_code ec;
            beast::get_lowest_layer(ws_).expires_at(deadline);
            ws_.async_read(buf, [&](beast::error_code e, std::size_t) { ec = e; });
            run();
            if (ec == websocket::error::closed && close_is_refusal) return std::unexpected(std::string(obs_refused));
            if (ec) return std::unexpected(error_text(ec));
            if (ws_.got_text()) return beast::buffers_to_string(buf.data());
        }
    }

    std::expected<std::string, std::string> read_text() { return read_text(Clock::now() + target_.read_timeout); }

    std::expected<void, std::string> send(const std::string& text) {
        beast::error_code ec;
        beast::get_lowest_layer(ws_).expires_after(target_.read_timeout);
        ws_.text(true);
        ws_.async_write(net::buffer(text), [&](beast::error_code e, std::size_t) { ec = e; });
        run();
        if (ec) return std::unexpected(error_text(ec));
        return {};
    }

    void close() {
        beast::get_lowest_layer(ws_).expires_after(target_.read_timeout);
        ws_.async_close(websocket::close_code::normal, [](beast::error_code) {});
        run();
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

private:
    void run() {
        ioc_.restart();
        ioc_.run();
    }

    ObsTarget target_;
    net::io_context ioc_;
    websocket::stream<beast::tcp_stream> ws_;
};

// A refusal OBS marks with a status code of its own: the output to start
// already runs (500) or the one to stop does not (501).
std::optional<std::string_view> refusal_text(std::string_view type, int code) {
    const bool record = type.ends_with("Record");
    if (!record && !type.ends_with("Stream")) return std::nullopt;
    if (code == 500 && type.starts_with("Start"))
        return record ? i18n::tr_noop("O OBS já está gravando") : i18n::tr_noop("O OBS já está transmitindo");
    if (code == 501 && type.starts_with("Stop"))
        return record ? i18n::tr_noop("O OBS não está gravando") : i18n::tr_noop("O OBS não está transmitindo");
    return std::nullopt;
}

int status_code(const std::string& answer) {
    const auto j = nlohmann::json::parse(answer, nullptr, false);
    const auto code = j.is_object() && j.contains("d") && j["d"].is_object() && j["d"].contains("requestStatus")
                          ? j["d"]["requestStatus"].value("code", nlohmann::json())
                          : nlohmann::json();
    return code.is_number_integer() ? code.get<int>() : 0;
}

// OBS also sends events; the answer is the op 7 message with our id. Any
// program may listen on OBS's port: a field of another type is no answer.
bool is_our_answer(const std::string& text) {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return false;
    const auto op = j.find("op");
    if (op == j.end() || !op->is_number_integer() || *op != 7) return false;
    const auto d = j.find("d");
    if (d == j.end() || !d->is_object()) return false;
    const auto id = d->find("requestId");
    return id != d->end() && id->is_string() && *id == "torvi";
}

}  // namespace

std::string obs_auth(std::string_view password, std::string_view salt, std::string_view challenge) {
    const std::string secret = base64_sha256(std::string(password) + std::string(salt));
    return base64_sha256(secret + std::string(challenge));
}

deck::DeckResult obs_request(std::string_view password, std::string_view command, const ObsTarget& target) {
    const auto request = parse_obs_command(command);
    if (!request) return deck::failure(i18n::fill(i18n::tr_noop("comando OBS desconhecido: “{}”"), command));

    ObsSession obs(target);
    if (auto c = obs.connect(); !c) return deck::failure(c.error());
    const auto step = [&]() -> std::expected<std::string, std::string> {
        auto hello = obs.read_text();
        if (!hello) return std::unexpected(hello.error());
        const auto challenge = json_field(*hello, "challenge");
        const auto salt = json_field(*hello, "salt");
        std::string auth;
        if (challenge && salt) auth = ",\"authentication\":\"" + obs_auth(password, *salt, *challenge) + "\"";
        if (auto s = obs.send("{\"op\":1,\"d\":{\"rpcVersion\":1" + auth + "}}"); !s) return std::unexpected(s.error());
        auto identified = obs.read_text();
        if (!identified) return std::unexpected(identified.error());
        if (identified->find("\"op\":2") == std::string::npos) return std::unexpected(std::string(obs_refused));
        if (auto s = obs.send("{\"op\":6,\"d\":{\"requestType\":\"" + request->type +
                              "\",\"requestId\":\"torvi\",\"requestData\":" + request->data + "}}");
            !s)
            return std::unexpected(s.error());
        const auto deadline = Clock::now() + target.read_timeout;
        for (;;) {
            auto answer = obs.read_text(deadline, false);
            if (!answer) return answer;
            if (is_our_answer(*answer)) return answer;
        }
    }();
    obs.close();
    if (!step) return deck::failure(step.error());
    if (step->find("\"result\":true") != std::string::npos) return deck::success(i18n::fill("OBS: {}", request->type));
    const auto comment = json_field(*step, "comment");
    if (const auto text = refusal_text(request->type, status_code(*step)))
        return deck::failure(comment ? i18n::fill(i18n::tr_noop("{} (OBS: {})"), *text, *comment) : std::string(*text));
    return deck::failure(i18n::fill("OBS: {}", comment.value_or(std::string(i18n::tr_noop("pedido recusado")))));
}

std::string error_text(const boost::system::error_code& ec) {
    namespace error = boost::asio::error;
    if (ec == beast::error::timeout) return std::string(obs_silent);
    if (ec == error::eof || ec == error::connection_reset || ec == error::broken_pipe ||
        ec == error::connection_aborted || ec == websocket::error::closed)
        return std::string(obs_closed);
    // Something that speaks no WebSocket, or declines it, is not OBS.
    const auto& http_errors = beast::http::make_error_code(beast::http::error::bad_version).category();
    if (ec == websocket::condition::handshake_failed ||
        (ec.category() == http_errors && ec != beast::http::error::end_of_stream))
        return std::string(not_obs);
    return i18n::fill("OBS: {}", ec.message());
}

}  // namespace torvi::deckcore
