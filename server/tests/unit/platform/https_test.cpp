// Fetching over http(s) against a local Python server: what comes back, what
// is refused, and that an untrusted certificate fails.
#include "platform/https.hpp"

#include "support/fake_bus.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using torvi::platform::http_get;
using torvi::platform::HttpRequest;
using namespace std::chrono_literals;

namespace {

constexpr const char* server_script = R"(
import http.server, socketserver, ssl, sys, time
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path == '/ok': self.reply(b'hello')
        elif self.path == '/big': self.reply(b'x' * 2000000)
        elif self.path == '/hang': time.sleep(30)
        elif self.path == '/missing': self.send_error(404)
        elif self.path.startswith('/to/'):
            self.send_response(302); self.send_header('Location', self.path[4:].replace('|', '/')); self.end_headers()
    def reply(self, body):
        self.send_response(200); self.send_header('Content-Length', str(len(body))); self.end_headers(); self.wfile.write(body)
class S(socketserver.ThreadingMixIn, http.server.HTTPServer): daemon_threads = True
s = S(('127.0.0.1', 0), H)
if len(sys.argv) > 2:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(sys.argv[2], sys.argv[3])
    s.socket = ctx.wrap_socket(s.socket, server_side=True)
open(sys.argv[1] + '.tmp', 'w').write(str(s.server_address[1])); __import__('os').rename(sys.argv[1] + '.tmp', sys.argv[1])
s.serve_forever()
)";

class Server {
public:
    explicit Server(bool tls) {
        dir_ = fs::temp_directory_path() / ("torvi-http-" + std::to_string(::getpid()) + (tls ? "s" : ""));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "s.py") << server_script;
        std::string cmd = "/usr/bin/python3 " + (dir_ / "s.py").string() + " " + (dir_ / "port").string();
        if (tls) {
            const auto key = (dir_ / "k.pem").string(), cert = (dir_ / "c.pem").string();
            torvi::test::run_out("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                 "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null");
            cmd += " " + cert + " " + key;
        }
        pid_ = std::atoi(torvi::test::run_out(cmd + " >/dev/null 2>&1 & echo $!").c_str());
        const auto end = std::chrono::steady_clock::now() + torvi::testx::start_deadline;
        while (!fs::exists(dir_ / "port") && std::chrono::steady_clock::now() < end && pid_ > 0 && ::kill(pid_, 0) == 0)
            std::this_thread::sleep_for(25ms);
        std::ifstream(dir_ / "port") >> port_;
        if (port_ == 0)
            why_ = fs::exists(dir_ / "port") || pid_ <= 0 || ::kill(pid_, 0) != 0
                       ? "the Python test server exited before it gave its port"
                       : "the Python test server gave no port within " +
                             std::to_string(torvi::testx::start_deadline.count()) + " s";
    }
    ~Server() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    int port() const { return port_; }
    bool up() const { return port_ != 0; }
    // python3 is there for every test; only a start can fail.
    bool missing() const { return false; }
    const std::string& why() const { return why_; }

private:
    fs::path dir_;
    int pid_ = 0;
    int port_ = 0;
    std::string why_;
};

HttpRequest req(const std::string& url, bool http = true) {
    HttpRequest r;
    r.url = url;
    r.allow_http = http;
    r.timeout = 3s;
    r.max_bytes = 1000;
    return r;
}

TEST(Http, FetchesCutsAndRefuses) {
    Server s(false);
    TORVI_NEED(s);
    const std::string base = "http://127.0.0.1:" + std::to_string(s.port());

    auto ok = http_get(req(base + "/ok"));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(std::string(ok->bytes.begin(), ok->bytes.end()), "hello");
    EXPECT_FALSE(ok->cut);

    auto big = http_get(req(base + "/big"));
    ASSERT_TRUE(big) << big.error();
    EXPECT_EQ(big->bytes.size(), 1000u);
    EXPECT_TRUE(big->cut);

    // A redirect within the allowed schemes is followed.
    EXPECT_TRUE(http_get(req(base + "/to/" + "|ok")));

    for (const auto& url : {base + "/to/file:||etc|passwd", base + "/to/ftp:||127.0.0.1|x", base + "/missing",
                            base + "/hang", std::string("file:///etc/passwd"), std::string("gopher://127.0.0.1/")}) {
        auto r = req(url);
        r.timeout = 1s;
        EXPECT_FALSE(http_get(r)) << url;
    }
    // Plain http only where the caller allows it.
    EXPECT_FALSE(http_get(req(base + "/ok", false)));
}

TEST(Http, AnUntrustedCertificateFails) {
    Server s(true);
    TORVI_NEED(s);
    const auto r = http_get(req("https://127.0.0.1:" + std::to_string(s.port()) + "/ok", false));
    EXPECT_FALSE(r);
}

}  // namespace
