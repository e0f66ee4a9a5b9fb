// A snapshot of a busy window: a streaming, paired phone with a report, a
// transfer with a queue, a full latency chart and a pairing request.
// `variant` moves the live numbers, so that two variants differ.
#pragma once

#include "ui/commands.hpp"

namespace torvi::test {

inline ui::UiSnapshot busy_snapshot(int variant = 0) {
    ui::UiSnapshot s;
    s.server_on = true;
    s.peer = "10.0.0.2 · app 2.14.0";
    s.phone_name = "Pixel";
    s.phone_address = "10.0.0.2";
    s.phone_paired = true;
    s.paired_names = {"Pixel", "Moto"};
    s.streaming = true;
    s.stream_text = "Opus 96 kbps · 10 ms";
    s.latency_ms = 8.5f + static_cast<float>(variant);
    for (int i = 0; i < 60; ++i) s.latency_history.push_back(static_cast<float>((i * 7 + variant) % 23));
    s.battery_percent = 64 + variant;
    s.battery_temp_c = 29;
    ui::PhoneReport r;
    r.memory_total_known = true;
    r.memory_total_mib = 7800;
    r.memory_used_percent = static_cast<std::uint8_t>(61 + variant);
    r.storage_free_mib = 40000;
    r.storage_total_mib = 120000;
    r.wifi_rssi = -60;
    r.wifi_mhz = 5200;
    r.link_mbps = 433;
    r.thermal_state = 2;
    s.phone_report = r;
    s.link_up = true;
    s.transfer_busy = true;
    s.transfer_name = "video.mp4";
    s.transfer_done = 10'000'000u + static_cast<unsigned>(variant) * 1'000'000u;
    s.transfer_total = 50'000'000;
    s.transfer_speed = 3'000'000;
    s.send_queue_len = 2;
    s.recv_dir_path = "/home/u/Downloads/Torvi";
    s.webcam_status = "em uso · 1280x720 · 30 fps · decodificação 3 ms · perdas 0";
    s.mic_status = "aguardando o celular…";
    s.brightness = 60;
    s.pairing_code = 42;
    s.pairing_seconds_left = 30;
    s.phone_app_version = "2.14";
    s.offered_app_version = "2.15";
    s.pc_mode = 1;
    return s;
}

}  // namespace torvi::test
