#include "platform/dialogs.hpp"

#include "support/temp_home.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the GUI loop until a file dialog shows, then lets `act` answer it. The
// dialog runs its own nested loop, so a timer finds it from inside that loop;
// it acts again while the dialog stays open (its folder model loads in the
// background) and gives up with a cancel after a while.
template <class T>
std::optional<T> answer(std::future<std::optional<T>>& result, const std::function<void(QFileDialog&)>& act) {
    int attempts = 0;
    bool gave_up = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        if (++attempts > 100) {
            gave_up = true;
            d->reject();
            return;
        }
        act(*d);
    });
    poll.start(50);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (result.wait_for(0ms) == std::future_status::ready) {
            EXPECT_FALSE(gave_up) << "the dialog did not take the answer";
            return result.get();
        }
    }
    ADD_FAILURE() << "the dialog never answered";
    return std::nullopt;
}

TEST(PlatformDialogs, FilesAreChosenOnTheGuiThreadForAWaitingWorker) {
    torvi::test::TempHome home;
    const auto a = home.root() / "um.txt", b = home.root() / "dois.txt";
    torvi::test::write_file(a, "1");
    torvi::test::write_file(b, "2");
    auto result = std::async(std::launch::async, [] { return torvi::platform::choose_files("Torvi", "Enviar"); });
    auto chosen = answer<std::vector<fs::path>>(result, [&](QFileDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Torvi");
        EXPECT_EQ(d.labelText(QFileDialog::Accept), "Enviar");
        EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFiles);
        if (fs::path(d.directory().absolutePath().toStdString()) != home.root())
            d.setDirectory(QString::fromStdString(home.root().string()));
        auto* name = d.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        name->setText("\"um.txt\" \"dois.txt\"");
        static_cast<QDialog&>(d).accept();
    });
    ASSERT_TRUE(chosen);
    ASSERT_EQ(chosen->size(), 2u);
    std::set<fs::path> got(chosen->begin(), chosen->end());
    EXPECT_EQ(got, (std::set<fs::path>{a, b}));
}

TEST(PlatformDialogs, CancelledFolderDialogChoosesNothing) {
    torvi::test::TempHome home;
    auto result = std::async(std::launch::async, [&] {
        return torvi::platform::choose_folder("Torvi", "Usar esta pasta", home.root());
    });
    auto chosen = answer<fs::path>(result, [&](QFileDialog& d) {
        EXPECT_EQ(fs::path(d.directory().absolutePath().toStdString()), home.root()) << "opens in the current folder";
        d.reject();
    });
    EXPECT_FALSE(chosen);
}

}  // namespace
