// A local HTTPS server for one test, with a throwaway CA made at start: the
// client trusts the CA's file and reaches "update.test" at the server's port.
#pragma once

#include "need.hpp"

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace torvi::testing {

class HttpsServer {
public:
    // `trusted` false: the certificate is self-signed and the CA file does
    // not vouch for it. `root` holds the files served under /files/.
    explicit HttpsServer(bool trusted = true, std::filesystem::path root = {});
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    bool ok() const { return port_ > 0; }
    const std::string& why() const { return why_; }
    // openssl or python3 is not installed: the only reason to skip.
    bool missing() const { return missing_; }
    std::string url(const std::string& path) const { return "https://update.test/" + path; }
    std::string connect_target() const { return "127.0.0.1:" + std::to_string(port_); }
    // The CA to give the client; an untrusted server's CA did not sign its certificate.
    std::string ca_file() const { return (dir_ / "ca.pem").string(); }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string why_;
    bool missing_ = false;
};

}  // namespace torvi::testing
