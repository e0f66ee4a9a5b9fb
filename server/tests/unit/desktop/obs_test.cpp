#include "desktop/deckcore.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <array>
#include <boost/asio/write.hpp>
#include <thread>

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;
namespace dc = torvi::deckcore;

namespace {

constexpr const char* test_salt = "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=";
constexpr const char* test_challenge = "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=";
// base64(sha256(base64(sha256("supersecret" + salt)) + challenge)), worked out with the openssl tool.
constexpr const char* expected_auth = "sQBlPUYd9mki/3XVFBp4Pt08FCMWdMVIqnFWdEitUME=";

struct Script {
    bool challenge = false;        // Hello asks for authentication
    bool silent = false;           // accepts the connection and says nothing
    bool event_first = false;      // an event arrives before the answer
    std::string answer_status = R"({"result":true,"code":100})";
    std::string answer = {};       // sent in place of the usual answer
    bool close_on_request = false; // closes the WebSocket instead of answering
    bool drop_on_request = false;  // drops the TCP connection instead of answering
};

// A small OBS WebSocket server on a free loopback port, for one connection.
class FakeObs {
public:
    explicit FakeObs(Script s) : script_(std::move(s)), acceptor_(ioc_, {net::ip::make_address("127.0.0.1"), 0}) {
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeObs() {
        {
            std::lock_guard lk(mu_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    std::vector<std::string> received() {
        std::lock_guard lk(mu_);
        return received_;
    }

private:
    void serve() {
        beast::error_code ec;
        tcp::socket sock(ioc_);
        acceptor_.accept(sock, ec);
        if (ec) return;
        if (script_.silent) {
            std::unique_lock lk(mu_);
            cv_.wait(lk, [&] { return done_; });
            return;
        }
        websocket::stream<tcp::socket> ws(std::move(sock));
        ws.accept(ec);
        if (ec) return;
        const std::string auth = script_.challenge ? std::string(R"(,"authentication":{"challenge":")") + test_challenge +
                                                         R"(","salt":")" + test_salt + "\"}"
                                                   : "";
        send(ws, R"({"op":0,"d":{"obsWebSocketVersion":"5.1.0","rpcVersion":1)" + auth + "}}");
        const auto identify = read(ws);
        if (!identify) return;
        if (script_.challenge && identify->find(expected_auth) == std::string::npos) {
            ws.close(websocket::close_reason(static_cast<websocket::close_code>(4009), "Authentication failed."), ec);
            return;
        }
        send(ws, R"({"op":2,"d":{"negotiatedRpcVersion":1}})");
        const auto request = read(ws);
        if (!request) return;
        if (script_.close_on_request) {
            ws.close(websocket::close_code::going_away, ec);
            return;
        }
        if (script_.drop_on_request) {
            ws.next_layer().close(ec);
            return;
        }
        if (script_.event_first)
            send(ws, R"({"op":5,"d":{"eventType":"RecordStateChanged","eventIntent":64,"eventData":{"outputActive":false}}})");
        if (!script_.answer.empty())
            send(ws, script_.answer);
        else
            send(ws, R"({"op":7,"d":{"requestType":"ToggleRecord","requestId":"torvi","requestStatus":)" +
                         script_.answer_status + "}}");
        beast::flat_buffer buf;
        ws.read(buf, ec);  // the client's close
    }

    void send(websocket::stream<tcp::socket>& ws, const std::string& text) {
        beast::error_code ec;
        ws.text(true);
        ws.write(net::buffer(text), ec);
    }

    std::optional<std::string> read(websocket::stream<tcp::socket>& ws) {
        beast::flat_buffer buf;
        beast::error_code ec;
        ws.read(buf, ec);
        if (ec) return std::nullopt;
        std::lock_guard lk(mu_);
        received_.push_back(beast::buffers_to_string(buf.data()));
        return received_.back();
    }

    Script script_;
    net::io_context ioc_;
    tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::vector<std::string> received_;
};

dc::ObsTarget at(std::uint16_t port) { return {"127.0.0.1", port, 500ms}; }

}  // namespace

TEST(ObsCommands, ParsedAndEscaped) {
    struct Case {
        const char* command;
        std::optional<std::pair<std::string, std::string>> want;
    };
    const Case cases[] = {
        {"record", {{"ToggleRecord", "{}"}}},
        {" record : start ", {{"StartRecord", "{}"}}},
        {"record:toggle", {{"ToggleRecord", "{}"}}},
        {"stream:stop", {{"StopStream", "{}"}}},
        {"stream", {{"ToggleStream", "{}"}}},
        {"scene: Cena 2", {{"SetCurrentProgramScene", R"({"sceneName":"Cena 2"})"}}},
        {"scene:a\"b\tc\\d\ne", {{"SetCurrentProgramScene", R"({"sceneName":"a\"b\u0009c\\d\ne"})"}}},
        {"scene:", std::nullopt},
        {"Record", std::nullopt},
        {"record:START", std::nullopt},
        {"dance", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = dc::parse_obs_command(c.command);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.command;
        if (got) {
            EXPECT_EQ(got->type, c.want->first) << c.command;
            EXPECT_EQ(got->data, c.want->second) << c.command;
        }
    }
    EXPECT_EQ(dc::obs_auth("supersecret", test_salt, test_challenge), expected_auth);
    EXPECT_EQ(dc::json_field(R"({"comment":"a \"b\" c"})", "comment"), "a \\");
    EXPECT_EQ(dc::json_field(R"({"comment" : "x"})", "comment"), std::nullopt);
    EXPECT_EQ(dc::json_field(R"({"comment":"open)", "comment"), "open");
}

TEST(ObsRequests, AgainstAFakeServer) {
    struct Case {
        const char* what;
        Script script;
        const char* password;
        bool ok;
        const char* want;
    };
    const Case cases[] = {
        {"no challenge", {}, "", true, "OBS: ToggleRecord"},
        {"challenge and salt", {.challenge = true}, "supersecret", true, "OBS: ToggleRecord"},
        {"wrong password", {.challenge = true}, "nope", false, "OBS recusou a senha do WebSocket"},
        {"an event before the answer", {.event_first = true}, "", true, "OBS: ToggleRecord"},
        {"refused with a comment", {.answer_status = R"({"result":false,"code":501,"comment":"Not recording."})"}, "",
         false, "OBS: Not recording."},
        {"refused without one", {.answer_status = R"({"result":false,"code":501})"}, "", false,
         "OBS: pedido recusado"},
    };
    for (const auto& c : cases) {
        FakeObs obs(c.script);
        const auto r = dc::obs_request(c.password, "record", at(obs.port()));
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.text, c.want) << c.what;
        const auto got = obs.received();
        ASSERT_FALSE(got.empty()) << c.what;
        if (c.script.challenge) {
            EXPECT_NE(got[0].find(R"("authentication":")"), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(got[0], R"({"op":1,"d":{"rpcVersion":1}})") << c.what;
        }
        if (c.ok) {
            EXPECT_EQ(got.at(1), R"({"op":6,"d":{"requestType":"ToggleRecord","requestId":"torvi","requestData":{}}})")
                << c.what;
        }
    }
}

// Any program may listen on OBS's port: fields of other types are no answer,
// never the end of the process.
TEST(ObsRequests, AnswersWithOtherTypesAreFailures) {
    const char* answers[] = {
        R"({"op":"7","d":{"requestId":"torvi","requestStatus":{"result":true}}})",
        R"({"op":7.5,"d":{"requestId":"torvi"}})",
        R"({"op":7,"d":"torvi"})",
        R"({"op":7,"d":{"requestId":7,"requestStatus":{"result":true}}})",
        R"({"op":7,"d":{"requestId":["torvi"]}})",
        R"([7,"torvi"])",
    };
    for (const char* answer : answers) {
        FakeObs obs({.answer = answer});
        const auto r = dc::obs_request("", "record", at(obs.port()));
        EXPECT_FALSE(r.ok) << answer;
        EXPECT_EQ(r.text, "O OBS não respondeu em 3 s") << answer;
    }
}

TEST(ObsRequests, NoServerAndASilentOne) {
    std::uint16_t free_port = 0;
    {
        net::io_context ioc;
        tcp::acceptor a(ioc, {net::ip::make_address("127.0.0.1"), 0});
        free_port = a.local_endpoint().port();
    }
    auto r = dc::obs_request("", "record", at(free_port));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "OBS não está aberto (ou o WebSocket está desligado em Ferramentas → WebSocket)");

    // An unknown command connects to nothing at all.
    r = dc::obs_request("", "Record", at(free_port));
    EXPECT_EQ(r.text, "comando OBS desconhecido: “Record”");

    FakeObs silent({.silent = true});
    r = dc::obs_request("", "record", at(silent.port()));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "O OBS não respondeu em 3 s");
}

// OBS's own refusals and its going away mid-request are the program's texts,
// OBS's comment kept where it sent one.
TEST(ObsRequests, RefusalsAndLossAreOwnTexts) {
    struct Case {
        const char* command;
        Script script;
        const char* want;
    };
    const Case cases[] = {
        {"record:start", {.answer_status = R"({"result":false,"code":500,"comment":"Output running."})"},
         "O OBS já está gravando (OBS: Output running.)"},
        {"record:stop", {.answer_status = R"({"result":false,"code":501})"}, "O OBS não está gravando"},
        {"stream:start", {.answer_status = R"({"result":false,"code":500})"}, "O OBS já está transmitindo"},
        {"stream:stop", {.answer_status = R"({"result":false,"code":501,"comment":"Not streaming."})"},
         "O OBS não está transmitindo (OBS: Not streaming.)"},
        // A scene has no output to be running: OBS's comment as it came.
        {"scene:X", {.answer_status = R"({"result":false,"code":501,"comment":"No scene."})"}, "OBS: No scene."},
        {"record", {.close_on_request = true}, "O OBS fechou a conexão durante o pedido"},
        {"record", {.drop_on_request = true}, "O OBS fechou a conexão durante o pedido"},
    };
    for (const auto& c : cases) {
        FakeObs obs(c.script);
        const auto r = dc::obs_request("", c.command, at(obs.port()));
        EXPECT_FALSE(r.ok) << c.command;
        EXPECT_EQ(r.text, c.want) << c.command;
    }
}

// Another program on OBS's port: a web server that declines the WebSocket,
// and one that speaks no HTTP at all. The text says so, in the program's words.
TEST(ObsRequests, AnotherProgramOnThePortIsNotObs) {
    for (const std::string answer : {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "SSH-2.0-OpenSSH_9.2\r\n"}) {
        SCOPED_TRACE(answer);
        net::io_context ioc;
        tcp::acceptor acceptor(ioc, {net::ip::make_address("127.0.0.1"), 0});
        std::thread other([&] {
            beast::error_code ec;
            tcp::socket sock(ioc);
            acceptor.accept(sock, ec);
            if (ec) return;
            std::array<char, 1024> buf{};
            (void)sock.read_some(net::buffer(buf), ec);
            net::write(sock, net::buffer(answer), ec);
            sock.shutdown(tcp::socket::shutdown_send, ec);
        });
        const auto r = dc::obs_request("", "record", at(acceptor.local_endpoint().port()));
        other.join();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, "Outro programa, não o OBS, responde na porta do OBS");
    }
}
