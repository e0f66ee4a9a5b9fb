#include "ui/listmodels.hpp"

#include "base/appstate.hpp"
#include "base/clock.hpp"
#include "base/i18n.hpp"
#include "ui/lists.hpp"
#include "ui/root.hpp"

#include <QColor>

#include <algorithm>

namespace torvi::ui {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

RowModel::Row cells(const ActivityRow& r) { return {q(r.time), q(r.text), q(r.icon), QColor(QRgb(0xFF000000u | r.colour))}; }

RowModel::Row cells(const HistoryRow& r) {
    return {q(r.name), q(r.size), q(r.status), q(r.time), r.openable, r.incoming, r.ok, r.ok, static_cast<qint64>(r.id)};
}

RowModel::Row cells(const NotificationRow& r) {
    return {static_cast<qint64>(r.id), q(r.app), q(r.title), q(r.text), q(r.time), q(r.sent_reply), r.can_reply,
            r.unread};
}

RowModel::Row cells(const PhoneFolderRow& r) { return {q(r.date_text), q(r.name), q(r.size_text), r.is_dir}; }

template <class T, class F>
std::vector<RowModel::Row> rows_of(const std::vector<T>& items, F to_row) {
    std::vector<RowModel::Row> rows;
    rows.reserve(items.size());
    for (const auto& item : items) rows.push_back(cells(to_row(item)));
    return rows;
}

// Clears every unread mark once the Messages page is on screen; the count.
int read_marks(const WindowRoot& root, bool visible) {
    const auto any_unread = [](const appstate::AppState& s) {
        return std::any_of(s.notifications.begin(), s.notifications.end(), [](const auto& n) { return n.unanswered; });
    };
    if (visible && root.page() == app::Pages::Messages && appstate::with_state(any_unread)) {
        appstate::with_state([](appstate::AppState& s) {
            for (auto& n : s.notifications) n.unanswered = false;
            appstate::notification_changes.fetch_add(1);
        });
    }
    return appstate::with_state([](const appstate::AppState& s) {
        return static_cast<int>(std::count_if(s.notifications.begin(), s.notifications.end(),
                                              [](const auto& n) { return n.unanswered; }));
    });
}

// The newest record of something that came to this PC, for the phone tab,
// which otherwise says nothing once a download is over.
void show_last_download(WindowRoot& root, const std::vector<appstate::TransferRecord>& history) {
    const auto in = std::find_if(history.begin(), history.end(), [](const auto& r) { return r.incoming; });
    if (in == history.end()) {
        root.write_last_download_text(QString());
        root.write_last_download_ok(true);
        return;
    }
    root.write_last_download_text(q(i18n::tr_fill("Último recebido: {}", in->name + " · " + i18n::tr_formatted(in->status) + " · " + in->time)));
    root.write_last_download_ok(in->ok);
}

void show_conversation(WindowRoot& root, std::unique_ptr<QStringListModel>& buttons, bool link_up) {
    const qint64 id = root.selected_conversation();
    // Nothing selected closes the pane like a conversation that left the list.
    const auto n = id < 0 ? std::nullopt : appstate::find_notification(static_cast<std::uint64_t>(id));
    if (!n) {
        root.write_conversation_id(-1);
        root.write_conversation_title(QString());
        root.write_conversation_can_reply(false);
        root.write_conversation_done_on_phone(QString());
        if (root.conversation_buttons()->rowCount() > 0) root.write_conversation_buttons(nullptr);
        return;
    }
    // The pane's actions address the conversation it shows, not a newer click.
    root.write_conversation_id(id);
    root.write_conversation_title(q(n->title.empty() ? n->app : n->title));
    root.write_conversation_app(q(n->app));
    root.write_conversation_text(q(n->text));
    root.write_conversation_time(q(n->time));
    root.write_conversation_sent_reply(q(n->sent_reply.value_or(std::string())));
    const bool offered = link_up && n->key.has_value();
    root.write_conversation_can_reply(offered && n->reply_allowed);
    root.write_conversation_done_on_phone(q(n->done_on_phone.value_or(std::string())));

    QStringList labels;
    if (offered)
        for (const auto& a : n->actions) labels << q(a);
    const QAbstractItemModel* shown = root.conversation_buttons();
    bool same = shown->rowCount() == labels.size();
    for (int i = 0; same && i < labels.size(); ++i) same = shown->index(i, 0).data().toString() == labels[i];
    if (same) return;
    auto next = std::make_unique<QStringListModel>(labels);
    root.write_conversation_buttons(next.get());
    // A delegate may still read the old model during this event.
    if (buttons) buttons.release()->deleteLater();
    buttons = std::move(next);
}

}  // namespace

