// The window's list models as the refresh rebuilds them: only when a list
// changed, rows changed in place, read marks, the open conversation.
#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "ui/listmodels.hpp"
#include "ui/lists.hpp"
#include "ui/refresh.hpp"
#include "ui/root.hpp"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

// Cases name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace appstate = torvi::appstate;
namespace ui = torvi::ui;

namespace {

// Every kind of change a model can signal, counted.
struct Spies {
    explicit Spies(QAbstractItemModel* m)
        : changed(m, &QAbstractItemModel::dataChanged),
          inserted(m, &QAbstractItemModel::rowsInserted),
          removed(m, &QAbstractItemModel::rowsRemoved),
          reset(m, &QAbstractItemModel::modelReset) {}
    int total() const { return int(changed.count() + inserted.count() + removed.count() + reset.count()); }
    QSignalSpy changed, inserted, removed, reset;
};

QVariant cell(const QAbstractItemModel& m, int row, const char* role) {
    return m.data(m.index(row, 0), m.roleNames().key(role));
}

void add_notification(appstate::PhoneNotification n) {
    appstate::with_state([&](appstate::AppState& s) {
        s.notifications.push_front(std::move(n));
        appstate::notification_changes.fetch_add(1);
    });
}

class Lists : public ::testing::Test {
protected:
    void SetUp() override {
        torvi::i18n::init_language("pt");
        appstate::detail::reset();
        for (auto* m : {&lists.activity, &lists.history, &lists.notifications, &lists.phone_folder})
            testers.push_back(
                std::make_unique<QAbstractItemModelTester>(m, QAbstractItemModelTester::FailureReportingMode::Fatal));
    }
    void TearDown() override { appstate::detail::reset(); }

    void rebuild(bool visible = true, bool link_up = true) { ui::rebuild_lists(root, lists, {visible, link_up}); }

