// The update's one HTTPS GET: the platform client with the program's user
// agent, its failures as the texts the log and the window show.
#pragma once

#include "platform/https.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace torvi::appupdate {

// The system's CA store and proxy; "Torvi-Server/<version>".
const platform::HttpsClient& default_client();

// Failures are Portuguese texts, already filled in.
std::expected<void, std::string> https_get(const platform::HttpsClient& client, std::string_view url,
                                           std::uint64_t limit, const platform::ChunkHandler& on_chunk);

std::string failure_text(const platform::HttpsError& e);

// "sem resposta ({})" with the low 16 bits of the client's error code.
std::string no_response_text(long code);

}  // namespace torvi::appupdate
