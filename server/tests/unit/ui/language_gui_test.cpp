// The language switch: labels, refused codes, an unsaved settings file, and
// qsTr texts of a QML tree following the switch.
#include "base/filewriter.hpp"
#include "base/i18n.hpp"
#include "base/settings.hpp"
#include "support/temp_home.hpp"
#include "ui/language.hpp"
#include "ui/root.hpp"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <memory>
#include <thread>

using namespace torvi;

namespace {

// Sets the session's language for the length of a test.
class SessionLanguage {
public:
    explicit SessionLanguage(const char* lang) {
        for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(v);
        if (const char* old = std::getenv("LANG")) old_ = old;
        setenv("LANG", lang, 1);
    }
    ~SessionLanguage() {
        if (old_.empty()) unsetenv("LANG");
        else setenv("LANG", old_.c_str(), 1);
        i18n::init_language("pt");
    }

private:
    std::string old_;
};

TEST(Language, SystemEntryIsLabelledInItsLanguage) {
    const std::pair<const char*, const char*> cases[] = {
        {"en_US.UTF-8", "English (system's)"},
        {"pt_BR.UTF-8", "Português (o do sistema)"},
        {"es_ES.UTF-8", "Español (el del sistema)"},
        {"fr_FR.UTF-8", "Français (celui du système)"},
        {"de_DE.UTF-8", "English (system's)"},  // not one of the four: English
    };
    for (const auto& [session, label] : cases) {
        SessionLanguage lang(session);
        ui::WindowRoot root;
        ui::apply_language(root, "", {});
        EXPECT_EQ(root.language(), "") << session;
        EXPECT_EQ(root.language_label().toStdString(), label) << session;
    }
}

TEST(Language, ChosenCodeIsNamedAndVersioned) {
    SessionLanguage lang("en_US.UTF-8");
    ui::WindowRoot root;
    ui::apply_language(root, "pt", {});
    EXPECT_EQ(root.language_label(), "Português");
    EXPECT_EQ(root.server_version_text(), "Servidor 2.24.3");
    ui::apply_language(root, "es", {});
    EXPECT_EQ(root.language(), "es");
    EXPECT_EQ(root.language_label(), "Español");
    EXPECT_EQ(root.server_version_text(), "Servidor 2.24.3");
    ui::apply_language(root, "fr", {});
    EXPECT_EQ(root.server_version_text(), "Serveur 2.24.3");
}

TEST(Language, ChangeIsSavedAndOtherCodesAreRefused) {
    SessionLanguage lang("pt_BR.UTF-8");
    test::TempHome home;
    settings::detail::reset_cache();
    ui::WindowRoot root;
    int retranslations = 0;
    auto retranslate = [&] { ++retranslations; };

    EXPECT_TRUE(ui::change_language(&root, "en", retranslate));
    EXPECT_EQ(retranslations, 1);
    EXPECT_EQ(root.language(), "en");
    settings::detail::reset_cache();
    EXPECT_EQ(settings::load().lang, "en");

    EXPECT_FALSE(ui::change_language(&root, "de", retranslate));
    EXPECT_FALSE(ui::change_language(&root, "en\nlang=fr", retranslate));
    EXPECT_EQ(retranslations, 1);
    EXPECT_EQ(root.language(), "en");
    settings::detail::reset_cache();
    EXPECT_EQ(settings::load().lang, "en");

    // The system entry is a choice too, saved as an empty value.
    EXPECT_TRUE(ui::change_language(&root, "", retranslate));
    EXPECT_EQ(root.language_label(), "Português (o do sistema)");
    settings::detail::reset_cache();
    EXPECT_EQ(settings::load().lang, "");

    // The window gone: stored, nothing applied.
    EXPECT_TRUE(ui::change_language(nullptr, "es", retranslate));
    EXPECT_EQ(retranslations, 2);
    EXPECT_EQ(settings::load().lang, "es");
    settings::detail::reset_cache();
}

TEST(Language, UnsavedSettingsKeepTheChangeForThisRun) {
    SessionLanguage lang("pt_BR.UTF-8");
    test::TempHome home;
    settings::detail::reset_cache();
    // A file where the settings folder should be: nothing can be saved.
    test::write_file(home.config() / "Torvi", "not a folder");
    ui::WindowRoot root;
    EXPECT_TRUE(ui::change_language(&root, "fr", {}));
    EXPECT_EQ(root.language(), "fr");
    EXPECT_EQ(i18n::current_language(), i18n::Language::French);
    EXPECT_EQ(settings::load().lang, "fr");
    settings::detail::reset_cache();
    EXPECT_EQ(settings::load().lang, "");
}

TEST(Language, QmlTextsFollowASwitch) {
    SessionLanguage lang("pt_BR.UTF-8");
    i18n::init_language("pt");
    ui::CatalogTranslator translator;
    QCoreApplication::installTranslator(&translator);
    ui::WindowRoot root;
    ui::expose_root(&root);
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import Torvi
            QtObject {
                property string label: qsTr("Aguardando celular")
                property string title: MainWindow.status_title
            }
        )",
                          QUrl());
        std::unique_ptr<QObject> obj(component.create());
        ASSERT_NE(obj, nullptr) << component.errorString().toStdString();
        EXPECT_EQ(obj->property("label").toString(), "Aguardando celular");
        EXPECT_EQ(obj->property("title").toString(), "Aguardando celular");

        ui::apply_language(root, "fr", [&] { engine.retranslate(); });
        EXPECT_EQ(obj->property("label").toString(), "En attente du téléphone");
        EXPECT_EQ(obj->property("title").toString(), "En attente du téléphone");
        ui::apply_language(root, "es", [&] { engine.retranslate(); });
        EXPECT_EQ(obj->property("label").toString(), "Esperando el celular");

        ui::apply_language(root, "pt", [&] { engine.retranslate(); });
        EXPECT_EQ(obj->property("label").toString(), "Aguardando celular");
    }
    ui::expose_root(nullptr);
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace

