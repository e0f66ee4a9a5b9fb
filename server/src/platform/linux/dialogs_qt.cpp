#include "platform/dialogs.hpp"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QStringList>
#include <QThread>

#include <future>
#include <memory>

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

}  // namespace

std::optional<std::vector<std::filesystem::path>> choose_files(const std::string& title, const std::string& button) {
    return on_gui<std::vector<std::filesystem::path>>(
        [title, button]() -> std::optional<std::vector<std::filesystem::path>> {
            QFileDialog dialog(nullptr, QString::fromStdString(title));
            dialog.setFileMode(QFileDialog::ExistingFiles);
            dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(button));
            if (dialog.exec() != QDialog::Accepted) return std::nullopt;
            std::vector<std::filesystem::path> out;
            for (const auto& f : dialog.selectedFiles()) out.push_back(to_path(f));
            return out;
        });
}

std::optional<std::filesystem::path> choose_folder(const std::string& title, const std::string& button,
                                                   const std::optional<std::filesystem::path>& start) {
    return on_gui<std::filesystem::path>([title, button, start]() -> std::optional<std::filesystem::path> {
        QFileDialog dialog(nullptr, QString::fromStdString(title));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(button));
        if (start) dialog.setDirectory(QString::fromStdString(start->string()));
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const auto chosen = dialog.selectedFiles();
        if (chosen.isEmpty()) return std::nullopt;
        return to_path(chosen.front());
    });
}

}  // namespace torvi::platform
