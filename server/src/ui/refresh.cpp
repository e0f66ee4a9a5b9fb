#include "ui/refresh.hpp"

#include "base/i18n.hpp"
#include "base/utf8.hpp"
#include "base/version.hpp"
#include "ui/lists.hpp"
#include "ui/root.hpp"

#include <QString>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

namespace torvi::ui {
namespace {

using i18n::tr;
using i18n::tr_fill;

// Fixed decimals with '.', whatever the process locale says.
template <class F>
std::string fixed(F value, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, r.ec == std::errc() ? r.ptr : buf);
}

int clamp_int(std::uint64_t v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

// The dBm value with U+2212 for its minus sign.
std::string dbm_text(int rssi) {
    if (rssi >= 0) return std::to_string(rssi);
    return "\u2212" + std::to_string(-rssi);
}

std::string wifi_band(std::uint16_t mhz) {
    if (mhz >= 2400 && mhz <= 2500) return i18n::format_decimal(2.4, 1) + " GHz";
    if (mhz >= 4900 && mhz <= 5900) return "5 GHz";
    if (mhz >= 5925 && mhz <= 7125) return "6 GHz";
    return {};
}

std::string network_text(const PhoneReport& r) {
    if (r.on_usb) return tr("Cabo USB");
    if (r.wifi_rssi >= 0) return {};
    const std::string band = wifi_band(r.wifi_mhz);
    std::string out = band.empty() ? "Wi-Fi" : i18n::fill("Wi-Fi {}", band);
    const int rssi = r.wifi_rssi;
    const std::string quality = rssi >= -55   ? tr("ótimo")
                                : rssi >= -67 ? tr("bom")
                                : rssi >= -75 ? tr("regular")
                                              : tr("fraco");
    out += " · " + tr_fill("sinal {} ({} dBm)", quality, dbm_text(rssi));
    if (r.link_mbps != 0) out += " · " + std::to_string(r.link_mbps) + " Mbps";
    return out;
}

int signal_level(const PhoneReport& r) {
    if (r.on_usb) return 0;
    if (r.wifi_rssi < -75) return 2;
    if (r.wifi_rssi <= -68) return 1;
    return 0;
}

void status_and_connection(const UiSnapshot& s, WindowValues& v) {
    const bool phone = s.peer.has_value();
    v.phone_present = phone;
    v.status_title = !s.server_on             ? tr("Servidor desligado")
                     : phone && s.streaming   ? tr("Transmitindo")
                     : phone                  ? tr("Conectado")
                                              : tr("Aguardando celular");
    if (!s.server_on) v.status_detail = tr("Ligue no menu ao lado para o celular conectar");
    else if (phone && s.streaming) v.status_detail = s.phone_name + " · " + s.stream_text;
    else if (!phone) v.status_detail = tr("Abra o Torvi no celular e toque em Conectar");
    else if (s.app_switches_sound) v.status_detail = tr_fill("{} · som do PC desligado", s.phone_name);
    else v.status_detail = tr_fill("{} · som do PC desligado (app antigo: ligue ao lado)", s.phone_name);
    if (!s.phone_address.empty())
        v.link_text = (s.peer_on_usb ? tr("Cabo USB") : tr("Rede")) + " · " + s.phone_address;
    v.latency_text = i18n::format_decimal(s.latency_ms, 1) + " ms";
    v.stream_kbps_text = std::to_string(s.stream_kbps) + " kbps";
    if (phone) v.latency_chart = latency_chart_path(s.latency_history);
}

void battery_and_phone_card(const UiSnapshot& s, WindowValues& v) {
    const bool phone = s.peer.has_value();
    const bool battery_known = phone && s.battery_percent >= 0;
    v.battery_percent = battery_known ? s.battery_percent : -1;
    if (!battery_known) {
        v.battery_detail_text = tr("Disponível com o celular pareado");
    } else {
        const long temp = std::lround(s.battery_temp_c);
        v.battery_detail_text = s.battery_charging         ? tr_fill("{} °C · carregando", temp)
                                : s.battery_percent <= 20 ? tr_fill("{} °C · baixa", temp)
                                                          : tr_fill("{} °C", temp);
    }
    v.phone_card_state = !phone ? 0 : (s.phone_report || s.battery_percent >= 0) ? 2 : 1;
    v.phone_card_name = phone ? s.phone_name : std::string();
    v.phone_card_hint =
        !phone ? tr("Conecte o celular para ver aqui a bateria, a memória, o armazenamento e a rede dele")
        : s.phone_paired
            ? tr("Aguardando o primeiro relatório do celular…")
            : tr("Pareie o celular (no app: Ajustes → Parear com este PC) para ver bateria, memória e rede");

    if (!phone || !s.phone_report) {
        v.memory_percent_text = "—";
        v.memory_used = -1.0;
        v.storage_free_text = "—";
        v.storage_used = -1.0;
        return;  // the other report texts stay empty, thermal, USB and signal keep
    }
    const PhoneReport& r = *s.phone_report;
    v.memory_percent_text = std::to_string(r.memory_used_percent) + "%";
    v.memory_used = static_cast<float>(r.memory_used_percent) / 100.0f;
    if (r.memory_total_known) {
        // 64 bits: a large total times the percentage overflows 32.
        const std::uint64_t used = std::uint64_t{r.memory_used_percent} * r.memory_total_mib / 100;
        v.memory_detail_text =
            tr_fill("{} de {}", format_megabytes(used), format_megabytes(r.memory_total_mib));
    } else {
        v.memory_detail_text = tr("em uso");
    }
    v.storage_free_text = format_megabytes(r.storage_free_mib);
    if (r.storage_total_mib != 0) {
        // A phone that reports more free than total still shows a full bar, not a negative one.
        const float used = 1.0f - static_cast<float>(r.storage_free_mib) / static_cast<float>(r.storage_total_mib);
        v.storage_used = std::clamp(used, 0.0f, 1.0f);
        v.storage_detail_text = tr_fill("livres de {}", format_megabytes(r.storage_total_mib));
    } else {
        v.storage_used = -1.0;
        v.storage_detail_text = tr("livres");
    }
    static constexpr std::string_view thermal[] = {
        i18n::tr_noop("Temperatura normal"), i18n::tr_noop("Levemente aquecido"),
        i18n::tr_noop("Aquecido"), i18n::tr_noop("Muito quente")};
    static constexpr int thermal_levels[] = {0, 0, 1, 2};
    const std::size_t t = std::min<std::size_t>(r.thermal_state, 3);
    v.thermal_text = tr(thermal[t]);
    v.thermal_level = thermal_levels[t];
    v.battery_saver = r.battery_saver;
    v.network_text = network_text(r);
    v.phone_on_usb = r.on_usb;
    v.signal_level = signal_level(r);
}

void capture_and_transfers(const UiSnapshot& s, WindowValues& v) {
    const bool phone = s.peer.has_value();
    const bool capture_off = phone && !s.streaming;
    // Nothing streams without a phone: the row says so instead of a dash.
    v.capture_device_text = capture_off || !phone      ? tr("Desligado")
                            : s.capture_device.empty() ? std::string("—")
                                                       : s.capture_device;
    v.capture_detail_text = capture_off              ? tr("Nada é capturado · ligue no celular ou acima")
                            : s.capture_format.empty() ? tr("Captura começa quando o celular liga o som")
                                                       : s.capture_format;

    const bool running = s.transfer_busy && !s.transfer_name.empty();
    // Offered and not yet accepted by the phone: work in progress too.
    const bool waiting = !running && !s.offer_name.empty();
    const std::uint64_t queued = s.send_queue_len;
    const double fraction =
        s.transfer_total == 0 ? 0.0 : static_cast<double>(s.transfer_done) / static_cast<double>(s.transfer_total);
    if (running) {
        const long long percent = std::llround(100.0 * fraction);
        v.transfer_state_text =
            s.transfer_incoming ? tr_fill("Recebendo {}%", percent) : tr_fill("Enviando {}%", percent);
    } else if (waiting) {
        v.transfer_state_text = tr("Aguardando celular");
    } else {
        v.transfer_state_text = s.link_up ? tr("Pronto") : tr("Desconectado");
    }
    v.transfer_progress = (s.transfer_total == 0 || !s.transfer_busy) ? -1.0 : static_cast<float>(fraction);
    if (running || waiting)
        v.transfer_line = (running ? s.transfer_name : s.offer_name) + (queued > 0 ? tr_fill(" · +{} na fila", queued) : "");
    else v.transfer_line = queued > 0 ? tr_fill("{} na fila", queued) : path_display_text(s.recv_dir_path);

    v.camera_mic_summary = s.webcam_in_use && s.mic_in_use ? tr("Os dois ativos")
                           : s.webcam_in_use               ? tr("Câmera ativa")
                           : s.mic_in_use                  ? tr("Mic ativo")
                                                           : tr("Em espera");
    v.webcam_line = tr_fill("Webcam: {}", refresh_text_helper(i18n::tr_formatted(s.webcam_status)));
    v.mic_line = s.phone_screen_open ? tr("Tela do celular aberta")
                                     : tr_fill("Mic: {}", refresh_text_helper(i18n::tr_formatted(s.mic_status)));
    v.transfer_count = clamp_int(queued + (running || waiting ? 1 : 0));
    v.transfer_active = running;
    v.transfer_waiting = waiting;
    v.transfer_not_sending = waiting ? false : s.transfer_incoming || s.transfer_name.empty();

    const std::string after = queued > 0 ? tr_fill(" · depois: {} na fila", queued) : "";
    if (waiting) {
        v.transfer_text = tr_fill("Aguardando o celular aceitar · {}", s.offer_name);
        v.transfer_detail_text = (s.offer_count > 1 ? tr_fill("Oferecido de novo às {} ({} vezes)", s.offer_time, s.offer_count)
                                                    : tr_fill("Oferecido às {} · aceite no celular", s.offer_time)) +
                                 after;
        return;
    }
    if (!running) {
        v.transfer_text = queued > 0   ? tr_fill("{} na fila", queued)
                          : s.link_up ? tr("Nenhuma transferência agora")
                                      : tr("Celular desconectado");
        // A link status that only repeats the line above gives way to what to do.
        const std::string status = s.link_status.empty() ? std::string() : i18n::tr_formatted(s.link_status);
        v.transfer_detail_text = !status.empty() && status != v.transfer_text ? status
                                 : s.link_up                        ? tr("Pronto para enviar e receber")
                                 : s.peer && s.phone_paired         ? tr("Aguardando o celular abrir a conexão de arquivos")
                                 : s.peer                           ? tr("Pareie o celular (no app: Ajustes → Parear com este PC) para trocar arquivos")
                                 : !s.paired_names.empty()          ? tr("Conecte o celular para trocar arquivos")
                                                                    : tr("Conecte e pareie o celular para trocar arquivos");
        return;  // the detail bar keeps its last value
    }
    v.transfer_text = s.transfer_incoming ? tr_fill("Recebendo do celular · {}", s.transfer_name)
                                          : tr_fill("Enviando ao celular · {}", s.transfer_name);
    std::string detail = tr_fill("{} de {}", i18n::format_size_mib(s.transfer_done), i18n::format_size_mib(s.transfer_total));
    if (s.transfer_speed > 1) {
        detail += " · ";
        detail += s.transfer_speed >= 1048576.0 ? i18n::format_decimal(s.transfer_speed / 1048576.0, 1) + " MB/s"
                                                : fixed(s.transfer_speed / 1024.0, 0) + " KB/s";
        const std::uint64_t left = s.transfer_done > s.transfer_total ? 0 : s.transfer_total - s.transfer_done;
        const double seconds = static_cast<double>(left) / s.transfer_speed;
        if (seconds != 0 && std::isfinite(seconds)) {
            detail += " · ";
            detail += seconds < 60 ? tr_fill("{} s restantes", static_cast<unsigned long long>(std::ceil(seconds)))
                                   : tr_fill("{} min restantes",
                                             static_cast<unsigned long long>(std::ceil(seconds / 60)));
        }
    }
    v.transfer_detail_text = std::move(detail) + after;
    v.transfer_detail_progress = static_cast<float>(fraction);
}

void folders(const UiSnapshot& s, WindowValues& v) {
    v.recv_dir_text = path_display_text(s.recv_dir_path);
    v.backup_dir_text = path_display_text(s.backup_dir);
    v.backup_dir_path = s.backup_dir;
}

void pairing_card(const UiSnapshot& s, WindowValues& v) {
    const std::size_t count = s.paired_names.size();
    if (!s.peer) {
        v.pairing_text = count > 0 ? s.paired_names.front() : tr("Nenhum celular pareado");
        v.pairing_status_text = count > 0 ? tr("Desconectado") : tr("No app do celular: Ajustes → Parear com este PC");
    } else {
        v.pairing_text = s.phone_name;
        v.pairing_status_text =
            (s.phone_paired ? tr("Pareado e conectado") : tr("Conectado sem pareamento")) + " · " + s.phone_address;
        if (s.battery_percent >= 0)
            v.pairing_status_text += s.battery_charging ? tr_fill(" · bateria {}% ⚡", s.battery_percent)
                                                        : tr_fill(" · bateria {}%", s.battery_percent);
    }
    if (count >= 2) {
        std::string names;
        for (const auto& n : s.paired_names) names += (names.empty() ? "" : ", ") + n;
        v.pairing_detail_text = tr_fill("Pareados: {}", names);
    } else if (count != 0 && (!s.peer || s.phone_paired)) {
        // With no phone paired, or one connected without pairing, there is
        // no key to speak of.
        v.pairing_detail_text = tr("Chave guardada só para este usuário · canal AES-256-GCM");
    }
    // Said where Forget was pressed, until a forget is written.
    if (s.forget_unwritten) v.pairing_detail_text = tr("Não esquecidos no disco; recusados mesmo assim.");
    v.has_paired_phones = count != 0;
}

void devices_and_versions(const UiSnapshot& s, WindowValues& v) {
    v.webcam_state_text = capitalize_first(i18n::tr_formatted(s.webcam_status));
    v.mic_state_text = capitalize_first(i18n::tr_formatted(s.mic_status));
    v.brightness_available = s.brightness.has_value();
    v.version_text = version::program;
    v.phone_app_update_ready = phone_app_older(s.phone_app_version, s.offered_app_version);
    v.phone_app_update_text = v.phone_app_update_ready ? tr_fill("{} pronta no PC: atualize no celular",
                                                                 s.offered_app_version)
                              : !s.phone_app_version.empty() ? tr("Em dia")
                                                             : tr("Conecte o celular para ver");
}

void pairing_request(const UiSnapshot& s, WindowValues& v) {
    if (s.pairing_code) v.pairing_code_text = pairing_code_text(*s.pairing_code);
    v.pairing_time_left = static_cast<float>(s.pairing_seconds_left) / 60.0f;
}

void screen_and_mode(const UiSnapshot& s, bool mirror_control, WindowValues& v) {
    if (!s.mirror_failure.empty()) v.mirror_hint = i18n::tr_formatted(s.mirror_failure);
    else if (!mirror_control) v.mirror_hint = tr("Desligado: a janela só mostra a tela");
    else if (!s.phone_screen_open)
        v.mirror_hint = tr("Clique = toque, arraste = deslizar, teclado digita (com a tela aberta)");
    else if (s.phone_screen_control_ready)
        v.mirror_hint = tr("Pronto: clique, arraste, roda e teclado · direito ou Esc: Voltar");
    else if (!s.phone_screen_control_status.empty())
        v.mirror_hint = i18n::tr_formatted(s.phone_screen_control_status);
    else v.mirror_hint = tr("Aguardando o celular…");

    v.mode_text = s.pc_mode == 1 ? tr("Modo Jogo") : s.pc_mode == 2 ? tr("Modo Reunião") : std::string();
}

// Each dotted part as a number; a part that is not one counts 0.
std::vector<std::uint32_t> version_parts(std::string_view text) {
    std::vector<std::uint32_t> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = utf8::trim(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        std::uint32_t n = 0;
        const auto r = std::from_chars(part.data(), part.data() + part.size(), n);
        parts.push_back(r.ec == std::errc() && r.ptr == part.data() + part.size() ? n : 0);
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// A window field as the window shows it.
#define TORVI_SHOWN_bool(x) x
#define TORVI_SHOWN_int(x) x
#define TORVI_SHOWN_double(x) x
#define TORVI_SHOWN_text(x) x
#define TORVI_SHOWN_tr_text(x) i18n::tr_formatted(x)

QString q(const std::string& s) { return QString::fromStdString(s); }
bool q(bool b) { return b; }
int q(int i) { return i; }
double q(double d) { return d; }

}  // namespace

WindowValues window_values(const UiSnapshot& snap, bool mirror_control) {
    WindowValues v;
#define TORVI_COPY(kind, n, ...) v.n = TORVI_SHOWN_##kind(snap.n);
    TORVI_WINDOW_FIELDS(TORVI_COPY)
#undef TORVI_COPY
    status_and_connection(snap, v);
    battery_and_phone_card(snap, v);
    capture_and_transfers(snap, v);
    folders(snap, v);
    pairing_card(snap, v);
    devices_and_versions(snap, v);
    pairing_request(snap, v);
    screen_and_mode(snap, mirror_control, v);
    return v;
}

void apply_window_values(WindowRoot& root, const WindowValues& v) {
    root.write_status_title(q(v.status_title));
#define TORVI_APPLY(kind, n, ...) root.write_##n(q(v.n));
#define TORVI_APPLY_KEPT(kind, n, start) \
    if (v.n) root.write_##n(q(*v.n));
    TORVI_WINDOW_FIELDS(TORVI_APPLY)
    TORVI_WINDOW_VALUES(TORVI_APPLY, TORVI_APPLY_KEPT)
#undef TORVI_APPLY
#undef TORVI_APPLY_KEPT
}

void refresh_window(WindowRoot& root, const UiSnapshot& snap) {
    apply_window_values(root, window_values(snap, root.mirror_control()));
}

std::string format_megabytes(std::uint64_t mib) {
    if (mib < 1024) return std::to_string(mib) + " MB";
    const double g = static_cast<double>(mib) / 1024.0;
    if (std::llround(g * 10) % 10 != 0) return i18n::format_decimal(g, 1) + " GB";
    return i18n::format_decimal(g, 0) + " GB";
}

std::string latency_chart_path(const std::vector<float>& history) {
    std::vector<float> kept;
    kept.reserve(history.size());
    for (float s : history)
        if (s >= 0) kept.push_back(s);
    const std::size_t n = kept.size();
    if (n < 2) return {};
    const float top = std::max(*std::max_element(kept.begin(), kept.end()), 10.0f);
    const float scale = top * 1.25f;
    std::vector<std::string> ys;
    ys.reserve(n);
    for (const float v : kept) ys.push_back(fixed(38.0f - 34.0f * std::min(v / scale, 1.0f), 1));
    std::string path;
    path.reserve(n * 16);
    for (std::size_t i = 0; i < n; ++i) {
        // A point on a level run draws nothing: a steady latency keeps the
        // same line, and the window nothing new to paint, as samples come.
        if (i != 0 && i + 1 != n && ys[i] == ys[i - 1] && ys[i] == ys[i + 1]) continue;
        path += i == 0 ? "M " : "L ";
        path += fixed(120.0f / static_cast<float>(n - 1) * static_cast<float>(i), 1);
        path += ' ';
        path += ys[i];
        path += ' ';
    }
    return path;
}

std::string refresh_text_helper(std::string_view text) {
    if (const auto dot = text.find(" · "); dot != std::string_view::npos) text = text.substr(0, dot);
    if (const auto paren = text.find(" ("); paren != std::string_view::npos) text = text.substr(0, paren);
    return std::string(text);
}

std::string path_display_text(std::string_view path) {
    const auto last = path.rfind('/');
    if (last == std::string_view::npos || last == 0) return std::string(path);
    const auto before = path.rfind('/', last - 1);
    if (before == std::string_view::npos) return std::string(path);
    return "…" + std::string(path.substr(before));
}

std::string capitalize_first(std::string_view text) {
    if (text.empty()) return {};
    const utf8::Decoded first = utf8::decode_one(text, 0);
    if (!first.valid) return std::string(text);
    const char32_t cp = first.cp;
    const QString upper = QString::fromUcs4(&cp, 1).toUpper();
    return upper.toStdString() + std::string(text.substr(first.len));
}

std::string pairing_code_text(std::uint32_t code) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%03u %03u", code / 1000, code % 1000);
    return buf;
}

bool phone_app_older(std::string_view phone, std::string_view offered) {
    if (phone.empty() || offered.empty()) return false;
    const auto a = version_parts(phone);
    const auto b = version_parts(offered);
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

std::string phone_folder_summary(const PhoneFolderState& st) {
    if (!st.error.empty()) return i18n::tr_formatted(st.error);
    if (st.loading) return tr("Carregando…");
    if (st.entries.empty()) return tr("Pasta vazia");
    const auto folders = static_cast<std::size_t>(
        std::count_if(st.entries.begin(), st.entries.end(), [](const link::PhoneEntry& e) { return e.is_dir; }));
    const std::size_t files = st.entries.size() - folders;
    std::string out = folders == 1 ? tr("1 pasta") : tr_fill("{} pastas", folders);
    out += " · ";
    out += files == 1 ? tr("1 arquivo") : tr_fill("{} arquivos", files);
    if (st.truncated) out += tr(" · pasta muito grande: mostrando os 2000 primeiros");
    return out;
}

std::vector<PhoneFolderRow> phone_folder_rows(const PhoneFolderState& st) {
    std::vector<PhoneFolderRow> rows;
    rows.reserve(st.entries.size());
    for (const auto& e : st.entries) rows.push_back(phone_folder_row(e));
    return rows;
}

void apply_phone_folder(WindowRoot& root, const PhoneFolderState& st) {
    root.write_phone_folder_path(q(st.path));
    root.write_phone_folder_loading(st.loading);
    root.write_phone_folder_failed(!st.error.empty());
    root.write_phone_folder_summary(q(phone_folder_summary(st)));
    // The rows' clicks name this listing.
    root.write_phone_folder_revision(static_cast<qint64>(st.revision));
}

}  // namespace torvi::ui