    ui::WindowRoot root;
    ui::WindowLists lists{root};
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

TEST_F(Lists, ModelsAreTheRootsAndRebuildOnlyWhenAListChanged) {
    EXPECT_EQ(root.activity_rows(), &lists.activity);
    EXPECT_EQ(root.history_rows(), &lists.history);
    EXPECT_EQ(root.notification_rows(), &lists.notifications);
    EXPECT_EQ(root.phone_folder_rows(), &lists.phone_folder);

    appstate::push_activity(3, "Enviado: a.txt");
    appstate::push_activity(12, "Falhou: b.txt");
    appstate::update_history({"a.txt", "10:00", "Enviado", std::nullopt, 10, false, true});
    rebuild();
    ASSERT_EQ(lists.activity.rowCount(), 2);
    EXPECT_EQ(cell(lists.activity, 0, "text").toString(), "Falhou: b.txt");
    EXPECT_EQ(cell(lists.activity, 0, "color").value<QColor>(), QColor(0xFF, 0x8A, 0x80));
    EXPECT_EQ(cell(lists.history, 0, "size_text").toString(), "10 B");
    EXPECT_EQ(cell(lists.history, 0, "succeeded").toBool(), true);
    // The row names its record for a click.
    EXPECT_EQ(cell(lists.history, 0, "record_id").toLongLong(), static_cast<qint64>(appstate::history_snapshot()[0].id));
    EXPECT_GT(appstate::history_snapshot()[0].id, 0u);

    Spies activity(&lists.activity), history(&lists.history), notes(&lists.notifications);
    rebuild();
    rebuild();
    EXPECT_EQ(activity.total() + history.total() + notes.total(), 0);

    appstate::update_history({"b.txt", "10:01", "Salvo", "/tmp/b.txt", 0, true, true});
    rebuild();
    EXPECT_EQ(history.changed.count(), 1);
    EXPECT_EQ(history.inserted.count(), 1);
    EXPECT_EQ(activity.total() + notes.total(), 0) << "unchanged rows signal nothing";
    EXPECT_EQ(history.reset.count(), 0);
}

// The lines are kept in Portuguese and shown in the language of the moment:
// a switch renders them again, arguments (a reason) included, names kept.
TEST_F(Lists, LanguageSwitchRendersActivityAndHistoryAgain) {
    appstate::push_activity(3, torvi::i18n::fill("Recebido: {}", "Salvo.jpg"));
    appstate::push_activity(8, torvi::i18n::fill("Pareamento não concluído: {}", "recusado no PC"));
    appstate::update_history({"Salvo.jpg", "10:00", "Salvo", std::nullopt, 1'572'864, true, true});
    rebuild();
    EXPECT_EQ(cell(lists.activity, 0, "text").toString(), "Pareamento não concluído: recusado no PC");
    EXPECT_EQ(cell(lists.history, 0, "status_text").toString(), "Salvo");
    EXPECT_EQ(cell(lists.history, 0, "size_text").toString(), "1,5 MB");

    struct Case {
        const char* lang;
        const char* pairing;
        const char* received;
        const char* saved;
        const char* size;
    };
    const Case cases[] = {
        {"en", "Pairing not completed: refused on the PC", "Received: Salvo.jpg", "Saved", "1.5 MB"},
        {"fr", "Association non terminée : refusé sur le PC", "Reçu : Salvo.jpg", "Enregistré", "1,5 MB"},
        {"pt", "Pareamento não concluído: recusado no PC", "Recebido: Salvo.jpg", "Salvo", "1,5 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        torvi::i18n::init_language(c.lang);
        rebuild();
        EXPECT_EQ(cell(lists.activity, 0, "text").toString().toStdString(), c.pairing);
        EXPECT_EQ(cell(lists.activity, 1, "text").toString().toStdString(), c.received);
        EXPECT_EQ(cell(lists.history, 0, "status_text").toString().toStdString(), c.saved);
        EXPECT_EQ(cell(lists.history, 0, "size_text").toString().toStdString(), c.size);
        EXPECT_EQ(cell(lists.history, 0, "name").toString(), "Salvo.jpg") << "a name is not a text to translate";
        // The phone tab's last-download line names the status in the same language.
        EXPECT_TRUE(root.last_download_text().contains(QString::fromUtf8(c.saved))) << root.last_download_text().toStdString();
    }
}

// A worker's reason kept as a row's status starts with a capital, as the
// program's own statuses do, in every language.
TEST_F(Lists, AReasonAsStatusStartsWithACapital) {
    appstate::update_history({"a.txt", "10:00", "cancelado", std::nullopt, 10, false, false});
    for (const auto& [lang, want] : {std::pair{"pt", "Cancelado"}, std::pair{"en", "Cancelled"}}) {
        torvi::i18n::init_language(lang);
        rebuild();
        EXPECT_EQ(cell(lists.history, 0, "status_text").toString().toStdString(), want) << lang;
    }
}

TEST_F(Lists, SameCountRebuildChangesRowsInPlace) {
    for (int i = 0; i < 40; ++i) appstate::update_history({"f" + std::to_string(i), "10:00", "Salvo", std::nullopt, 0, true, true});
    rebuild();
    ASSERT_EQ(lists.history.rowCount(), 40);
    Spies history(&lists.history);
    appstate::update_history({"new", "10:05", "Salvo", std::nullopt, 0, true, true});
    rebuild();
    EXPECT_EQ(history.changed.count(), 1);
    EXPECT_EQ(history.inserted.count() + history.removed.count() + history.reset.count(), 0);
    EXPECT_EQ(cell(lists.history, 0, "name").toString(), "new");
    EXPECT_EQ(cell(lists.history, 39, "name").toString(), "f1");
}

TEST_F(Lists, ShrinkingRemovesOnlyTheSurplus) {
    for (int i = 0; i < 40; ++i) appstate::update_history({"f" + std::to_string(i), "10:00", "Salvo", std::nullopt, 0, true, true});
    rebuild();
    appstate::with_state([](appstate::AppState& s) { s.history.resize(3); });
    appstate::history_changes.fetch_add(1);
    Spies history(&lists.history);
    rebuild();
    ASSERT_EQ(history.removed.count(), 1);
    EXPECT_EQ(history.removed.at(0).at(1).toInt(), 3);
    EXPECT_EQ(history.removed.at(0).at(2).toInt(), 39);
    EXPECT_EQ(history.changed.count() + history.inserted.count() + history.reset.count(), 0);
    EXPECT_EQ(lists.history.rowCount(), 3);
}

TEST_F(Lists, ReadMarksGoOnlyWhileTheMessagesPageIsOnScreen) {
    const struct {
        bool visible;
        int page;
        bool cleared;
    } cases[] = {{true, 5, true}, {false, 5, false}, {true, 0, false}};
    for (const auto& c : cases) {
        appstate::detail::reset();
        rebuild(false);
        add_notification({.id = 1, .app = "Chat", .text = "oi"});
        add_notification({.id = 2, .app = "Mail", .text = "fatura"});
        root.write_page(c.page);
        rebuild(c.visible);
        EXPECT_EQ(root.unread_count(), c.cleared ? 0 : 2) << c.visible << " page " << c.page;
        ASSERT_EQ(lists.notifications.rowCount(), 2);
        EXPECT_EQ(cell(lists.notifications, 0, "unread").toBool(), !c.cleared) << "rows rebuilt in the same run";
        EXPECT_EQ(appstate::find_notification(1)->unanswered, !c.cleared);
    }
}

TEST_F(Lists, OpenConversation) {
    appstate::PhoneNotification n{.id = 0x1'0000'0009, .key = "chat|9", .app = "Chat", .title = "",
                                  .text = "linha 1\nlinha 2", .actions = {"Curtir", "Arquivar"}};
    n.reply_allowed = true;
    n.time = "09:41";
    n.sent_reply = "já vou";
    add_notification(n);
    root.write_selected_conversation(static_cast<qint64>(n.id));
    rebuild();
    EXPECT_EQ(root.conversation_title(), "Chat") << "the app stands in for an empty title";
    EXPECT_EQ(root.conversation_text(), "linha 1\nlinha 2");
    EXPECT_EQ(cell(lists.notifications, 0, "text").toString(), "linha 1 linha 2");
    EXPECT_EQ(cell(lists.notifications, 0, "replied_text").toString(), "já vou");
    EXPECT_EQ(root.conversation_time(), "09:41");
    EXPECT_EQ(root.conversation_sent_reply(), "já vou");
    EXPECT_TRUE(root.conversation_can_reply());
    ASSERT_EQ(root.conversation_buttons()->rowCount(), 2);
    EXPECT_EQ(root.conversation_buttons()->index(1, 0).data().toString(), "Arquivar");

    QSignalSpy buttons(&root, &ui::WindowRoot::conversation_buttonsChanged);
    const QAbstractItemModel* before = root.conversation_buttons();
    rebuild();
    EXPECT_EQ(buttons.count(), 0);
    EXPECT_EQ(root.conversation_buttons(), before);

    rebuild(true, false);
    EXPECT_FALSE(root.conversation_can_reply()) << "link down";
    EXPECT_EQ(root.conversation_buttons()->rowCount(), 0);

    rebuild();
    appstate::with_state([](appstate::AppState& s) { s.notifications.clear(); });
    appstate::notification_changes.fetch_add(1);
    rebuild();
    EXPECT_EQ(root.conversation_title(), "");
    EXPECT_FALSE(root.conversation_can_reply());
    EXPECT_EQ(root.conversation_buttons()->rowCount(), 0);
    EXPECT_EQ(root.conversation_app(), "Chat") << "kept";
    EXPECT_EQ(root.selected_conversation(), static_cast<qint64>(n.id)) << "the selection stays";
}

// The pane's id moves with the texts it shows, never ahead of them; a
// cleared selection closes the pane at the next run.
TEST_F(Lists, PaneIdFollowsTheShownConversation) {
    add_notification({.id = 1, .key = "a", .app = "Chat", .title = "Ana"});
    add_notification({.id = 2, .key = "b", .app = "Chat", .title = "Bia"});
    EXPECT_EQ(root.conversation_id(), -1);
    root.write_selected_conversation(1);
    rebuild();
    EXPECT_EQ(root.conversation_id(), 1);
    root.write_selected_conversation(2);
    EXPECT_EQ(root.conversation_id(), 1) << "until the refresh shows Bia";
    rebuild();
    EXPECT_EQ(root.conversation_id(), 2);
    EXPECT_EQ(root.conversation_title(), "Bia");

    root.write_selected_conversation(-1);
    rebuild();
    EXPECT_EQ(root.conversation_title(), "");
    EXPECT_EQ(root.conversation_id(), -1);
    EXPECT_FALSE(root.conversation_can_reply());

    root.write_selected_conversation(7);
    rebuild();
    EXPECT_EQ(root.conversation_id(), -1) << "not listed";
}

TEST_F(Lists, IdAbove32BitsReachesQml) {
    add_notification({.id = 0x1'0000'0005, .app = "Chat"});
    rebuild();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Item {
            id: top
            property var rows
            property var seen: rep.count > 0 ? rep.itemAt(0).rowId : undefined
            Repeater { id: rep; model: top.rows; delegate: Item { property var rowId: model.id } }
        })",
                      QUrl());
    std::unique_ptr<QObject> item(component.createWithInitialProperties({{"rows", QVariant::fromValue(&lists.notifications)}}));
    ASSERT_TRUE(item) << component.errorString().toStdString();
    EXPECT_EQ(item->property("seen").toLongLong(), 0x1'0000'0005LL);
}

TEST_F(Lists, PhoneFolderRowsChangeOnlyWhereTheyDiffer) {
    ui::PhoneFolderState state{"DCIM", {{"Camera", true, 0, 0}, {"a.jpg", false, 2048, 0}}, "", 4};
    lists.show_phone_folder(ui::phone_folder_rows(state));
    ASSERT_EQ(lists.phone_folder.rowCount(), 2);
    EXPECT_TRUE(cell(lists.phone_folder, 0, "is_dir").toBool());
    EXPECT_EQ(cell(lists.phone_folder, 1, "size_text").toString(), "2 KB");

    Spies folder(&lists.phone_folder);
    lists.show_phone_folder(ui::phone_folder_rows(state));
    EXPECT_EQ(folder.total(), 0) << "the same rows";
    state.entries.pop_back();
    lists.show_phone_folder(ui::phone_folder_rows(state));
    EXPECT_EQ(folder.removed.count(), 1);
    EXPECT_EQ(lists.phone_folder.rowCount(), 1);
}

}  // namespace
