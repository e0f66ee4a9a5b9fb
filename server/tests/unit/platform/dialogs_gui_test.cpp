#include "platform/dialogs.hpp"

#include "base/i18n.hpp"

#include "support/fake_bus.hpp"
#include "support/fake_portal.hpp"
#include "support/temp_home.hpp"
#include "ui/language.hpp"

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
#include <cstdlib>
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

// Sets an environment variable for a scope.
struct Env {
    std::string name;
    std::optional<std::string> old;
    Env(std::string n, const std::string& v) : name(std::move(n)) {
        if (const char* o = std::getenv(name.c_str())) old = o;
        setenv(name.c_str(), v.c_str(), 1);
    }
    ~Env() {
        if (old) setenv(name.c_str(), old->c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// Where no portal answers, Qt's dialog speaks the window's language (Qt's own
// translations) and opens in the user's home, then where the last choice was.
TEST(PlatformDialogs, QtsDialogInTheWindowsLanguageFromHomeThenTheLastFolder) {
    torvi::test::TempHome home;
    const auto casa = home.root() / "casa", fotos = casa / "fotos";
    torvi::test::write_file(fotos / "a.jpg", "x");
    Env h("HOME", casa.string());
    torvi::ui::apply_qt_translations(torvi::i18n::Language::Portuguese);

    auto first = std::async(std::launch::async, [] { return torvi::platform::choose_files("Torvi", "Enviar"); });
    auto chosen = answer<std::vector<fs::path>>(first, [&](QFileDialog& d) {
        EXPECT_EQ(fs::path(d.directory().absolutePath().toStdString()), casa);
        auto* box = d.findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_TRUE(box);
        ASSERT_TRUE(box->button(QDialogButtonBox::Cancel));
        EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), "Cancelar");
        if (fs::path(d.directory().absolutePath().toStdString()) != fotos)
            d.setDirectory(QString::fromStdString(fotos.string()));
        auto* name = d.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        name->setText("a.jpg");
        static_cast<QDialog&>(d).accept();
    });
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, std::vector<fs::path>{fotos / "a.jpg"});

    auto second = std::async(std::launch::async, [] { return torvi::platform::choose_files("Torvi", "Enviar"); });
    EXPECT_FALSE(answer<std::vector<fs::path>>(second, [&](QFileDialog& d) {
        EXPECT_EQ(fs::path(d.directory().absolutePath().toStdString()), fotos) << "the last folder";
        d.reject();
    }));
    torvi::ui::apply_qt_translations(torvi::i18n::Language::English);
}

// A portal's file chooser on a private session bus: it answers with the
// user's choice (or a cancel) and is asked with the title, button and folder.
const std::string fake_portal = torvi::test::fake_portal_script(R"(
record, answer = sys.argv[3], sys.argv[4]
class Portal(dbus.service.Object):
    @dbus.service.method('org.freedesktop.portal.FileChooser', in_signature='ssa{sv}', out_signature='o',
                         sender_keyword='sender')
    def OpenFile(self, parent, title, options, sender=None):
        path = request_path(sender, options)
        folder = bytes(options.get('current_folder', [])).rstrip(b'\0').decode()
        with open(record, 'w') as f:
            f.write('|'.join([title, str(options['accept_label']), str(bool(options['multiple'])),
                              str(bool(options['directory'])), folder]))
        req = Request(bus, path)
        def reply():
            if answer == 'cancel':
                req.Response(dbus.UInt32(1), dbus.Dictionary({}, signature='sv'))
            else:
                req.Response(dbus.UInt32(0), dbus.Dictionary({'uris': dbus.Array(answer.split(','), signature='s')},
                                                             signature='sv'))
            return False
        GLib.timeout_add(50, reply)
        return dbus.ObjectPath(path)
Portal(bus, '/org/freedesktop/portal/desktop')
)");

TEST(PlatformDialogs, ThePortalsChooserIsUsedWhereOneAnswers) {
    torvi::test::TempHome home;
    Env h("HOME", home.root().string());
    struct Case {
        const char* answer;
        std::optional<std::vector<fs::path>> files;
        fs::path opens_in;
    };
    const Case cases[] = {
        {"file:///tmp/um%20arquivo.txt,file:///tmp/dois.txt",
         std::vector<fs::path>{"/tmp/um arquivo.txt", "/tmp/dois.txt"}, home.root()},
        {"cancel", std::nullopt, "/tmp"},  // where the last choice was
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // A folder per service: a ready file left by the one before would not tell.
        const auto dir = home.root() / (c.files ? "files" : "cancel");
        fs::create_directories(dir);
        const auto record = dir / "asked.txt";
        torvi::test::FakeBusService portal(dir, fake_portal, {record.string(), c.answer});
        TORVI_NEED(portal);
        Env bus("DBUS_SESSION_BUS_ADDRESS", portal.address());
        auto result = std::async(std::launch::async, [] { return torvi::platform::choose_files("Torvi", "Enviar"); });
        const auto got = answer<std::vector<fs::path>>(result, [](QFileDialog& d) {
            ADD_FAILURE() << "Qt's dialog showed beside the portal";
            d.reject();
        });
        EXPECT_EQ(got, c.files);
        EXPECT_EQ(torvi::test::read_file(record), "Torvi|Enviar|True|False|" + c.opens_in.string());
    }
}

}  // namespace
