#include "core/cli.hpp"

#include "base/i18n.hpp"
#include "base/utf8.hpp"
#include "base/version.hpp"
#include "desktop/sendto_menu.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace torvi::cli {
namespace {

constexpr std::size_t many = std::numeric_limits<std::size_t>::max();

std::string shown(std::string_view arg) {
    return "'" + utf8::sanitize(arg) + "'";
}

// A value's name as the help shows it: in the help's language, except for
// the internal options, which are not translated.
std::string value_name(const OptionDef& o, std::size_t i) {
    return o.hidden ? std::string(o.value_names[i]) : i18n::tr(o.value_names[i]);
}

// The help's label: value names in the help's language.
std::string option_label(const OptionDef& o) {
    std::string s = o.short_name ? std::string("-") + o.short_name + ", " : std::string("    ");
    s += "--";
    s += o.long_name;
    for (std::size_t i = 0; i < o.value_names.size(); ++i) {
        s += " <" + value_name(o, i) + ">";
    }
    if (o.max_values > o.value_names.size()) s += "...";
    return s;
}

std::string option_name(const OptionDef& o) {
    return "--" + std::string(o.long_name);
}

void add_values(Args& a, OptionId id, std::vector<std::string>&& values) {
    auto append = [&](std::optional<std::vector<std::string>>& list) {
        if (!list) list.emplace();
        for (auto& v : values) list->push_back(std::move(v));
    };
    switch (id) {
    case OptionId::Send:
        for (auto& v : values) a.send.emplace_back(std::move(v));
        break;
    case OptionId::Notify: append(a.notify); break;
    case OptionId::AudioDriver: append(a.audio_driver); break;
    case OptionId::NetMetric: append(a.net_metric); break;
    default: break;
    }
}

void set_flag(Args& a, OptionId id) {
    switch (id) {
    case OptionId::Debug: a.debug = true; break;
    case OptionId::Tray: a.tray = true; break;
    case OptionId::Quiet: a.quiet = true; break;
    case OptionId::Uninstall: a.uninstall = true; break;
    default: break;
    }
}

}  // namespace

Command build_cli() {
    return Command{
        "torvi-server",
        version::program,
        {
            {OptionId::Debug, "debug", 'd', 0, 0, {}, i18n::tr_noop("Logs detalhados no console"), false, true},
            {OptionId::Tray, "tray", 0, 0, 0, {},
             i18n::tr_noop("Inicia com a janela na bandeja, ou minimizada onde não há bandeja (entrada “Iniciar com a sessão do sistema”)"),
             false, true},
            // For a desktop whose file manager's entry is not known; see send_help.
            {OptionId::Send, "send", 0, 1, many, {i18n::tr_noop("ARQUIVO")},
             i18n::tr_noop("Envia arquivos ao celular (pela entrada do Torvi no menu do gerenciador de arquivos, onde houver, "
                           "ou “Enviar ao celular” na janela)"),
             false, false},
            {OptionId::Notify, "notify", 0, 1, 2, {i18n::tr_noop("TEXTO")},
             i18n::tr_noop("Aviso no celular: --notify \"Título\" [\"texto\"]. Código de saída: 0 entregue, 2 celular "
                           "desconectado, 3 servidor fechado, 5 app antigo no celular"),
             false, true},
            {OptionId::Quiet, "quiet", 0, 0, 0, {}, i18n::tr_noop("Com --notify: aviso silencioso"), false, true},
            {OptionId::AudioDriver, "audio-driver", 0, 2, 2, {"ACAO", "DISPOSITIVO"},
             "2.20, uso interno (administrador): --audio-driver apply|restore \"<dispositivo>\"", true, true},
            {OptionId::NetMetric, "net-metric", 0, 2, 2, {"IPV4", "IPV6"},
             "2.20.2, uso interno (administrador): --net-metric <índice IPv4> <índice IPv6> do adaptador USB do "
             "celular",
             true, true},
            {OptionId::Uninstall, "uninstall", 0, 0, 0, {},
             "2.21, uso interno (desinstalador): remove o registro da Torvi Camera deste usuário", true, true},
            {OptionId::Help, "help", 'h', 0, 0, {}, i18n::tr_noop("Mostra esta ajuda"), false, true},
            {OptionId::Version, "version", 'V', 0, 0, {}, i18n::tr_noop("Mostra a versão"), false, true},
        },
    };
}

std::string usage_line(const Command& cmd) {
    return i18n::tr_fill("Uso: {} [OPÇÕES]", std::string(cmd.name));
}

