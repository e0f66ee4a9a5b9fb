#include "link/link.hpp"
#include "link/linkcore.hpp"

namespace torvi::link {

bool send_notice(LinkState& link, const std::string& title, const std::string& body, std::uint8_t sound) {
    protocol::Bytes p;
    p.push_back(sound);
    linkcore::write_str(p, title);
    linkcore::write_str(p, body);
    return send(link, 21, std::move(p));
}

bool send_notification_reply(LinkState&, std::uint64_t, const std::string&) { return false; }

void send_dismiss(LinkState&, std::uint64_t) {}

bool send_fetch_file(LinkState&, const std::string&, bool) { return false; }

}  // namespace torvi::link
