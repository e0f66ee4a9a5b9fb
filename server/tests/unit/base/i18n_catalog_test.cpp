// The catalogs against the sources: every text the code translates has a
// translation in each language, and the catalogs agree with each other.
#include "base/i18n.hpp"
#include "build_paths.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace i18n = torvi::i18n;

namespace {

const fs::path source_dir = fs::path(torvi::build_paths::source_dir) / "server" / "src";
const char* const languages[] = {"en", "es", "fr"};

struct Use {
    std::string text;
    int line;
};

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Reads the ordinary string literal at s[i] (which is '"'), advancing i and
// counting lines; the result is the literal's text with escapes resolved.
std::string read_literal(std::string_view s, std::size_t& i, int& line) {
    std::string out;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\n') ++line;
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out.push_back(s[i]);
            continue;
        }
        switch (s[++i]) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            default: out.push_back(s[i]); break;
        }
    }
    if (i < s.size()) ++i;
    return out;
}

void skip_space(std::string_view s, std::size_t& i, int& line) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) {
        if (s[i] == '\n') ++line;
        ++i;
    }
}

// The first argument of every tr(, tr_fill( and tr_noop( call whose first
// argument is a string literal (adjacent literals joined). Comments, other
// literals and longer names (str(, qsTr() are passed over.
std::vector<Use> translated_literals(std::string_view s) {
    std::vector<Use> uses;
    int line = 1;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (s.substr(i, 2) == "//") {
            i = s.find('\n', i);
            if (i == std::string_view::npos) break;
        } else if (s.substr(i, 2) == "/*") {
            const auto end = s.find("*/", i + 2);
            const auto stop = end == std::string_view::npos ? s.size() : end + 2;
            for (; i < stop; ++i) line += s[i] == '\n';
        } else if (c == 'R' && s.substr(i, 2) == "R\"" && (i == 0 || !ident_char(s[i - 1]))) {
            const auto open = s.find('(', i);
            if (open == std::string_view::npos) break;
            const std::string close = ")" + std::string(s.substr(i + 2, open - i - 2)) + "\"";
            const auto end = s.find(close, open);
            const auto stop = end == std::string_view::npos ? s.size() : end + close.size();
            for (; i < stop; ++i) line += s[i] == '\n';
        } else if (c == '"') {
            read_literal(s, i, line);
        } else if (c == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(s[i - 1])))) {
            for (++i; i < s.size() && s[i] != '\''; ++i) i += s[i] == '\\';
            ++i;
        } else if (ident_char(c)) {
            const auto start = i;
            while (i < s.size() && ident_char(s[i])) ++i;
            const auto word = s.substr(start, i - start);
            if (word != "tr" && word != "tr_fill" && word != "tr_noop") continue;
            const int call_line = line;
            std::size_t j = i;
            int l = line;
            skip_space(s, j, l);
            if (j >= s.size() || s[j] != '(') continue;
            ++j;
            skip_space(s, j, l);
            if (j >= s.size() || s[j] != '"') continue;
            std::string text;
            while (j < s.size() && s[j] == '"') {
                text += read_literal(s, j, l);
                skip_space(s, j, l);
            }
            uses.push_back({std::move(text), call_line});
            i = j;
            line = l;
        } else {
            ++i;
        }
    }
    return uses;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path po_path(const char* lang) { return source_dir / "base" / "po" / (std::string(lang) + ".po"); }

std::size_t placeholders(std::string_view s) {
    std::size_t n = 0;
    for (auto at = s.find("{}"); at != std::string_view::npos; at = s.find("{}", at + 2)) ++n;
    return n;
}

}  // namespace

TEST(I18nCatalogScan, FindsTheTranslatedLiterals) {
    const std::string src = R"cpp(
// tr("in a comment")
/* tr_fill("in a block
   comment") */
const char* s = "tr(\"in a string\")";
auto a = i18n::tr("Sair");
auto b = tr_fill ( "Pareado com {}" , name);
constexpr std::string_view items[] = {tr_noop("Mostrar/Ocultar"), tr_noop("um "
    "dois")};
auto c = tr(text);              // not a literal
auto d = str("x") + qsTr("y") + tr_other("z");
auto e = R"(tr("raw"))";
char q = '"'; auto f = tr("aspas \"x\"\tfim");
int n = 1'000; auto g = tr("depois");
)cpp";
    const auto uses = translated_literals(src);
    std::vector<std::pair<std::string, int>> got;
    for (const auto& u : uses) got.emplace_back(u.text, u.line);
    const std::vector<std::pair<std::string, int>> want = {
        {"Sair", 6},       {"Pareado com {}", 7},         {"Mostrar/Ocultar", 8},
        {"um dois", 8},    {"aspas \"x\"\tfim", 13},      {"depois", 14},
    };
    EXPECT_EQ(got, want);
}

TEST(I18nCatalog, EveryTranslatedTextOfTheSourcesIsInEachCatalog) {
    ASSERT_TRUE(fs::is_directory(source_dir)) << source_dir;
    std::vector<i18n::Catalog> catalogs;
    for (const char* lang : languages) catalogs.push_back(i18n::parse_po(read_file(po_path(lang))));

    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(source_dir)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
        ++files;
        const auto rel = fs::relative(entry.path(), fs::path(torvi::build_paths::source_dir)).string();
        for (const auto& use : translated_literals(read_file(entry.path()))) {
            for (std::size_t k = 0; k < std::size(languages); ++k) {
                const auto it = catalogs[k].find(use.text);
                EXPECT_TRUE(it != catalogs[k].end() && !it->second.empty())
                    << languages[k] << ".po has no translation for \"" << use.text << "\" (" << rel << ":"
                    << use.line << ")";
            }
        }
    }
    EXPECT_GT(files, 0u);
}

