#include "longest_state.hpp"

#include "base/i18n.hpp"

#include <QString>

#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::i18n::embedded {
extern const std::string_view en_po;
}

namespace torvi::test {

namespace {

// The msgid of a .po entry that starts on `lines[at]` ("msgid …" and the
// quoted lines that go on with it).
std::string msgid_at(const std::vector<std::string_view>& lines, std::size_t at) {
    std::string id = i18n::unquote_po_string(lines[at].substr(6)).value_or("");
    for (std::size_t k = at + 1; k < lines.size() && lines[k].starts_with('"'); ++k)
        id += i18n::unquote_po_string(lines[k]).value_or("");
    return id;
}

// Every status a source file writes, read from the program's catalogue: the
// entries that name the file, in lower case as its statuses are written (the
// file's messages and errors start with a capital). Each "{}" is filled from
// `args`, long real values of that field.
std::vector<std::string> statuses_of(std::string_view file, std::span<const std::string> args) {
    std::vector<std::string_view> lines;
    for (std::size_t from = 0; from < i18n::embedded::en_po.size();) {
        auto end = i18n::embedded::en_po.find('\n', from);
        if (end == std::string_view::npos) end = i18n::embedded::en_po.size();
        lines.push_back(i18n::embedded::en_po.substr(from, end - from));
        from = end + 1;
    }
    std::vector<std::string> out;
    bool named = false;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].starts_with("#: ")) named = named || lines[k].find(file) != std::string_view::npos;
        if (!lines[k].starts_with("msgid ")) continue;
        const std::string id = msgid_at(lines, k);
        const QString shown = QString::fromStdString(id);
        if (named && !shown.isEmpty() && shown.front().isLower()) out.push_back(i18n::fill(id, args));
        named = false;
    }
    if (out.empty()) throw std::runtime_error("no status of " + std::string(file) + " in the catalogue");
    return out;
}

// Of texts a field really takes, the one whose translation in the language
// in force is the longest.
std::string longest(const std::vector<std::string>& texts) {
    std::string best;
    qsizetype best_length = -1;
    for (const auto& text : texts) {
        const qsizetype length = QString::fromStdString(i18n::tr_formatted(text)).size();
        if (length > best_length) {
            best = text;
            best_length = length;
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
    s.pairing_phone_name = "Galaxy S23 Ultra de Maria Eduarda";
    // A folder of the user's choosing, so the way back to the default shows.
    s.recv_dir_path = "/home/maria.eduarda/Documentos/Transferências do Celular/Fotos e Vídeos da Família";
    s.recv_dir_custom = true;
    s.backup_dir = "/home/maria.eduarda/Imagens/Cópias do Celular/Fotos e Vídeos da Família";
    s.transfer_name = "VID_20240611_183322_aniversário da vovó.mp4";
    s.output_name = "Áudio interno Estéreo analógico";
    s.capture_device = "Áudio interno Estéreo analógico";
    s.capture_format = "48000 Hz · 2 ch · f32le · " +
                       i18n::tr("período padrão (o servidor de som não expõe o período do motor)");
    s.diagnostics_hint = i18n::fill("Arquivo em {}", "/home/maria.eduarda/Área de Trabalho");
    s.firewall_reader = 2;
    s.phone_audio_on = true;
    // Sizes, rates, delays and counts at their widest.
    const std::string camera[] = {"1920", "1080", "30", "12", "1520"};
    const std::string mic[] = {"120", "1520"};
    const std::string phone_audio[] = {s.output_name, "120", "1520"};
    s.webcam_status = longest(statuses_of("server/src/video/webcam.cpp", camera));
    s.mic_status = longest(statuses_of("server/src/audio/mic.cpp", mic));
    s.phone_audio_status = longest(statuses_of("server/src/audio/phoneaudio.cpp", phone_audio));
    s.remote_input_failure = "Recusado no PC até religar esta opção ou reiniciar";
    s.laser_failure = "Sem laser com o Qt em Wayland (slides continuam)";
    s.backup_stats_text = longest(statuses_of("server/src/features/folders/folderstats.cpp", {}));
}

}  // namespace torvi::test