TEST(Language, ChangesFromTheWindowAndTheCoreBothSurvive) {
    SessionLanguage lang("pt_BR.UTF-8");
    test::TempHome home;
    settings::detail::reset_cache();
    ui::WindowRoot root;
    constexpr int rounds = 2000;
    constexpr const char* codes[] = {"es", "fr", "pt", "en"};
    // A file where the settings folder would be: every save fails at once, so
    // the two threads' changes meet thousands of times a second instead of
    // once per disk write.
    const auto folder = home.config() / "Torvi";
    test::write_file(folder, "");
    std::latch start(2);
    std::atomic<bool> window_done{false};
    std::atomic<int> core_lost{0}, window_lost{0};

    // The core thread stores a new folder and switch while the window thread
    // changes the language, and reads its own values back before the next
    // store: a language change that wrote back an older record shows there.
    std::thread core([&] {
        start.arrive_and_wait();
        for (int i = 1; i <= rounds || !window_done.load(); ++i) {
            const std::filesystem::path dir = "/r/" + std::to_string(i);
            settings::update([&](settings::Settings& s) { s.recv_dir = dir; });
            settings::set_modes_auto(i % 2 == 0);
            const auto seen = settings::load();
            if (seen.recv_dir != dir || seen.modes_auto != (i % 2 == 0)) ++core_lost;
        }
    });
    start.arrive_and_wait();
    for (int i = 0; i < rounds; ++i) {
        if (!ui::change_language(&root, codes[i % 4], {})) {
            ADD_FAILURE() << codes[i % 4] << " refused";
            break;
        }
        if (settings::load().lang != codes[i % 4]) ++window_lost;
    }
    window_done.store(true);
    core.join();
    EXPECT_EQ(core_lost.load(), 0) << "the core's changes were written over";
    EXPECT_EQ(window_lost.load(), 0) << "the window's changes were written over";

    // The meeting that matters, made certain: the core stores its switch
    // while a language change is under way, the moment a change that reads
    // the record first and saves it later would lose it.
    const auto window_thread = std::this_thread::get_id();
    std::atomic<bool> in_change{false};
    bool core_value = false;
    bool core_stored = false;
    settings::detail::set_after_load([&] {
        if (!in_change.load() || core_stored || std::this_thread::get_id() != window_thread) return;
        core_stored = true;
        std::thread([&] { settings::set_modes_auto(core_value); }).join();
    });
    for (int i = 0; i < 40; ++i) {
        core_value = i % 2 == 0;
        core_stored = false;
        in_change.store(true);
        ASSERT_TRUE(ui::change_language(&root, codes[i % 4], {}));
        in_change.store(false);
        if (!core_stored) std::thread([&] { settings::set_modes_auto(core_value); }).join();
        const auto seen = settings::load();
        EXPECT_EQ(seen.lang, codes[i % 4]) << "round " << i;
        EXPECT_EQ(seen.modes_auto, core_value) << "round " << i << ": the core's switch was written over";
    }
    settings::detail::set_after_load({});

    // With the folder writable, the file holds what both stored last.
    std::filesystem::remove(folder);
    ASSERT_TRUE(ui::change_language(&root, "fr", {}));
    settings::set_modes_auto(false);
    const auto last = settings::load();
    EXPECT_EQ(last.lang, "fr");
    EXPECT_FALSE(last.modes_auto);
    ASSERT_TRUE(last.recv_dir);
    ASSERT_TRUE(filewriter::flush());
    EXPECT_EQ(settings::parse(test::read_file(folder / "settings.txt")), last);
    settings::detail::reset_cache();
}
