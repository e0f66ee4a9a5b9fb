#include "base/i18n.hpp"
#include "base/owner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace i18n = torvi::i18n;
using i18n::Language;

namespace {

// Sets the language for one test and puts Portuguese back afterwards.
class LanguageGuard {
public:
    explicit LanguageGuard(std::string_view code) { i18n::init_language(code); }
    ~LanguageGuard() { i18n::init_language("pt"); }
};

// Saves and restores the locale variables the language fallback reads.
class LocaleEnv {
public:
    LocaleEnv() {
        for (const char* name : names) {
            const char* v = std::getenv(name);
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(name);
        }
    }
    ~LocaleEnv() {
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (saved_[i]) setenv(names[i], saved_[i]->c_str(), 1);
            else unsetenv(names[i]);
        }
        i18n::init_language("pt");
    }
    static constexpr const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

private:
    std::vector<std::optional<std::string>> saved_;
};

}  // namespace

TEST(I18nLanguage, SettingOrSessionLocale) {
    struct Case {
        const char* setting;
        const char* language;
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        Language want;
    };
    const Case cases[] = {
        {"pt", nullptr, nullptr, nullptr, "fr_FR.UTF-8", Language::Portuguese},
        {"en", nullptr, nullptr, nullptr, "pt_BR.UTF-8", Language::English},
        {"es", nullptr, nullptr, nullptr, nullptr, Language::Spanish},
        {"fr", nullptr, nullptr, nullptr, nullptr, Language::French},
        // Not exactly one of the four: the session decides.
        {"PT", nullptr, nullptr, nullptr, "es_ES.UTF-8", Language::Spanish},
        {"de", nullptr, nullptr, nullptr, "pt_BR.UTF-8", Language::Portuguese},
        {" en", nullptr, nullptr, nullptr, "fr_CA", Language::French},
        {"", nullptr, nullptr, nullptr, "de_DE.UTF-8", Language::English},
        {"", nullptr, nullptr, nullptr, nullptr, Language::English},
        {"", nullptr, nullptr, nullptr, "C", Language::English},
        {"", nullptr, nullptr, nullptr, "POSIX", Language::English},
        // Order of the variables, and the cut before - . @ _.
        {"", "fr_FR:en", "es_ES.UTF-8", "pt_BR", "en_US", Language::French},
        {"", nullptr, "es_ES.UTF-8", "pt_BR", "en_US", Language::Spanish},
        {"", nullptr, nullptr, "pt_BR", "en_US", Language::Portuguese},
        {"", nullptr, nullptr, nullptr, "pt-BR", Language::Portuguese},
        {"", nullptr, nullptr, nullptr, "fr@euro", Language::French},
        {"", nullptr, nullptr, nullptr, "es.UTF-8", Language::Spanish},
        {"", nullptr, nullptr, nullptr, "FR_fr", Language::French},
        {"", nullptr, nullptr, nullptr, "pt", Language::Portuguese},
        {"", nullptr, nullptr, nullptr, "ptx_BR", Language::English},
        {"", nullptr, nullptr, nullptr, "p", Language::English},
    };
    for (const auto& c : cases) {
        LocaleEnv env;
        const char* values[] = {c.language, c.lc_all, c.lc_messages, c.lang};
        for (std::size_t i = 0; i < std::size(values); ++i) {
            if (values[i]) setenv(LocaleEnv::names[i], values[i], 1);
        }
        SCOPED_TRACE(std::string("setting '") + c.setting + "' LANG " + (c.lang ? c.lang : "-"));
        EXPECT_EQ(i18n::init_language(c.setting), c.want);
        EXPECT_EQ(i18n::current_language(), c.want);
    }
}

