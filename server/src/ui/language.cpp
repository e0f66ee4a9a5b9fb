#include "ui/language.hpp"

#include "base/i18n.hpp"
#include "base/settings.hpp"
#include "base/version.hpp"
#include "ui/root.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <algorithm>
#include <array>

namespace torvi::ui {
namespace {

constexpr std::array<std::string_view, 4> language_names = {"Português", "English", "Español", "Français"};

}  // namespace

QString CatalogTranslator::translate(const char*, const char* source, const char*, int) const {
    if (!source || i18n::current_language() == i18n::Language::Portuguese) return {};
    return QString::fromStdString(i18n::tr(source));
}

bool is_language_code(std::string_view code) {
    return code.empty() || code == "pt" || code == "en" || code == "es" || code == "fr";
}

std::string language_label(std::string_view code, int index) {
    const std::string_view name = language_names[static_cast<std::size_t>(std::clamp(index, 0, 3))];
    if (!code.empty()) return std::string(name);
    return i18n::fill(i18n::tr("{} (o do sistema)"), name);
}

void apply_qt_translations(i18n::Language lang) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Lives as long as the application; installed last, so asked first.
    static QTranslator* qt = new QTranslator(app);
    QCoreApplication::removeTranslator(qt);
    static constexpr std::array<const char*, 4> files = {"qtbase_pt_BR", nullptr, "qtbase_es", "qtbase_fr"};
    const char* file = files[static_cast<std::size_t>(lang) % files.size()];
    if (file && qt->load(QString::fromLatin1(file), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
}

void apply_language(WindowRoot& root, std::string_view code, const std::function<void()>& retranslate) {
    const int index = static_cast<int>(i18n::init_language(code));
    apply_qt_translations(static_cast<i18n::Language>(index));
    if (retranslate) retranslate();
    root.retranslate();
    root.write_language(QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())));
    root.write_language_label(QString::fromStdString(language_label(code, index)));
    root.write_server_version_text(QString::fromStdString(i18n::tr_fill("Servidor {}", version::program)));
}

bool change_language(WindowRoot* root, std::string_view code, const std::function<void()>& retranslate) {
    if (!is_language_code(code)) return false;
    settings::update([&](settings::Settings& s) { s.lang = std::string(code); });
    if (root) apply_language(*root, code, retranslate);
    return true;
}

}  // namespace torvi::ui
