#include "longest_state.hpp"

#include "base/i18n.hpp"

#include <QString>

#include <initializer_list>
#include <string_view>

namespace torvi::test {

namespace {

// Of texts a field really takes, the one whose translation in the language
// in force is the longest.
std::string longest(std::initializer_list<std::string_view> msgids) {
    std::string best;
    std::size_t best_length = 0;
    for (const auto id : msgids) {
        const QString shown = QString::fromStdString(i18n::tr_formatted(id));
        if (best.empty() || static_cast<std::size_t>(shown.size()) > best_length) {
            best = std::string(id);
            best_length = static_cast<std::size_t>(shown.size());
        }
    }
    return best;
}

}  // namespace

void make_longest(ui::UiSnapshot& s) {
    s.peer = "192.168.100.254 · app 2.14.0";
    s.phone_name = "Galaxy S23 Ultra de Maria Eduarda";
    s.phone_address = "192.168.100.254";
    s.paired_names = {"Galaxy S23 Ultra de Maria Eduarda", "Moto G84 5G do trabalho"};
    s.recv_dir_path = "/home/maria.eduarda/Downloads/Torvi";
    s.backup_dir = "/home/maria.eduarda/Imagens/Torvi Backup";
    s.transfer_name = "VID_20240611_183322_aniversário da vovó.mp4";
    s.output_name = "Áudio interno Estéreo analógico";
    s.capture_device = "Áudio interno Estéreo analógico";
    s.capture_format = "48000 Hz · 2 ch · f32le · " +
                       i18n::tr("período padrão (o servidor de som não expõe o período do motor)");
    s.diagnostics_hint = i18n::fill("Arquivo em {}", "/home/maria.eduarda/Área de Trabalho");
    s.firewall_reader = 2;
    s.phone_audio_on = true;
    s.webcam_status = longest({"desligada", "não registrada — use \"Instalar câmera…\"",
                               "não instalada — instale o pacote v4l2loopback-dkms",
                               "em uso · 1920x1080 · 30 fps · decodificação 12 ms · perdas 1520",
                               "pronta (\"Torvi Camera\", 1920x1080) · liga sozinha quando um app abrir a câmera"});
    s.mic_status = longest({"aguardando o celular…", "pronto · nos apps escolha \"Torvi Microphone\" como microfone",
                            "pronto (\"Torvi Microphone\") · ative no app do celular",
                            "microfone virtual criado — aguardando o servidor de som",
                            "não foi possível criar o microfone virtual (o servidor de som não respondeu)",
                            "falta o microfone virtual (Torvi Microphone)"});
    s.phone_audio_status = longest({"tocando em Áudio interno Estéreo analógico · buffer 120 ms · perdas 1520",
                                    "sem caixa de som / fone no PC", "pronto · no celular toque em \"Som no PC\"",
                                    "chegando, mas desligado aqui", "desligado neste PC"});
}

}  // namespace torvi::test
