// The window's values from one snapshot: status, phone card, transfers,
// devices, versions and the text helpers behind them.
#include "ui/refresh.hpp"

#include "base/i18n.hpp"

#include <gtest/gtest.h>

using namespace torvi;
using ui::PhoneReport;
using ui::UiSnapshot;

namespace {

struct Lang {
    explicit Lang(const char* code) { i18n::init_language(code); }
    ~Lang() { i18n::init_language("pt"); }
};

UiSnapshot connected() {
    UiSnapshot s;
    s.server_on = true;
    s.peer = "192.168.0.7 · app 2.14.0";
    s.phone_name = "Pixel";
    s.phone_address = "192.168.0.7";
    s.phone_paired = true;
    s.app_switches_sound = true;
    return s;
}

ui::WindowValues values(const UiSnapshot& s, bool mirror_control = true) {
    return ui::window_values(s, mirror_control);
}

TEST(RefreshText, FormatMegabytes) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 MB"},       {512, "512 MB"},    {1023, "1023 MB"}, {1024, "1 GB"},
        {1536, "1,5 GB"},  {3584, "3,5 GB"},   {4096, "4 GB"},    {8192, "8 GB"},
        {5999, "5,9 GB"},  {2999, "2,9 GB"},
    };
    Lang pt("pt");
    for (const auto& [mib, text] : cases) EXPECT_EQ(ui::format_megabytes(mib), text) << mib;
    Lang en("en");
    EXPECT_EQ(ui::format_megabytes(1536), "1.5 GB");
}

TEST(RefreshText, LatencyChartPath) {
    EXPECT_EQ(ui::latency_chart_path({}), "");
    EXPECT_EQ(ui::latency_chart_path({7.0f}), "");
    EXPECT_EQ(ui::latency_chart_path({-1.0f, -1.0f, 3.0f}), "");
    // Negative samples (no session) are left out; all below 10 scale to 12.5.
    EXPECT_EQ(ui::latency_chart_path({5.0f, -1.0f, 2.9f, 4.34f}), "M 0.0 24.4 L 60.0 30.1 L 120.0 26.2 ");
    // Above 10 the largest sample sets the scale; the line never leaves the box.
    EXPECT_EQ(ui::latency_chart_path({40.0f, 20.0f}), "M 0.0 10.8 L 120.0 24.4 ");

    // A level run is one stroke, however many samples it holds; its ends
    // join what comes before and after.
    EXPECT_EQ(ui::latency_chart_path(std::vector<float>(60, 5.0f)), "M 0.0 24.4 L 120.0 24.4 ");
    EXPECT_EQ(ui::latency_chart_path(std::vector<float>(3, 5.0f)), ui::latency_chart_path(std::vector<float>(59, 5.0f)));
    EXPECT_EQ(ui::latency_chart_path({5.0f, 5.0f, 5.0f, 5.0f, 2.9f}), "M 0.0 24.4 L 90.0 24.4 L 120.0 30.1 ");
}

TEST(RefreshText, Helpers) {
    EXPECT_EQ(ui::refresh_text_helper("em uso · 1280x720 · 30 fps · decodificação 4 ms · perdas 0"), "em uso");
    EXPECT_EQ(ui::refresh_text_helper("pronto (aguardando imagem)"), "pronto");
    EXPECT_EQ(ui::refresh_text_helper("a (b) · c"), "a");
    EXPECT_EQ(ui::refresh_text_helper(""), "");

    const std::pair<const char*, const char*> paths[] = {
        {"/home/u/Downloads/Torvi", "…/Downloads/Torvi"},
        {"/data", "/data"},
        {"/a/b", "…/a/b"},
        {"rel/dir", "rel/dir"},
        {"", ""},
    };
    for (const auto& [in, out] : paths) EXPECT_EQ(ui::path_display_text(in), out) << in;

    const std::pair<const char*, const char*> caps[] = {
        {"", ""}, {"desligada", "Desligada"}, {"é isso", "É isso"}, {"ßa", "SSa"}, {"😀 ok", "😀 ok"},
    };
    for (const auto& [in, out] : caps) EXPECT_EQ(ui::capitalize_first(in), out) << in;

    EXPECT_EQ(ui::pairing_code_text(123), "000 123");
    EXPECT_EQ(ui::pairing_code_text(5), "000 005");
    EXPECT_EQ(ui::pairing_code_text(123456), "123 456");
    EXPECT_EQ(ui::pairing_code_text(0), "000 000");
}

