#include "platform/dialogs.hpp"

#include "platform/linux/portal_files.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMetaObject>
#include <QStringList>
#include <QThread>

#include <future>
#include <memory>
#include <mutex>

namespace torvi::platform {

namespace {

// Runs `show` on the GUI thread and waits for its answer. When the event loop
// drops the call (it has ended), the broken promise counts as a cancel.
template <class T, class F>
std::optional<T> on_gui(F show) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return std::nullopt;
    auto promise = std::make_shared<std::promise<std::optional<T>>>();
    auto answer = promise->get_future();
    QMetaObject::invokeMethod(
        app, [promise, show = std::move(show)] { promise->set_value(show()); }, Qt::QueuedConnection);
    promise.reset();
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

std::filesystem::path to_path(const QString& s) { return std::filesystem::path(s.toStdString()); }

// No GUI, or called on the GUI thread itself: no chooser can be shown.
bool no_gui() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Where the next chooser opens: the folder of the last choice, else home.
std::mutex last_mu;
std::optional<std::filesystem::path> last_folder;

std::filesystem::path start_folder() {
    std::lock_guard lk(last_mu);
    std::error_code ec;
    if (last_folder && std::filesystem::is_directory(*last_folder, ec)) return *last_folder;
    return to_path(QDir::homePath());
}

void remember(const std::filesystem::path& folder) {
    std::lock_guard lk(last_mu);
    last_folder = folder;
}

}  // namespace

std::optional<std::vector<std::filesystem::path>> choose_files(const std::string& title, const std::string& button) {
    if (no_gui()) return std::nullopt;
    const auto start = start_folder();
    // The desktop's own chooser where a portal offers one; Qt's dialog,
    // in the window's language, otherwise.
    std::optional<std::vector<std::filesystem::path>> chosen;
    if (auto portal = portal_choose({title, button, false, true, start}))
        chosen = std::move(*portal);
    else
        chosen = on_gui<std::vector<std::filesystem::path>>(
            [title, button, start]() -> std::optional<std::vector<std::filesystem::path>> {
                QFileDialog dialog(nullptr, QString::fromStdString(title));
                dialog.setFileMode(QFileDialog::ExistingFiles);
                dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(button));
                dialog.setDirectory(QString::fromStdString(start.string()));
                if (dialog.exec() != QDialog::Accepted) return std::nullopt;
                std::vector<std::filesystem::path> out;
                for (const auto& f : dialog.selectedFiles()) out.push_back(to_path(f));
                return out;
            });
    if (chosen && !chosen->empty()) remember(chosen->front().parent_path());
    return chosen;
}

std::optional<std::filesystem::path> choose_folder(const std::string& title, const std::string& button,
                                                   const std::optional<std::filesystem::path>& start) {
    if (no_gui()) return std::nullopt;
    std::error_code ec;
    const auto from = start && std::filesystem::is_directory(*start, ec) ? *start : start_folder();
    std::optional<std::filesystem::path> folder;
    if (auto chosen = portal_choose({title, button, true, false, from})) {
        if (*chosen && !(*chosen)->empty()) folder = (*chosen)->front();
    } else {
        folder = on_gui<std::filesystem::path>([title, button, from]() -> std::optional<std::filesystem::path> {
            QFileDialog dialog(nullptr, QString::fromStdString(title));
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
            dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(button));
            dialog.setDirectory(QString::fromStdString(from.string()));
            if (dialog.exec() != QDialog::Accepted) return std::nullopt;
            const auto chosen = dialog.selectedFiles();
            if (chosen.isEmpty()) return std::nullopt;
            return to_path(chosen.front());
        });
    }
    if (folder) remember(*folder);
    return folder;
}

}  // namespace torvi::platform
