#include "update/https.hpp"

#include "base/i18n.hpp"
#include "base/version.hpp"

namespace torvi::appupdate {

const platform::HttpsClient& default_client() {
    static const platform::HttpsClient client(std::string("Torvi-Server/") + version::program);
    return client;
}

std::string no_response_text(long code) {
    return i18n::fill(i18n::tr_noop("sem resposta ({})"), static_cast<unsigned long>(code) & 0xFFFFU);
}

std::string failure_text(const platform::HttpsError& e) {
    using F = platform::HttpsFailure;
    switch (e.kind) {
        case F::NotHttps: return std::string(i18n::tr_noop("só HTTPS"));
        case F::Unavailable: return std::string(i18n::tr_noop("cliente HTTPS (libcurl) indisponível"));
        case F::NoConnection: return i18n::fill(i18n::tr_noop("sem conexão com {}"), e.host);
        case F::NoResponse: return no_response_text(e.code);
        case F::InvalidResponse: return std::string(i18n::tr_noop("resposta inválida"));
        case F::Status: return i18n::fill(i18n::tr_noop("o servidor respondeu {}"), e.code);
        case F::TooLarge: return std::string(i18n::tr_noop("arquivo maior que o esperado"));
        // No catalogue entry: shown as it stands in every language.
        case F::ReadFailed:
        case F::Cancelled: break;
    }
    return "download interrompido";
}

std::expected<void, std::string> https_get(const platform::HttpsClient& client, std::string_view url,
                                           std::uint64_t limit, const platform::ChunkHandler& on_chunk) {
    auto r = client.get(url, limit, on_chunk);
    if (!r) return std::unexpected(failure_text(r.error()));
    return {};
}

}  // namespace torvi::appupdate