TEST(RefreshStatus, TitleAndDetail) {
    struct Case {
        bool server_on, phone, streaming, new_app;
        const char* title;
        const char* detail;
    };
    const Case cases[] = {
        {false, true, true, true, "Servidor desligado", "Ligue no menu ao lado para o celular conectar"},
        {true, true, true, true, "Transmitindo", "Pixel · Opus 96 kbps · 10 ms"},
        {true, true, false, true, "Conectado", "Pixel · som do PC desligado"},
        {true, true, false, false, "Conectado", "Pixel · som do PC desligado (app antigo: ligue ao lado)"},
        {true, false, false, true, "Aguardando celular", "Abra o Torvi no celular e toque em Conectar"},
    };
    for (const auto& c : cases) {
        UiSnapshot s = connected();
        s.server_on = c.server_on;
        if (!c.phone) s.peer.reset();
        s.streaming = c.streaming;
        s.app_switches_sound = c.new_app;
        s.stream_text = "Opus 96 kbps · 10 ms";
        const auto v = values(s);
        EXPECT_EQ(v.status_title, c.title);
        EXPECT_EQ(v.status_detail, c.detail);
        EXPECT_EQ(v.phone_present, c.phone);
    }
}

TEST(RefreshStatus, ConnectionLatencyAndChart) {
    Lang en("en");
    UiSnapshot s = connected();
    s.latency_ms = 12.34f;
    s.stream_kbps = 96;
    s.latency_history = {5.0f, 5.0f};
    auto v = values(s);
    EXPECT_EQ(v.latency_text, "12.3 ms");  // a point in English only
    EXPECT_EQ(v.stream_kbps_text, "96 kbps");
    EXPECT_EQ(v.link_text, "Network · 192.168.0.7");
    EXPECT_EQ(v.latency_chart, "M 0.0 24.4 L 120.0 24.4 ");

    s.peer_on_usb = true;
    s.peer.reset();
    v = values(s);
    EXPECT_EQ(v.link_text, "USB cable · 192.168.0.7");
    EXPECT_EQ(v.latency_chart, "");  // no phone, no chart
    EXPECT_EQ(v.latency_text, "12.3 ms");
    {
        Lang fr("fr");
        EXPECT_EQ(values(s).latency_text, "12,3 ms");
    }
    s.phone_address.clear();
    EXPECT_EQ(values(s).link_text, "");
}

TEST(RefreshPhoneCard, Battery) {
    struct Case {
        int percent;
        bool charging, phone;
        const char* detail;
        int shown;
    };
    const Case cases[] = {
        {20, false, true, "31 °C · baixa", 20},
        {21, false, true, "31 °C", 21},
        {5, true, true, "31 °C · carregando", 5},
        {-1, false, true, "Disponível com o celular pareado", -1},
        {50, false, false, "Disponível com o celular pareado", -1},
    };
    for (const auto& c : cases) {
        UiSnapshot s = connected();
        if (!c.phone) s.peer.reset();
        s.battery_percent = c.percent;
        s.battery_charging = c.charging;
        s.battery_temp_c = 30.6f;
        const auto v = values(s);
        EXPECT_EQ(v.battery_detail_text, c.detail) << c.percent;
        EXPECT_EQ(v.battery_percent, c.shown);
    }
}

TEST(RefreshPhoneCard, StateAndHint) {
    UiSnapshot s;
    auto v = values(s);
    EXPECT_EQ(v.phone_card_state, 0);
    EXPECT_EQ(v.phone_card_name, "");
    EXPECT_EQ(v.phone_card_hint, "Conecte o celular para ver aqui a bateria, a memória, o armazenamento e a rede dele");

    s = connected();
    v = values(s);
    EXPECT_EQ(v.phone_card_state, 1);
    EXPECT_EQ(v.phone_card_name, "Pixel");
    EXPECT_EQ(v.phone_card_hint, "Aguardando o primeiro relatório do celular…");
    // No report: the waiting texts, and the heat, USB and signal marks stay as they were.
    EXPECT_EQ(v.memory_percent_text, "—");
    EXPECT_EQ(v.memory_used, -1.0);
    EXPECT_EQ(v.storage_free_text, "—");
    EXPECT_EQ(v.storage_used, -1.0);
    EXPECT_FALSE(v.thermal_level.has_value());
    EXPECT_FALSE(v.phone_on_usb.has_value());
    EXPECT_FALSE(v.signal_level.has_value());

    s.phone_paired = false;
    s.battery_percent = 40;
    v = values(s);
    EXPECT_EQ(v.phone_card_state, 2);
    EXPECT_EQ(v.phone_card_hint,
              "Pareie o celular (no app: Ajustes → Parear com este PC) para ver bateria, memória e rede");

    // A report without a phone is not shown.
    s.peer.reset();
    s.phone_report = PhoneReport{};
    v = values(s);
    EXPECT_EQ(v.phone_card_state, 0);
    EXPECT_EQ(v.memory_percent_text, "—");
}