RowModel::RowModel(std::vector<QByteArray> roles, QObject* parent) : QAbstractListModel(parent), roles_(std::move(roles)) {}

int RowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RowModel::data(const QModelIndex& index, int role) const {
    const int column = role - Qt::UserRole;
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || column < 0 ||
        column >= static_cast<int>(roles_.size()))
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    return static_cast<std::size_t>(column) < row.size() ? row[static_cast<std::size_t>(column)] : QVariant();
}

QHash<int, QByteArray> RowModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (std::size_t i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + static_cast<int>(i), roles_[i]);
    return names;
}

void RowModel::replace(std::vector<Row> rows) {
    const std::size_t kept = std::min(rows.size(), rows_.size());
    // One signal per run of changed rows.
    std::size_t i = 0;
    while (i < kept) {
        if (rows_[i] == rows[i]) {
            ++i;
            continue;
        }
        const std::size_t first = i;
        for (; i < kept && rows_[i] != rows[i]; ++i) rows_[i] = std::move(rows[i]);
        emit dataChanged(index(static_cast<int>(first)), index(static_cast<int>(i - 1)));
    }
    if (rows.size() > rows_.size()) {
        beginInsertRows(QModelIndex(), static_cast<int>(rows_.size()), static_cast<int>(rows.size() - 1));
        for (std::size_t j = rows_.size(); j < rows.size(); ++j) rows_.push_back(std::move(rows[j]));
        endInsertRows();
    } else if (rows.size() < rows_.size()) {
        beginRemoveRows(QModelIndex(), static_cast<int>(rows.size()), static_cast<int>(rows_.size() - 1));
        rows_.resize(rows.size());
        endRemoveRows();
    }
}

WindowLists::WindowLists(WindowRoot& root)
    : activity({"time", "text", "icon", "color"}),
      history({"name", "size_text", "status_text", "time_text", "has_path", "incoming", "ok", "succeeded", "record_id"}),
      notifications({"id", "app", "title", "text", "time", "replied_text", "can_reply", "unread"}),
      phone_folder({"date_text", "name", "size_text", "is_dir"}) {
    root.write_activity_rows(&activity);
    root.write_history_rows(&history);
    root.write_notification_rows(&notifications);
    root.write_phone_folder_rows(&phone_folder);
}

WindowLists::~WindowLists() = default;

void rebuild_lists(WindowRoot& root, WindowLists& lists, const ListsInput& input) {
    const std::string today = clock::local_timestamp().date;
    const auto day = appstate::with_state([](const appstate::AppState& s) { return s.notification_day; });
    root.write_notifications_today(q(notifications_summary(day, today)));

    root.write_unread_count(read_marks(root, input.visible));
    show_conversation(root, lists.buttons_, input.link_up);

    // The lines are kept in Portuguese: a language switch renders them again.
    const std::uint64_t changes = appstate::change_counter();
    const int language = static_cast<int>(i18n::current_language());
    if (changes != lists.last_change_ || language != lists.last_language_) {
        lists.last_change_ = changes;
        lists.last_language_ = language;
        lists.activity.replace(rows_of(appstate::activity_copy(), activity_row));
        const auto history = appstate::history_snapshot();
        lists.history.replace(rows_of(history, history_row));
        show_last_download(root, history);
        lists.notifications.replace(rows_of(appstate::notifications_copy(), notification_row));
    }
}

void WindowLists::show_phone_folder(const std::vector<PhoneFolderRow>& rows) {
    std::vector<RowModel::Row> cells_of_rows;
    cells_of_rows.reserve(rows.size());
    for (const auto& r : rows) cells_of_rows.push_back(cells(r));
    phone_folder.replace(std::move(cells_of_rows));
}

}  // namespace torvi::ui
