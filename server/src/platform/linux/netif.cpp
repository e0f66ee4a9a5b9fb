#include "platform/netif.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <map>
#include <net/if.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace torvi::platform {
namespace {

std::string errno_text(int e) { return std::strerror(e); }

// One rtnetlink socket, opened in the calling thread's network namespace.
class Netlink {
public:
    Netlink() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~Netlink() { if (fd_ >= 0) close(fd_); }
    Netlink(const Netlink&) = delete;
    Netlink& operator=(const Netlink&) = delete;
    bool ok() const { return fd_ >= 0; }

    // Sends one request and collects the answers until the dump ends or the
    // acknowledgement arrives. A negative error in the acknowledgement fails.
    std::expected<std::vector<std::vector<std::uint8_t>>, int> request(std::vector<std::uint8_t> msg) {
        auto* h = reinterpret_cast<nlmsghdr*>(msg.data());
        h->nlmsg_len = static_cast<std::uint32_t>(msg.size());
        h->nlmsg_seq = ++seq_;
        const bool dump = (h->nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(fd_, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
            return std::unexpected(errno);
        std::vector<std::vector<std::uint8_t>> out;
        std::vector<std::uint8_t> buf(1 << 16);
        for (;;) {
            ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(errno);
            }
            int left = static_cast<int>(n);
// The kernel's NLMSG_OK compares its u32 length with the int count.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
            for (auto* m = reinterpret_cast<nlmsghdr*>(buf.data()); NLMSG_OK(m, left); m = NLMSG_NEXT(m, left)) {
                if (m->nlmsg_seq != seq_) continue;
                if (m->nlmsg_type == NLMSG_DONE) return out;
                if (m->nlmsg_type == NLMSG_ERROR) {
                    auto* e = static_cast<nlmsgerr*>(NLMSG_DATA(m));
                    if (e->error != 0) return std::unexpected(-e->error);
                    if (!dump) return out;
                    continue;
                }
                auto* p = reinterpret_cast<std::uint8_t*>(m);
                out.emplace_back(p, p + m->nlmsg_len);
            }
#pragma GCC diagnostic pop
        }
    }

private:
    int fd_;
    std::uint32_t seq_ = 0;
};

struct Route {
    rtmsg head{};
    std::map<unsigned short, std::vector<std::uint8_t>> attrs;