TEST(RefreshPhoneCard, MemoryAndStorage) {
    struct Case {
        std::uint8_t percent;
        bool total_known;
        std::uint32_t total, free, storage_total;
        const char* memory_detail;
        float storage_used;
        const char* storage_detail;
    };
    const Case cases[] = {
        {50, true, 5999, 25 * 1024, 100 * 1024, "2,9 GB de 5,9 GB", 0.75f, "livres de 100 GB"},
        {50, true, 8192, 0, 512, "4 GB de 8 GB", 1.0f, "livres de 512 MB"},
        // 50 % of the largest total: 32-bit arithmetic would wrap.
        {50, true, 0xFFFFFFFFu, 0, 1, "2097152 GB de 4194304 GB", 1.0f, "livres de 1 MB"},
        {30, false, 0, 10, 0, "em uso", -1.0f, "livres"},
        // More free than total reads as an empty disk, also at free = 2 × total.
        {10, true, 1000, 300, 200, "100 MB de 1000 MB", 0.0f, "livres de 200 MB"},
        {10, true, 1000, 400, 200, "100 MB de 1000 MB", 0.0f, "livres de 200 MB"},
    };
    for (const auto& c : cases) {
        UiSnapshot s = connected();
        PhoneReport r;
        r.memory_used_percent = c.percent;
        r.memory_total_known = c.total_known;
        r.memory_total_mib = c.total;
        r.storage_free_mib = c.free;
        r.storage_total_mib = c.storage_total;
        s.phone_report = r;
        const auto v = values(s);
        EXPECT_EQ(v.memory_percent_text, std::to_string(c.percent) + "%");
        EXPECT_FLOAT_EQ(static_cast<float>(v.memory_used), c.percent / 100.0f);
        EXPECT_EQ(v.memory_detail_text, c.memory_detail) << c.total;
        EXPECT_FLOAT_EQ(static_cast<float>(v.storage_used), c.storage_used) << c.free;
        EXPECT_EQ(v.storage_detail_text, c.storage_detail);
    }
}

TEST(RefreshPhoneCard, NetworkSignalAndHeat) {
    struct Case {
        const char* lang;
        bool usb;
        std::int8_t rssi;
        std::uint16_t mhz, mbps;
        const char* text;
        int level;
    };
    const Case cases[] = {
        {"pt", false, -55, 5180, 0, "Wi-Fi 5 GHz · sinal ótimo (−55 dBm)", 0},
        {"pt", false, -56, 5180, 433, "Wi-Fi 5 GHz · sinal bom (−56 dBm) · 433 Mbps", 0},
        {"pt", false, -67, 2437, 0, "Wi-Fi 2,4 GHz · sinal bom (−67 dBm)", 0},
        {"en", false, -68, 2437, 0, "Wi-Fi 2.4 GHz · signal fair (−68 dBm)", 1},
        {"pt", false, -75, 6000, 0, "Wi-Fi 6 GHz · sinal regular (−75 dBm)", 1},
        {"pt", false, -76, 5910, 0, "Wi-Fi · sinal fraco (−76 dBm)", 2},
        {"pt", false, 0, 5180, 300, "", 0},
        {"pt", true, -80, 5180, 300, "Cabo USB", 0},
    };
    for (const auto& c : cases) {
        Lang lang(c.lang);
        UiSnapshot s = connected();
        PhoneReport r;
        r.on_usb = c.usb;
        r.wifi_rssi = c.rssi;
        r.wifi_mhz = c.mhz;
        r.link_mbps = c.mbps;
        s.phone_report = r;
        const auto v = values(s);
        EXPECT_EQ(v.network_text, c.text) << int(c.rssi);
        EXPECT_EQ(v.signal_level, c.level) << int(c.rssi);
        EXPECT_EQ(v.phone_on_usb, c.usb);
    }

    const std::tuple<std::uint8_t, const char*, int> heat[] = {
        {0, "Temperatura normal", 0}, {1, "Levemente aquecido", 0}, {2, "Aquecido", 1},
        {3, "Muito quente", 2},       {200, "Muito quente", 2},
    };
    for (const auto& [state, text, level] : heat) {
        UiSnapshot s = connected();
        s.phone_report = PhoneReport{};
        s.phone_report->thermal_state = state;
        const auto v = values(s);
        EXPECT_EQ(v.thermal_text, text);
        EXPECT_EQ(v.thermal_level, level);
    }
}

