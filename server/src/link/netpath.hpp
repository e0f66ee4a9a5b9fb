// The phone's USB network path.
#pragma once

#include <string>

namespace torvi::netpath {

// The elevated `--net-metric` run; returns the process exit code:
// 0 done, 1 IPv4 metric not set, 2 bad arguments, 3 no USB tethering adapter.
int set_metric(const std::string& ipv4_index, const std::string& ipv6_index);

}  // namespace torvi::netpath