TEST(I18nTr, TranslatesIntoTheCurrentLanguage) {
    struct Row {
        const char* pt;
        const char* en;
        const char* es;
        const char* fr;
    };
    const Row rows[] = {
        {"Pareado com {}", "Paired with {}", "Vinculado con {}", "Associé à {}"},
        {"Pareamento não concluído: {}", "Pairing not completed: {}", "Vinculación no completada: {}",
         "Association non terminée : {}"},
        {"{} quer parear", "{} wants to pair", "{} quiere vincularse", "{} veut s'associer"},
        {"Expira em {} s", "Expires in {} s", "Expira en {} s", "Expire dans {} s"},
        {"o celular recusou", "the phone refused", "el celular lo rechazó", "le téléphone a refusé"},
        {"Sair", "Quit", "Salir", "Quitter"},
        // Not in any catalog: passes unchanged.
        {"texto que não existe", "texto que não existe", "texto que não existe", "texto que não existe"},
        {"", "", "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.pt);
        {
            LanguageGuard g("en");
            EXPECT_EQ(i18n::tr(r.pt), r.en);
        }
        {
            LanguageGuard g("es");
            EXPECT_EQ(i18n::tr(r.pt), r.es);
        }
        {
            LanguageGuard g("fr");
            EXPECT_EQ(i18n::tr(r.pt), r.fr);
        }
        LanguageGuard g("pt");
        EXPECT_EQ(i18n::tr(r.pt), r.pt);
    }
}

TEST(I18nTr, FillTranslatesTheTemplateOnly) {
    LanguageGuard g("en");
    // Marked texts are stored untranslated and translated when shown.
    constexpr std::string_view menu[] = {i18n::tr_noop("Sair"), i18n::tr_noop("Encontrar celular")};
    EXPECT_EQ(menu[0], "Sair");
    EXPECT_EQ(i18n::tr(menu[1]), "Find phone");
    EXPECT_EQ(i18n::tr_fill("Pareamento não concluído: {}", "o celular recusou"),
              "Pairing not completed: o celular recusou");
    EXPECT_EQ(i18n::tr_fill("A porta UDP {} já está em uso por outro programa (provavelmente uma cópia "
                            "antiga do Torvi). Feche-a pelo ícone da bandeja → Sair.",
                            12345),
              "UDP port 12345 is already in use by another program (probably an old copy of Torvi). "
              "Close it from the tray icon → Quit.");
}

TEST(I18nFill, PlaceholdersInOrder) {
    const std::string name = "Pixel";
    const std::string_view view = "ab";
    struct Case {
        std::string got;
        const char* want;
    };
    const Case cases[] = {
        {i18n::fill("{} de {}", 3), "3 de "},
        {i18n::fill("{} de {}", 3, 4, 5), "3 de 4"},
        {i18n::fill("sem marcas", 1), "sem marcas"},
        {i18n::fill("{}{}", "a", "b"), "ab"},
        {i18n::fill("{}", ""), ""},
        {i18n::fill("", "x"), ""},
        {i18n::fill("{}"), ""},
        // Only "{}" is special.
        {i18n::fill("{{}} { } {0} }{", "x"), "{x} { } {0} }{"},
        {i18n::fill("{", "x"), "{"},
        // An argument is not filled again.
        {i18n::fill("{} {}", "{}", "y"), "{} y"},
        {i18n::fill("{}/{}/{}", name, view, std::string("c")), "Pixel/ab/c"},
        {i18n::fill("{} {} {} {}", -7, 42u, std::uint64_t{18446744073709551615u}, std::int8_t{-1}),
         "-7 42 18446744073709551615 -1"},
        {i18n::fill("{} {} {}", 1.5, 0.1, -2.0), "1.5 0.1 -2"},
        {i18n::fill("é {} ç", "ü"), "é ü ç"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

    const std::vector<std::string> list = {"1", "2"};
    EXPECT_EQ(i18n::fill("{}-{}-{}", list), "1-2-");
}

namespace {

i18n::Translations test_translations() {
    return i18n::Translations(i18n::parse_po(R"po(
msgid "Pareado com {}"
msgstr "Paired with {}"

msgid "Pareamento não concluído: {}"
msgstr "Pairing not completed: {}"

msgid "o celular recusou"
msgstr "the phone refused"

msgid "{} de {}"
msgstr "{} of {}"

msgid "{} de {} arquivos"
msgstr "{} of {} files"

msgid "Recebido: {}"
msgstr "Received: {}"

msgid "Recebido: {} de {}"
msgstr "Received: {} from {}"

msgid "A{}{}B"
msgstr "a{}{}b"

msgid "{}{}"
msgstr "both {} {}"

msgid "{}"
msgstr "just {}"

msgid "[{}]"
msgstr "<{}>"

msgid "sem tradução {}"
msgstr ""

msgid "vazio"
msgstr ""

msgid "Sair"
msgstr "Quit"
)po"));
}

}  // namespace

TEST(I18nTranslateFormatted, FindsTheTemplateAndTranslatesCaptures) {
    const auto t = test_translations();
    struct Case {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        // Exact look-up first.
        {"Sair", "Quit"},
        {"Pareado com {}", "Paired with {}"},
        {"Pareado com Moto G (5)", "Paired with Moto G (5)"},
        // The capture is translated too.
        {"Pareamento não concluído: o celular recusou", "Pairing not completed: the phone refused"},
        {"Pareamento não concluído: Sair", "Pairing not completed: Quit"},
        {"Pareamento não concluído: outro motivo", "Pairing not completed: outro motivo"},
        // Multi-byte captures, first and middle.
        {"Pareado com Ñandú", "Paired with Ñandú"},
        {"ção de ü", "ção of ü"},
        {"é de ê arquivos", "é of ê files"},
        // A middle capture ends at the first occurrence of the next piece.
        {"a de b de c", "a of b de c"},
        // The template with more literal bytes wins.
        {"3 de 7 arquivos", "3 of 7 files"},
        {"Recebido: foto.jpg de Pixel", "Received: foto.jpg from Pixel"},
        {"Recebido: foto.jpg", "Received: foto.jpg"},
        {"[x]", "<x>"},
        // Captures are never empty.
        {"Pareado com ", "Pareado com "},
        {" de x", " de x"},
        {"x de ", "x de "},
        {"[]", "[]"},
        // Adjacent placeholders never match; all-placeholder templates are skipped.
        {"AxyB", "AxyB"},
        {"qualquer coisa", "qualquer coisa"},
        // Empty translations do not count, for the text or for a template.
        {"vazio", "vazio"},
        {"sem tradução 5", "sem tradução 5"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(t.translate_formatted(c.text), c.want) << c.text;
}

TEST(I18nTranslateFormatted, EmptyTranslationReadsAsMissing) {
    const auto t = test_translations();
    EXPECT_EQ(t.translate("vazio"), "vazio");
    EXPECT_EQ(t.find("vazio"), nullptr);
    EXPECT_EQ(t.translate("Sair"), "Quit");
}

TEST(I18nTrFormatted, UsesTheCurrentLanguage) {
    const std::string text = "Pareamento não concluído: o celular recusou";
    {
        LanguageGuard g("pt");
        EXPECT_EQ(i18n::tr_formatted(text), text);
    }
    {
        LanguageGuard g("en");
        EXPECT_EQ(i18n::tr_formatted(text), "Pairing not completed: the phone refused");
        EXPECT_EQ(i18n::tr_formatted("Pareado com Galaxy A54"), "Paired with Galaxy A54");
        EXPECT_EQ(i18n::tr_formatted("Ébano quer parear"), "Ébano wants to pair");
    }
    {
        LanguageGuard g("fr");
        EXPECT_EQ(i18n::tr_formatted(text), "Association non terminée : le téléphone a refusé");
        EXPECT_EQ(i18n::tr_formatted("\"Responder\" não está mais disponível"),
                  "« Responder » n'est plus disponible");
    }
    {
        LanguageGuard g("es");
        EXPECT_EQ(i18n::tr_formatted("Expira em 42 s"), "Expira en 42 s");
    }
}

TEST(I18nFormatDecimal, SeparatorFollowsTheLanguage) {
    struct Case {
        const char* lang;
        double value;
        int decimals;
        const char* want;
    };
    const Case cases[] = {
        {"en", 1.5, 1, "1.5"},     {"pt", 1.5, 1, "1,5"},    {"es", 1.5, 1, "1,5"},
        {"fr", 1.5, 1, "1,5"},     {"en", 2.0, 2, "2.00"},   {"pt", 1234.5678, 2, "1234,57"},
        {"en", 0.125, 0, "0"},     {"en", 9.96, 1, "10.0"},  {"pt", -3.25, 3, "-3,250"},
        {"en", 7.0, -1, "7"},      {"en", 1e20, 1, "100000000000000000000.0"},
    };
    for (const auto& c : cases) {
        LanguageGuard g(c.lang);
        EXPECT_EQ(i18n::format_decimal(c.value, c.decimals), c.want)
            << c.lang << " " << c.value << " " << c.decimals;
    }
}

TEST(I18nFormatSize, ByMagnitudeAndLanguage) {
    struct Case {
        const char* lang;
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {"pt", 0, "0 B"},
        {"pt", 1023, "1023 B"},
        {"pt", 1024, "1 KB"},
        {"pt", 1535, "1 KB"},
        {"pt", 1536 + 1, "2 KB"},  // rounded, not cut
        {"pt", 1024 * 1024 - 1, "1024 KB"},
        {"pt", 1024 * 1024, "1,0 MB"},
        {"en", 1536 * 1024, "1.5 MB"},
        {"pt", 1024ull * 1024 * 1024, "1,00 GB"},
        {"fr", 5ull * 1024 * 1024 * 1024 + 512ull * 1024 * 1024, "5,50 GB"},
    };
    for (const auto& c : cases) {
        LanguageGuard g(c.lang);
        EXPECT_EQ(i18n::format_size_mib(c.bytes), c.text) << c.lang << " " << c.bytes;
    }
}

TEST(I18nQuantities, KeptTextsShowTheSeparatorOfTheLanguageOfTheMoment) {
    // A size kept in a text takes the separator of each language in turn,
    // whichever it was written with; other numbers and names stay as they are.
    const std::string backup = i18n::fill(i18n::tr_noop("Backup: {} fotos ({})"), 3, i18n::plain_size_mib(3460300));
    const std::string webcam = i18n::fill(i18n::tr_noop("em uso · {}x{} · {} fps · decodificação {} ms · perdas {}"),
                                          1280, 720, 30, "1.5", 2);
    struct Case {
        const char* lang;
        std::string text;
        const char* want;
    };
    const Case cases[] = {
        {"pt", backup, "Backup: 3 fotos (3,3 MB)"},
        {"en", backup, "Backup: 3 photos (3.3 MB)"},
        {"fr", "Backup: 3 fotos (3,3 MB)", "Sauvegarde : 3 photos (3,3 MB)"},
        {"pt", webcam, "em uso · 1280x720 · 30 fps · decodificação 1,5 ms · perdas 2"},
        {"en", "em uso · 1280x720 · 30 fps · decodificação 1,5 ms · perdas 2",
         "in use · 1280x720 · 30 fps · decoding 1.5 ms · losses 2"},
        // Whole texts and what is not a quantity.
        {"pt", "3.3 MB", "3,3 MB"},
        {"en", "2,50 GB", "2.50 GB"},
        {"pt", "10.0.0.2", "10.0.0.2"},
        {"pt", "2.14", "2.14"},
        {"pt", "1.5 MBx", "1.5 MBx"},
        {"pt", "Recebido: foto 1.5 MB.jpg", "Recebido: foto 1.5 MB.jpg"},
        {"pt", "Recebido: 1.5 MB", "Recebido: 1,5 MB"},
    };
    for (const auto& c : cases) {
        LanguageGuard g(c.lang);
        EXPECT_EQ(i18n::tr_formatted(c.text), c.want) << c.lang << " " << c.text;
    }
    EXPECT_EQ(i18n::plain_size_mib(1536 * 1024), "1.5 MB");
    EXPECT_EQ(i18n::format_decimal(1.25, 1, i18n::Language::French), "1,2");
}

TEST(I18nSite, AddressesGetTheLanguageFolder) {
    const std::string root = torvi::owner::texts().site;
    EXPECT_TRUE(root.starts_with("https://"));
    EXPECT_TRUE(root.ends_with("/"));

    struct Case {
        const char* lang;
        std::string address;
        std::string want;
    };
    const Case cases[] = {
        {"pt", root + "licenca.html", root + "licenca.html"},
        {"fr", root + "licenca.html", root + "fr/licenca.html"},
        {"en", root, root + "en/"},
        {"es", root + "a/b?c=1", root + "es/a/b?c=1"},
        // Anything that does not begin with the root passes unchanged.
        {"en", "https://other.example/licenca.html", "https://other.example/licenca.html"},
        {"en", root.substr(0, root.size() - 1), root.substr(0, root.size() - 1)},
        {"en", "x" + root, "x" + root},
        {"en", "", ""},
    };
    for (const auto& c : cases) {
        LanguageGuard g(c.lang);
        EXPECT_EQ(i18n::localize_site_url(c.address), c.want) << c.lang << " " << c.address;
        // Without a site of the owner's no address is taken for one.
        EXPECT_EQ(i18n::localize_site_url(c.address, ""), c.address) << c.lang << " " << c.address;
    }
}

TEST(I18nSite, LicenceInTheCurrentLanguage) {
    const std::string root = torvi::owner::texts().site;
    ASSERT_EQ(torvi::owner::texts().terms, root + "licenca.html");
    struct Case {
        const char* lang;
        const char* file;
        std::string address;
    };
    const Case cases[] = {
        {"pt", "LICENSE.txt", root + "licenca.html"},
        {"en", "LICENSE.en.txt", root + "en/licenca.html"},
        {"es", "LICENSE.es.txt", root + "es/licenca.html"},
        {"fr", "LICENSE.fr.txt", root + "fr/licenca.html"},
    };
    for (const auto& c : cases) {
        LanguageGuard g(c.lang);
        EXPECT_EQ(i18n::licence_file_name(), c.file);
        EXPECT_EQ(i18n::licence_address(), c.address);
    }
}

TEST(I18nPo, UnquoteEdgeCases) {
    struct Case {
        const char* in;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {R"("abc")", "abc"},
        {R"(  "abc"  )", "abc"},
        {R"("")", ""},
        {R"("a\tb")", "a\tb"},
        {R"("a\nb")", "a\nb"},
        {R"("a\\b")", "a\\b"},
        {R"("a\"b")", "a\"b"},
        {R"("a\xb")", "axb"},
        {R"("a\\n")", "a\\n"},
        {R"("abc\")", "abc"},  // a lone backslash before the closing quote is dropped
        {R"(")", std::nullopt},
        {R"(abc)", std::nullopt},
        {R"("abc)", std::nullopt},
        {R"(abc")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(i18n::unquote_po_string(c.in), c.want) << c.in;
}

TEST(I18nPo, ParseEdgeCases) {
    const std::string text =
        "# a comment\r\n"
        "msgid \"\"\r\n"
        "msgstr \"\"\r\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\r\n"
        "\"Language: en\\n\"\r\n"
        "\r\n"
        "#: server/src/core/tray.cpp:12\n"
        "   msgid \"Sa\\tir\"   \n"
        "msgstr \"Quit\"\n"
        "\n"
        "msgid \"\"\n"
        "\"long \"\n"
        "\"text\"\n"
        "msgstr \"\"\n"
        "\"long \"\n"
        "\"translation\"\n"
        "\n"
        "msgid \"empty\"\n"
        "msgstr \"\"\n"
        "\n"
        "msgid \"again\"\n"
        "msgstr \"first\"\n"
        "msgid \"again\"\n"
        "msgstr \"second\"\n"
        "\n"
        "msgid \"no translation line\"\n"
        "\n"
        "msgid \"plural\"\n"
        "msgid_plural \"plurals\"\n"
        "\"more plural\"\n"
        "msgstr[0] \"one\"\n"
        "msgstr[1] \"many\"\n"
        "\n"
        "msgid \"before context\"\n"
        "msgstr \"kept\"\n"
        "msgctxt \"menu\"\n"
        "\"context continued\"\n"
        "msgid \"last\"\n"
        "msgstr \"at end of text without newline\"";
    const auto catalog = i18n::parse_po(text);
    const i18n::Catalog want = {
        {"Sa\tir", "Quit"},
        {"long text", "long translation"},
        {"empty", ""},
        {"again", "second"},
        {"before context", "kept"},
        {"last", "at end of text without newline"},
    };
    EXPECT_EQ(catalog, want);
    EXPECT_TRUE(i18n::parse_po("").empty());
    EXPECT_TRUE(i18n::parse_po("msgstr \"orphan\"\n\"x\"\n").empty());
}

TEST(I18nTr, FirstUseFromManyThreadsAtOnce) {
    // The catalogs may be parsed by whichever thread translates first.
    LanguageGuard g("es");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                if (i18n::tr("Sair") != "Salir") ++wrong;
                if (i18n::tr_formatted("Pareado com X") != "Vinculado con X") ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}