namespace {

// The entry as this desktop's file manager shows it, named as the start
// writes it.
std::string send_help(const OptionDef& o) {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string path =
        sendto::menu_path(sendto::menu_place(desktop ? desktop : ""), i18n::tr("Enviar ao celular pelo Torvi"));
    if (path.empty()) return i18n::tr(o.help);
    return i18n::tr_fill("Envia arquivos ao celular (clique direito → {} no gerenciador de arquivos, ou “Enviar ao celular” "
                         "na janela)",
                         path);
}

}  // namespace

std::string help_text(const Command& cmd) {
    std::size_t width = 0;
    for (const auto& o : cmd.options)
        if (!o.hidden) width = std::max(width, option_label(o).size());
    // In the window's language, as the options' texts are.
    std::string out = usage_line(cmd) + "\n\n" + i18n::tr("Opções:") + "\n";
    for (const auto& o : cmd.options) {
        if (o.hidden) continue;
        const std::string label = option_label(o);
        out += "  " + label + std::string(width - label.size() + 2, ' ');
        out += o.hidden ? std::string(o.help) : o.id == OptionId::Send ? send_help(o) : i18n::tr(o.help);
        out += '\n';
    }
    return out;
}

std::string error_text(const Command& cmd, std::string_view message) {
    return i18n::tr_fill("erro: {}", message) + "\n\n" + usage_line(cmd) + "\n\n" +
           i18n::tr("Para mais informações, tente '--help'.") + "\n";
}

std::expected<Args, Exit> parse(const std::vector<std::string>& args) {
    const Command cmd = build_cli();
    auto fail = [&](const std::string& message) {
        return std::unexpected(Exit{2, error_text(cmd, message), false});
    };

    Args out;
    std::vector<OptionId> flags_seen;
    for (std::size_t i = 0; i < args.size();) {
        const std::string& arg = args[i++];
        if (arg.empty() || arg[0] != '-') return fail(i18n::tr_fill("argumento inesperado {}", shown(arg)));

        const OptionDef* def = nullptr;
        std::optional<std::string> inline_value;  // --name=value
        if (arg.size() > 2 && arg[1] == '-') {
            std::string_view name = std::string_view(arg).substr(2);
            if (const auto eq = name.find('='); eq != std::string_view::npos) {
                inline_value = std::string(name.substr(eq + 1));
                name = name.substr(0, eq);
            }
            for (const auto& o : cmd.options)
                if (o.long_name == name) def = &o;
        } else if (arg.size() == 2) {
            for (const auto& o : cmd.options)
                if (o.short_name && o.short_name == arg[1]) def = &o;
        }
        if (!def) return fail(i18n::tr_fill("argumento inesperado {}", shown(arg)));

        if (def->max_values == 0) {
            if (inline_value) return fail(i18n::tr_fill("a opção {} não aceita valor", option_name(*def)));
            if (std::find(flags_seen.begin(), flags_seen.end(), def->id) != flags_seen.end())
                return fail(i18n::tr_fill("a opção {} não pode ser usada mais de uma vez", option_name(*def)));
            flags_seen.push_back(def->id);
            if (def->id == OptionId::Help) return std::unexpected(Exit{0, help_text(cmd), true});
            if (def->id == OptionId::Version)
                return std::unexpected(Exit{0, std::string(cmd.name) + " " + std::string(cmd.version) + "\n", true});
            set_flag(out, def->id);
            continue;
        }

        std::vector<std::string> values;
        if (inline_value) values.push_back(std::move(*inline_value));
        // A following argument that begins with a hyphen is always an option.
        while (values.size() < def->max_values && i < args.size() && (args[i].empty() || args[i][0] != '-'))
            values.push_back(args[i++]);
        if (values.size() < def->min_values) {
            std::string names;
            for (std::size_t n = 0; n < def->value_names.size(); ++n)
                names += (names.empty() ? "<" : " <") + value_name(*def, n) + ">";
            const bool exact = def->min_values == def->max_values;
            const bool one = def->min_values == 1;
            const std::string_view tmpl = exact ? (one ? i18n::tr_noop("a opção {} precisa de {} valor {}, recebeu {}")
                                                       : i18n::tr_noop("a opção {} precisa de {} valores {}, recebeu {}"))
                                                : (one ? i18n::tr_noop("a opção {} precisa de pelo menos {} valor {}, recebeu {}")
                                                       : i18n::tr_noop("a opção {} precisa de pelo menos {} valores {}, recebeu {}"));
            return fail(i18n::tr_fill(tmpl, option_name(*def), def->min_values, names, values.size()));
        }
        if (def->utf8_values) {
            for (const auto& v : values)
                if (!utf8::valid(v)) return fail(i18n::tr_fill("UTF-8 inválido em um valor de {}", option_name(*def)));
        }
        add_values(out, def->id, std::move(values));
    }
    return out;
}

std::expected<Args, Exit> parse(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parse(args);
}

}  // namespace torvi::cli