TEST(RefreshPairing, CardAndRequest) {
    UiSnapshot s;
    auto v = values(s);
    EXPECT_EQ(v.pairing_text, "Nenhum celular pareado");
    EXPECT_EQ(v.pairing_status_text, "No app do celular: Ajustes → Parear com este PC");
    EXPECT_EQ(v.pairing_detail_text, "") << "no key is kept while no phone is paired";
    EXPECT_FALSE(v.has_paired_phones);
    EXPECT_EQ(v.pairing_code_text, "");

    s.paired_names = {"Pixel"};
    v = values(s);
    EXPECT_EQ(v.pairing_text, "Pixel");
    EXPECT_EQ(v.pairing_status_text, "Desconectado");
    EXPECT_EQ(v.pairing_detail_text, "Chave guardada só para este usuário · canal AES-256-GCM");

    s = connected();
    s.paired_names = {"Pixel", "Moto"};
    s.battery_percent = 80;
    s.battery_charging = true;
    v = values(s);
    EXPECT_EQ(v.pairing_status_text, "Pareado e conectado · 192.168.0.7 · bateria 80% ⚡");
    EXPECT_EQ(v.pairing_detail_text, "Pareados: Pixel, Moto");
    EXPECT_TRUE(v.has_paired_phones);

    // Connected without pairing: no claim about a key.
    s.phone_paired = false;
    s.paired_names = {"Moto"};
    s.battery_percent = -1;
    v = values(s);
    EXPECT_EQ(v.pairing_status_text, "Conectado sem pareamento · 192.168.0.7");
    EXPECT_EQ(v.pairing_detail_text, "");

    s.pairing_code = 123;
    s.pairing_seconds_left = 45;
    s.pairing_phone_name = "Moto";
    v = values(s);
    EXPECT_EQ(v.pairing_code_text, "000 123");
    EXPECT_EQ(v.pairing_phone_name, "Moto");
    EXPECT_FLOAT_EQ(static_cast<float>(v.pairing_time_left), 0.75f);

    Lang en("en");
    s.phone_paired = true;
    EXPECT_EQ(values(s).pairing_detail_text, "Key kept for this user only · AES-256-GCM channel");
}

