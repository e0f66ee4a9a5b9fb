// The window's language: one translator that serves QML's qsTr from the
// program's own catalogues, the choice applied to the window and saved.
#pragma once

#include <QTranslator>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace torvi::i18n {
enum class Language : std::uint8_t;
}

namespace torvi::ui {

class WindowRoot;

// Looks every qsTr text up in the catalogue of the current language.
class CatalogTranslator final : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* source, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// The codes the language list offers; "" follows the system.
bool is_language_code(std::string_view code);

// The label of the language in force: its name, with "(o do sistema)" when
// the code is empty.
std::string language_label(std::string_view code, int index);

// Sets the process language, the window's texts (through `retranslate`) and
// the root's language, language_label and server_version_text.
// Qt's own texts (the file dialog's labels and buttons) in the language, from
// the system's Qt translations; English needs none.
void apply_qt_translations(i18n::Language lang);

void apply_language(WindowRoot& root, std::string_view code, const std::function<void()>& retranslate);

// A choice from the System page: stored in the settings (an unsaved file keeps
// it for this run), then applied. Codes outside the list are refused.
bool change_language(WindowRoot* root, std::string_view code, const std::function<void()>& retranslate);

}  // namespace torvi::ui