TEST(I18nCatalog, CatalogsAgreeAndKeepPlaceholders) {
    std::set<std::string> first_ids;
    for (const char* lang : languages) {
        SCOPED_TRACE(lang);
        const std::string text = read_file(po_path(lang));
        ASSERT_FALSE(text.empty()) << po_path(lang);

        // The header entry.
        EXPECT_TRUE(text.starts_with("msgid \"\"\nmsgstr \"\"\n"));
        EXPECT_NE(text.find("\"Content-Type: text/plain; charset=UTF-8\\n\""), std::string::npos);
        EXPECT_NE(text.find("\"Language: " + std::string(lang) + "\\n\""), std::string::npos);
        EXPECT_NE(text.find("\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\""), std::string::npos);

        // Every entry but the header says where it comes from.
        std::istringstream lines(text);
        std::string line, previous;
        int number = 0, entries = 0;
        while (std::getline(lines, line)) {
            ++number;
            if (line.starts_with("msgid ") && number > 1) {
                ++entries;
                EXPECT_TRUE(previous.starts_with("#: ") || previous.starts_with("#. "))
                    << "line " << number << ": " << line;
            }
            previous = line;
        }

        const auto catalog = i18n::parse_po(text);
        EXPECT_EQ(catalog.size(), static_cast<std::size_t>(entries)) << "a msgid appears twice";
        std::set<std::string> ids;
        for (const auto& [msgid, msgstr] : catalog) {
            ids.insert(msgid);
            EXPECT_FALSE(msgstr.empty()) << msgid;
            EXPECT_EQ(placeholders(msgid), placeholders(msgstr)) << msgid << " → " << msgstr;
        }
        if (first_ids.empty()) first_ids = ids;
        EXPECT_EQ(ids, first_ids) << "the catalogs hold different texts";
    }
}

// The catalogs compiled into the program are the files in the tree.
TEST(I18nCatalog, CompiledCatalogsMatchTheFiles) {
    for (const char* lang : languages) {
        SCOPED_TRACE(lang);
        i18n::init_language(lang);
        for (const auto& [msgid, msgstr] : i18n::parse_po(read_file(po_path(lang)))) {
            EXPECT_EQ(i18n::tr(msgid), msgstr);
        }
    }
    i18n::init_language("pt");
}

// Texts on a Linux desktop name Linux things.
TEST(I18nCatalog, NoWindowsWordingsOnLinux) {
    for (const char* lang : languages) {
        SCOPED_TRACE(lang);
        for (const auto& [msgid, msgstr] : i18n::parse_po(read_file(po_path(lang)))) {
            for (const char* word : {"Windows", "Explorer"}) {
                EXPECT_EQ(msgid.find(word), std::string::npos) << msgid;
                EXPECT_EQ(msgstr.find(word), std::string::npos) << msgstr;
            }
        }
    }
}

TEST(I18nCatalog, PhoneAppTextsAreTranslated) {
    // The phone app sends these in Portuguese; nothing in the sources names
    // them, so the source scan cannot keep them in the catalogs.
    const char* const texts[] = {
        "imagem grande demais", "cópia do PC desligada no celular", "tipo não suportado",
        "armazenamento indisponível", "sem espaço ou sem acesso", "recusado", "dados fora de ordem",
        "erro ao gravar", "nada em andamento", "verificação falhou", "erro ao salvar", "salvo no celular",
        "Para controlar pelo PC, ative no celular: Acessibilidade → Torvi: controle pelo PC",
        "Controle pelo PC desligado no celular", "Controle disponível com a tela espelhada",
        "Clique e arraste para tocar · botão direito ou Esc: Voltar · Ctrl+H: Início",
        "Navegação desligada no celular (Ajustes → Arquivos e espelhamento)",
        "Falta a permissão de arquivos no celular (Ajustes → Arquivos e espelhamento)",
        "pasta fora do armazenamento", "pasta não encontrada", "sem acesso a essa pasta",
        "erro ao ler a pasta", "arquivo não encontrado: {}", "a conversa não está mais no celular",
        "essa notificação não aceita resposta", "a notificação expirou no celular",
        "o app recusou a resposta", "a notificação não está mais no celular", "botão indisponível",
        "\"{}\" não está mais disponível", "o app recusou", "atender pelo PC está desligado no celular",
        "permita \"ligações\" no app (Ajustes → Notificações no PC)", "a ligação não está mais tocando",
        "sem telefonia", "ligação atendida", "ligação recusada", "nenhuma ligação tocando",
        "o celular recusou",
    };
    ASSERT_EQ(std::size(texts), 39u);
    for (const char* lang : languages) {
        const auto catalog = i18n::parse_po(read_file(po_path(lang)));
        for (const char* t : texts) {
            const auto it = catalog.find(std::string_view(t));
            EXPECT_TRUE(it != catalog.end() && !it->second.empty()) << lang << ": " << t;
        }
    }
}
