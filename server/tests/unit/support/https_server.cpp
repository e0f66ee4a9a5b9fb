#include "support/https_server.hpp"

#include "build_paths.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace torvi::testing {

namespace {

int run_quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace

HttpsServer::HttpsServer(bool trusted, std::filesystem::path root) {
    char tmpl[] = "/tmp/torvi-https.XXXXXX";
    if (!::mkdtemp(tmpl)) {
        why_ = "mkdtemp failed";
        return;
    }
    dir_ = tmpl;
    const std::string d = dir_.string();
    const std::string san = "subjectAltName=DNS:update.test,DNS:other.test,IP:127.0.0.1";
    bool made = run_quiet("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=TorviTestCA -keyout " + d +
                          "/ca.key -out " + d + "/ca.pem") == 0;
    if (made && trusted) {
        std::FILE* ext = std::fopen((d + "/ext.cnf").c_str(), "w");
        if (ext) {
            std::fputs((san + "\n").c_str(), ext);
            std::fclose(ext);
        }
        made = ext && run_quiet("openssl req -newkey rsa:2048 -nodes -subj /CN=update.test -keyout " + d +
                                "/server.key -out " + d + "/server.csr") == 0 &&
               run_quiet("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                         "/ca.key -CAcreateserial -days 2 -extfile " + d + "/ext.cnf -out " + d + "/server.pem") == 0;
    } else if (made) {
        made = run_quiet("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=update.test -addext '" + san +
                         "' -keyout " + d + "/server.key -out " + d + "/server.pem") == 0;
    }
    if (!made) {
        missing_ = !torvi::testx::on_path("openssl");
        why_ = missing_ ? "openssl (package openssl) is not installed" : "openssl could not make the test certificates";
        return;
    }
    int out[2];
    if (::pipe(out) != 0) {
        why_ = "pipe failed";
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> args{"python3",  std::string(torvi::build_paths::source_dir) + "/server/tests/unit/support/https_server.py",
                                  "--cert",   d + "/server.pem",
                                  "--key",    d + "/server.key",
                                  "--root",   root.empty() ? d : root.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        pid_ = -1;
        ::close(out[0]);
        missing_ = true;
        why_ = "python3 is not installed";
        return;
    }
    FILE* f = ::fdopen(out[0], "r");
    if (f && std::fscanf(f, "%d", &port_) != 1) port_ = 0;
    if (f) std::fclose(f);
    if (port_ <= 0) why_ = "the test HTTPS server exited before it gave its port";
}

HttpsServer::~HttpsServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

}  // namespace torvi::testing
