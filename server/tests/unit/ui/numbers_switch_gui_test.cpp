// Every number the window shows follows a live language switch: the texts
// kept from before it (folder statistics, activity and history lines, the
// webcam's status) as much as the ones written at the switch (phone rows,
// Home's figures), whichever language they were kept in.
#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "features/folders/folderstats.hpp"
#include "support/ui_snapshot.hpp"
#include "ui/language.hpp"
#include "ui/listmodels.hpp"
#include "ui/lists.hpp"
#include "ui/refresh.hpp"
#include "ui/root.hpp"

#include <QMetaProperty>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace appstate = torvi::appstate;
namespace i18n = torvi::i18n;
namespace ui = torvi::ui;

namespace {

// Every text of the root and of its lists' rows.
std::vector<QString> shown_texts(const ui::WindowRoot& root, const ui::WindowLists& lists) {
    std::vector<QString> out;
    const QMetaObject* mo = root.metaObject();
    for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
        const QVariant v = mo->property(i).read(&root);
        if (v.typeId() == QMetaType::QString) out.push_back(v.toString());
    }
    for (const ui::RowModel* m : {&lists.activity, &lists.history, &lists.notifications, &lists.phone_folder}) {
        for (int r = 0; r < m->rowCount(); ++r)
            for (const int role : m->roleNames().keys()) {
                const QVariant v = m->data(m->index(r, 0), role);
                if (v.typeId() == QMetaType::QString) out.push_back(v.toString());
            }
    }
    return out;
}

// The quantities among them ("3,3 MB", "8.5 ms"), as "number unit".
std::vector<QString> quantities(const std::vector<QString>& texts) {
    static const QRegularExpression re(QStringLiteral(R"((?<![\d.,])\d+[.,]\d+ (?:KB/s|MB/s|B|KB|MB|GB|ms|GHz)\b)"));
    std::vector<QString> out;
    for (const auto& t : texts)
        for (auto it = re.globalMatch(t); it.hasNext();) out.push_back(it.next().captured());
    return out;
}

TEST(NumbersSwitch, EveryShownNumberTakesTheSeparatorOfTheNewLanguage) {
    i18n::init_language("pt");
    appstate::detail::reset();
    ui::WindowRoot root;
    ui::WindowLists lists(root);

    // Kept while the window was in Portuguese...
    ui::UiSnapshot snap = torvi::test::busy_snapshot();
    snap.recv_stats_text = torvi::folderstats::received_summary({3, 3'460'300});
    snap.backup_stats_text = torvi::folderstats::backup_summary({2, 5'500'000'000});
    snap.webcam_status = i18n::fill(i18n::tr_noop("em uso · {}x{} · {} fps · decodificação {} ms · perdas {}"), 1280, 720,
                                    30, i18n::format_decimal(1.5, 1), 0);
    appstate::push_activity(appstate::kind::file,
                            i18n::fill(i18n::tr_noop("Imagem do celular na área de transferência ({})"),
                                       i18n::format_size_mib(1'572'864)));
    appstate::update_history({"foto.jpg", "10:00", "Salvo", std::nullopt, 3'460'300, true, true});
    // ...and one while it was in English, as an older program kept it.
    i18n::init_language("en");
    appstate::push_activity(appstate::kind::sent,
                            i18n::fill(i18n::tr_noop("Imagem da área de transferência enviada ({})"),
                                       i18n::format_size_mib(2'621'440)));
    i18n::init_language("pt");
    ui::PhoneFolderState folder;
    folder.path = "/DCIM";
    folder.entries = {{"Camera", true, 0, 0}, {"a.jpg", false, 2'516'582, 1'700'000'000'000}};

    // What the window does at a switch: the language, then the last snapshot
    // and the lists written again.
    const auto show = [&](const char* code) {
        ui::apply_language(root, code, {});
        ui::refresh_window(root, snap);
        ui::rebuild_lists(root, lists, {true, true});
        lists.show_phone_folder(ui::phone_folder_rows(folder));
    };
    struct Step {
        const char* code;
        QChar separator;
    };
    for (const Step& step : {Step{"pt", ','}, Step{"en", '.'}, Step{"pt", ','}, Step{"fr", ','}, Step{"en", '.'}}) {
        SCOPED_TRACE(step.code);
        show(step.code);
        const auto found = quantities(shown_texts(root, lists));
        // Folder statistics (2), activity (2), history, phone row, webcam,
        // Home's round trip at least.
        EXPECT_GE(found.size(), 8u);
        for (const auto& q : found) {
            const auto at = q.indexOf(QRegularExpression(QStringLiteral("[.,]")));
            EXPECT_EQ(q[at], step.separator) << q.toStdString();
        }
    }
    EXPECT_EQ(root.recv_stats_text().toStdString(), "3 files · 3.3 MB");
    show("pt");
    EXPECT_EQ(root.recv_stats_text().toStdString(), "3 arquivos · 3,3 MB");
    EXPECT_EQ(root.backup_stats_text().toStdString(), "2 arquivos · 5,12 GB");
    appstate::detail::reset();
}

}  // namespace