TEST(RefreshTransfers, RunningTransfer) {
    struct Case {
        bool incoming;
        std::uint64_t done, total, queue;
        double speed;
        const char* state;
        double progress;
        const char* line;
        const char* detail;
        int count;
    };
    const Case cases[] = {
        {false, 0, 3'000'000, 0, 2'000'000, "Enviando 0%", 0.0, "a.bin", "0 B de 2,9 MB · 1,9 MB/s · 2 s restantes", 1},
        {true, 0, 90'000, 0, 1000, "Recebendo 0%", 0.0, "a.bin", "0 B de 88 KB · 1 KB/s · 2 min restantes", 1},  // 87.9 KB rounds
        {false, 1'500'000, 3'000'000, 3, 1, "Enviando 50%", 0.5, "a.bin · +3 na fila",
         "1,4 MB de 2,9 MB · depois: 3 na fila", 4},
        {false, 0, 0, 0, 0, "Enviando 0%", -1.0, "a.bin", "0 B de 0 B", 1},
        // Done past the total: nothing left, so no time.
        {false, 2048, 1024, 0, 5000, "Enviando 200%", 2.0, "a.bin", "2 KB de 1 KB · 5 KB/s", 1},
    };
    for (const auto& c : cases) {
        UiSnapshot s = connected();
        s.link_up = true;
        s.transfer_busy = true;
        s.transfer_name = "a.bin";
        s.transfer_incoming = c.incoming;
        s.transfer_done = c.done;
        s.transfer_total = c.total;
        s.transfer_speed = c.speed;
        s.send_queue_len = c.queue;
        const auto v = values(s);
        EXPECT_EQ(v.transfer_state_text, c.state);
        EXPECT_FLOAT_EQ(static_cast<float>(v.transfer_progress), static_cast<float>(c.progress));
        EXPECT_EQ(v.transfer_line, c.line);
        EXPECT_EQ(v.transfer_detail_text, c.detail);
        EXPECT_EQ(v.transfer_count, c.count);
        EXPECT_TRUE(v.transfer_active);
        EXPECT_EQ(v.transfer_not_sending, c.incoming);
        EXPECT_EQ(v.transfer_text, c.incoming ? "Recebendo do celular · a.bin" : "Enviando ao celular · a.bin");
        EXPECT_TRUE(v.transfer_detail_progress.has_value());
    }
}

TEST(RefreshTransfers, Idle) {
    UiSnapshot s = connected();
    s.recv_dir_path = "/home/u/Downloads/Torvi";
    auto v = values(s);
    EXPECT_EQ(v.transfer_state_text, "Desconectado");
    EXPECT_EQ(v.transfer_line, "…/Downloads/Torvi");
    EXPECT_EQ(v.transfer_text, "Celular desconectado");
    EXPECT_EQ(v.transfer_detail_text, "Aguardando o celular abrir a conexão de arquivos");
    EXPECT_FALSE(v.transfer_detail_progress.has_value());
    EXPECT_EQ(v.transfer_count, 0);
    EXPECT_TRUE(v.transfer_not_sending);
    EXPECT_EQ(v.recv_dir_text, "…/Downloads/Torvi");
    EXPECT_EQ(v.recv_dir_path, "/home/u/Downloads/Torvi");

    s.link_up = true;
    s.send_queue_len = 2;
    s.transfer_busy = true;  // busy without a name is not a running transfer
    v = values(s);
    EXPECT_EQ(v.transfer_state_text, "Pronto");
    EXPECT_EQ(v.transfer_line, "2 na fila");
    EXPECT_EQ(v.transfer_text, "2 na fila");
    EXPECT_EQ(v.transfer_detail_text, "Pronto para enviar e receber");
    EXPECT_EQ(v.transfer_count, 2);

    s.link_status = "Recebido: foto.jpg";
    EXPECT_EQ(values(s).transfer_detail_text, "Recebido: foto.jpg");

    // The link's "Celular desconectado" under the same line says what to do instead.
    s = connected();
    s.link_status = "Celular desconectado";
    v = values(s);
    EXPECT_EQ(v.transfer_text, "Celular desconectado");
    EXPECT_EQ(v.transfer_detail_text, "Aguardando o celular abrir a conexão de arquivos");
}

// With no link, what to do next follows what is missing: the phone, its
// pairing, or only the link a paired phone opens.
TEST(RefreshTransfers, WithoutTheLinkTheDetailSaysWhatIsMissing) {
    struct Case {
        bool connected, paired, others_paired;
        const char* detail;
    };
    const Case cases[] = {
        {false, false, false, "Conecte e pareie o celular para trocar arquivos"},
        {false, false, true, "Conecte o celular para trocar arquivos"},
        {true, false, false, "Pareie o celular (no app: Ajustes → Parear com este PC) para trocar arquivos"},
        {true, false, true, "Pareie o celular (no app: Ajustes → Parear com este PC) para trocar arquivos"},
        {true, true, true, "Aguardando o celular abrir a conexão de arquivos"},
    };
    for (const auto& c : cases) {
        UiSnapshot s = connected();
        if (!c.connected) s.peer.reset();
        s.phone_paired = c.paired;
        if (c.others_paired) s.paired_names = {"Pixel"};
        EXPECT_EQ(values(s).transfer_detail_text, c.detail) << c.connected << c.paired << c.others_paired;
    }
}

TEST(RefreshTransfers, AnOfferWaitingForThePhonesAccept) {
    struct Case {
        std::uint32_t offers;
        std::uint64_t queue;
        const char* line;
        const char* detail;
        int count;
    };
    const Case cases[] = {
        {1, 0, "a.bin", "Oferecido às 14:05 · aceite no celular", 1},
        {3, 2, "a.bin · +2 na fila", "Oferecido de novo às 14:05 (3 vezes) · depois: 2 na fila", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offers);
        UiSnapshot s = connected();
        s.link_up = true;
        s.link_status = "1 na fila: envia quando o celular conectar";  // what the queue said while offline
        s.offer_name = "a.bin";
        s.offer_time = "14:05";
        s.offer_count = c.offers;
        s.send_queue_len = c.queue;
        const auto v = values(s);
        EXPECT_TRUE(v.transfer_waiting);
        EXPECT_FALSE(v.transfer_active);
        EXPECT_FALSE(v.transfer_not_sending);
        EXPECT_EQ(v.transfer_state_text, "Aguardando celular");
        EXPECT_EQ(v.transfer_line, c.line);
        EXPECT_EQ(v.transfer_text, "Aguardando o celular aceitar · a.bin");
        EXPECT_EQ(v.transfer_detail_text, c.detail);
        EXPECT_EQ(v.transfer_count, c.count);
    }
    // Once the data flows the transfer is what shows.
    UiSnapshot s = connected();
    s.link_up = true;
    s.offer_name = "a.bin";
    s.transfer_busy = true;
    s.transfer_name = "b.bin";
    const auto v = values(s);
    EXPECT_FALSE(v.transfer_waiting);
    EXPECT_EQ(v.transfer_text, "Enviando ao celular · b.bin");
}

TEST(RefreshDevices, CaptureCameraAndMic) {
    EXPECT_EQ(values(UiSnapshot{}).capture_device_text, "Desligado") << "no phone, nothing streams";
    EXPECT_EQ(values(UiSnapshot{}).capture_detail_text, "Captura começa quando o celular liga o som");
    UiSnapshot s = connected();
    auto v = values(s);
    EXPECT_EQ(v.capture_device_text, "Desligado");
    EXPECT_EQ(v.capture_detail_text, "Nada é capturado · ligue no celular ou acima");
    s.streaming = true;
    v = values(s);
    EXPECT_EQ(v.capture_device_text, "—");
    EXPECT_EQ(v.capture_detail_text, "Captura começa quando o celular liga o som");
    s.capture_device = "Saída";
    s.capture_format = "48000 Hz · 2 canais";
    EXPECT_EQ(values(s).capture_device_text, "Saída");

    const std::tuple<bool, bool, const char*> summaries[] = {
        {true, true, "Os dois ativos"}, {true, false, "Câmera ativa"},
        {false, true, "Mic ativo"},     {false, false, "Em espera"},
    };
    for (const auto& [cam, mic, text] : summaries) {
        s.webcam_in_use = cam;
        s.mic_in_use = mic;
        EXPECT_EQ(values(s).camera_mic_summary, text);
    }

    s.webcam_status = "em uso · 1280x720 · 30 fps · decodificação 3 ms · perdas 0";
    s.mic_status = "aguardando o celular…";
    v = values(s);
    EXPECT_EQ(v.webcam_line, "Webcam: em uso");
    EXPECT_EQ(v.mic_line, "Mic: aguardando o celular…");
    EXPECT_EQ(v.webcam_state_text, "Em uso · 1280x720 · 30 fps · decodificação 3 ms · perdas 0");
    EXPECT_EQ(v.mic_state_text, "Aguardando o celular…");
    s.phone_screen_open = true;
    EXPECT_EQ(values(s).mic_line, "Tela do celular aberta");
}

TEST(RefreshVersions, PhoneAppUpdate) {
    struct Case {
        const char* phone;
        const char* offered;
        bool ready;
        const char* text;
    };
    const Case cases[] = {
        {"2.14", "2.14.1", true, "2.14.1 pronta no PC: atualize no celular"},
        {"2.14.1", "2.14.1", false, "Em dia"},
        {"2.15", "2.14.9", false, "Em dia"},
        {"2.x", "2.0", false, "Em dia"},
        {"2.x", "2.1", true, "2.1 pronta no PC: atualize no celular"},
        {" 2 . 9 ", "2.10", true, "2.10 pronta no PC: atualize no celular"},
        {"2.14", "", false, "Em dia"},
        {"", "2.14", false, "Conecte o celular para ver"},
    };
    for (const auto& c : cases) {
        UiSnapshot s = connected();
        s.phone_app_version = c.phone;
        s.offered_app_version = c.offered;
        const auto v = values(s);
        EXPECT_EQ(v.phone_app_update_ready, c.ready) << c.phone << " " << c.offered;
        EXPECT_EQ(v.phone_app_update_text, c.text);
    }

    UiSnapshot s = connected();
    s.update_status_text = "Baixando";
    s.update_version = "2.25.0";
    s.update_progress = 0.5f;
    s.update_downloading = true;
    s.phone_log_count = 3;
    const auto v = values(s);
    EXPECT_EQ(v.version_text, "2.24.3");
    EXPECT_EQ(v.update_version, "2.25.0");
    EXPECT_TRUE(v.update_downloading);
    EXPECT_DOUBLE_EQ(v.update_progress, 0.5);
    EXPECT_EQ(v.phone_log_count, 3);
    EXPECT_EQ(values(connected()).update_version, "");
}

TEST(RefreshScreen, MirrorHintRecordingsAndMode) {
    struct Case {
        bool control, open, ready;
        const char* status;
        const char* hint;
    };
    const Case cases[] = {
        {false, true, true, "", "Desligado: a janela só mostra a tela"},
        {true, false, true, "", "Clique = toque, arraste = deslizar, teclado digita (com a tela aberta)"},
        {true, true, true, "x", "Pronto: clique, arraste, roda e teclado · direito ou Esc: Voltar"},
        {true, true, false, "Conectando", "Conectando"},
        {true, true, false, "", "Aguardando o celular…"},
    };
    for (const auto& c : cases) {
        UiSnapshot s = connected();
        s.phone_screen_open = c.open;
        s.phone_screen_control_ready = c.ready;
        s.phone_screen_control_status = c.status;
        EXPECT_EQ(values(s, c.control).mirror_hint, c.hint);
    }

    UiSnapshot s = connected();
    s.screen_recording_text = "Gravando · 00:05 · 2 MB";
    s.screen_recording = true;
    s.pc_mode = 2;
    auto v = values(s);
    EXPECT_TRUE(v.screen_recording);
    EXPECT_EQ(v.screen_recording_text, "Gravando · 00:05 · 2 MB");
    EXPECT_FALSE(v.webcam_recording);
    EXPECT_EQ(v.mode_text, "Modo Reunião");
    s.pc_mode = 1;
    EXPECT_EQ(values(s).mode_text, "Modo Jogo");
    s.pc_mode = 7;
    v = values(s);
    EXPECT_EQ(v.mode_text, "");
    EXPECT_EQ(v.pc_mode, 7);
}

TEST(RefreshPhoneFolder, SummaryRowsAndDates) {
    EXPECT_EQ(ui::utc_date_text(0), "");
    EXPECT_EQ(ui::utc_date_text(-5), "");
    EXPECT_EQ(ui::utc_date_text(1709596800000), "05/03/2024");
    EXPECT_EQ(ui::utc_date_text(1709596799999), "04/03/2024");  // one ms before midnight UTC
    EXPECT_EQ(ui::utc_date_text(1709164800000), "29/02/2024");
    EXPECT_EQ(ui::utc_date_text(1), "01/01/1970");

    ui::PhoneFolderState st;
    EXPECT_EQ(ui::phone_folder_summary(st), "Pasta vazia");
    st.entries = {{"DCIM", true, 4096, 1709596800000}};
    EXPECT_EQ(ui::phone_folder_summary(st), "1 pasta · 0 arquivos");
    st.entries.push_back({"a.jpg", false, 2048, 0});
    st.entries.push_back({"b.jpg", false, 1023, 1709596800000});
    st.truncated = true;
    EXPECT_EQ(ui::phone_folder_summary(st),
              "1 pasta · 2 arquivos · pasta muito grande: mostrando os 2000 primeiros");
    const std::vector<ui::PhoneFolderRow> rows = {
        {"05/03/2024", "DCIM", "", true},
        {"", "a.jpg", "2 KB", false},
        {"05/03/2024", "b.jpg", "1023 B", false},
    };
    EXPECT_EQ(ui::phone_folder_rows(st), rows);
    st.loading = true;
    EXPECT_EQ(ui::phone_folder_summary(st), "Carregando…");
    st.error = "Celular desconectado";
    Lang en("en");
    EXPECT_EQ(ui::phone_folder_summary(st), "Phone disconnected");
}

}  // namespace
