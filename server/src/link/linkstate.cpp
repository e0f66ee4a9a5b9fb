#include "link/link.hpp"

namespace torvi::link {

bool queue_file(LinkState& link, SendEntry entry) {
    std::lock_guard lk(link.mu);
    if (link.send_queue.size() >= kMaxQueuedFiles) return false;
    link.send_queue.push_back(std::move(entry));
    return true;
}

bool is_connected(LinkState& link) {
    std::lock_guard lk(link.mu);
    return link.connected;
}

bool send_notice(LinkState&, const std::string&, const std::string&, std::uint8_t) {
    return false;  // no link session carries records yet
}

void session_thread(std::shared_ptr<LinkState>, platform::TcpStream conn, std::shared_ptr<security::SharedStore>) {
    conn.close();
}

}  // namespace torvi::link
