#include "link/link.hpp"

namespace torvi::link {

void session_thread(std::shared_ptr<LinkState>, platform::TcpStream conn, std::shared_ptr<security::SharedStore>) {
    conn.close();
}

}  // namespace torvi::link