    std::optional<std::uint32_t> u32(unsigned short type) const {
        auto it = attrs.find(type);
        if (it == attrs.end() || it->second.size() < 4) return std::nullopt;
        std::uint32_t v;
        std::memcpy(&v, it->second.data(), 4);
        return v;
    }
    std::uint32_t table() const { return u32(RTA_TABLE).value_or(head.rtm_table); }
    std::uint32_t priority() const { return u32(RTA_PRIORITY).value_or(0); }
};

std::vector<std::uint8_t> route_message(std::uint16_t type, std::uint16_t flags, const rtmsg& head) {
    std::vector<std::uint8_t> msg(NLMSG_SPACE(sizeof(rtmsg)), 0);
    auto* h = reinterpret_cast<nlmsghdr*>(msg.data());
    h->nlmsg_type = type;
    h->nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
    std::memcpy(NLMSG_DATA(h), &head, sizeof head);
    return msg;
}

void add_attr(std::vector<std::uint8_t>& msg, unsigned short type, const std::vector<std::uint8_t>& data) {
    const std::size_t at = msg.size();
    msg.resize(at + RTA_SPACE(data.size()), 0);
    auto* a = reinterpret_cast<rtattr*>(msg.data() + at);
    a->rta_type = type;
    a->rta_len = static_cast<unsigned short>(RTA_LENGTH(data.size()));
    if (!data.empty()) std::memcpy(RTA_DATA(a), data.data(), data.size());
}

std::vector<std::uint8_t> u32_bytes(std::uint32_t v) {
    std::vector<std::uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// Default unicast routes of the main table.
std::expected<std::vector<Route>, int> default_routes(Netlink& nl, int family) {
    rtmsg head{};
    head.rtm_family = static_cast<unsigned char>(family);
    auto answers = nl.request(route_message(RTM_GETROUTE, NLM_F_DUMP, head));
    if (!answers) return std::unexpected(answers.error());
    std::vector<Route> routes;
    for (const auto& m : *answers) {
        auto* h = reinterpret_cast<const nlmsghdr*>(m.data());
        if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) continue;
        Route r;
        std::memcpy(&r.head, NLMSG_DATA(h), sizeof r.head);
        int len = static_cast<int>(RTM_PAYLOAD(h));
        for (auto* a = RTM_RTA(static_cast<const rtmsg*>(NLMSG_DATA(h))); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
            auto* p = static_cast<const std::uint8_t*>(RTA_DATA(a));
            r.attrs[a->rta_type] = std::vector<std::uint8_t>(p, p + RTA_PAYLOAD(a));
        }
        if (r.head.rtm_dst_len != 0 || r.head.rtm_type != RTN_UNICAST || r.table() != RT_TABLE_MAIN) continue;
        routes.push_back(std::move(r));
    }
    return routes;
}

std::string driver_of(const std::string& name) {
    std::error_code ec;
    auto target = fs::read_symlink(fs::path("/sys/class/net") / name / "device" / "driver", ec);
    if (ec) return {};
    return target.filename().string();
}

bool is_wireless(const std::string& name) {
    std::error_code ec;
    const fs::path dev = fs::path("/sys/class/net") / name;
    return fs::exists(dev / "phy80211", ec) || fs::exists(dev / "wireless", ec);
}

}  // namespace

std::expected<std::vector<NetInterface>, std::string> list_net_interfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::unexpected(errno_text(errno));
    std::map<std::uint32_t, NetInterface> by_index;
    for (auto* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name) continue;
        const std::uint32_t index = if_nametoindex(a->ifa_name);
        if (index == 0) continue;
        auto& it = by_index[index];
        if (it.name.empty()) {
            it.name = a->ifa_name;
            it.index = index;
            it.driver = driver_of(it.name);
            it.wireless = is_wireless(it.name);
        }
        it.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
        if (!a->ifa_addr) continue;
        if (a->ifa_addr->sa_family == AF_INET6) {
            it.ipv6 = true;
        } else if (a->ifa_addr->sa_family == AF_INET) {
            Ipv4Prefix p;
            std::memcpy(p.addr.data(), &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, 4);
            if (a->ifa_netmask) {
                std::uint32_t mask = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
                p.len = static_cast<std::uint8_t>(std::popcount(mask));
            }
            it.ipv4.push_back(p);
        }
    }
    freeifaddrs(list);

    Netlink nl;
    if (!nl.ok()) return std::unexpected(errno_text(errno));
    auto routes = default_routes(nl, AF_INET);
    if (!routes) return std::unexpected(errno_text(routes.error()));
    for (const auto& r : *routes) {
        auto oif = r.u32(RTA_OIF);
        if (!oif) continue;
        auto it = by_index.find(*oif);
        if (it == by_index.end()) continue;
        auto& n = it->second;
        n.metric = n.default_route ? std::min(n.metric, r.priority()) : r.priority();
        n.default_route = true;
    }

    std::vector<NetInterface> out;
    for (auto& [_, n] : by_index) out.push_back(std::move(n));
    return out;
}

std::expected<void, std::string> set_default_route_metric(std::uint32_t index, IpFamily family,
                                                          std::uint32_t metric) {
    const int af = family == IpFamily::V4 ? AF_INET : AF_INET6;
    Netlink nl;
    if (!nl.ok()) return std::unexpected(errno_text(errno));
    auto routes = default_routes(nl, af);
    if (!routes) return std::unexpected(errno_text(routes.error()));
    for (const auto& r : *routes) {
        if (r.u32(RTA_OIF) != index || r.priority() == metric) continue;
        rtmsg head = r.head;
        head.rtm_flags = 0;
        // Only what defines the route; kernel-kept state (cache info, expiry) is not ours to set.
        auto add = route_message(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_ACK, head);
        for (unsigned short t : {RTA_TABLE, RTA_GATEWAY, RTA_OIF, RTA_PREFSRC, RTA_METRICS, RTA_PREF})
            if (auto it = r.attrs.find(t); it != r.attrs.end()) add_attr(add, t, it->second);
        add_attr(add, RTA_PRIORITY, u32_bytes(metric));
        if (auto done = nl.request(std::move(add)); !done && done.error() != EEXIST)
            return std::unexpected("add: " + errno_text(done.error()));

        auto del = route_message(RTM_DELROUTE, NLM_F_ACK, head);
        for (unsigned short t : {RTA_TABLE, RTA_GATEWAY, RTA_OIF})
            if (auto it = r.attrs.find(t); it != r.attrs.end()) add_attr(del, t, it->second);
        add_attr(del, RTA_PRIORITY, u32_bytes(r.priority()));
        if (auto done = nl.request(std::move(del)); !done && done.error() != ESRCH)
            return std::unexpected("delete: " + errno_text(done.error()));
    }
    return {};
}

}  // namespace torvi::platform
