// Starting a private Xvfb for a test: it picks a free display itself and
// writes the number to a pipe, so tests started together never share one.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace torvi::testx {

struct XvfbProcess {
    pid_t pid = 0;         // 0 when it did not start
    std::string display;   // ":N"
    std::string why;       // what failed, when it did
    bool missing = false;  // Xvfb is not installed
};

// `screen` as Xvfb takes it ("1280x800x24"); `extra` goes on its command line.
XvfbProcess start_xvfb(const std::string& screen, const std::vector<std::string>& extra = {});
void stop_xvfb(XvfbProcess& x);

}  // namespace torvi::testx
