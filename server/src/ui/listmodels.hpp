// The window's list models and the rebuild the refresh tick runs: activity
// feed, transfer history, conversations with their open pane, and the phone
// folder's entries.
#pragma once

#include "ui/callbacks.hpp"
#include "ui/lists.hpp"

#include <QAbstractListModel>
#include <QByteArray>
#include <QStringListModel>
#include <QVariant>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace torvi::ui {

class WindowRoot;

// Rows of plain values, one per role. A replacement changes rows in place
// where they stay, so a view keeps the delegates (and their hover) it has.
class RowModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using Row = std::vector<QVariant>;

    explicit RowModel(std::vector<QByteArray> roles, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Rows that differ from the ones at their index are changed, the surplus
    // is inserted or removed.
    void replace(std::vector<Row> rows);

private:
    std::vector<QByteArray> roles_;
    std::vector<Row> rows_;
};

struct ListsInput {
    bool visible = false;  // shown and not minimised
    bool link_up = false;
};

// Owns the models, set once on the root, and what the rebuild keeps
// between ticks.
class WindowLists {
public:
    explicit WindowLists(WindowRoot& root);
    WindowLists(const WindowLists&) = delete;
    WindowLists& operator=(const WindowLists&) = delete;
    ~WindowLists();

    RowModel activity;
    RowModel history;
    RowModel notifications;
    RowModel phone_folder;

    // The phone folder's rows, from the same read of the browser as its path.
    void show_phone_folder(const std::vector<PhoneFolderRow>& rows);

private:
    friend void rebuild_lists(WindowRoot& root, WindowLists& lists, const ListsInput& input);

    std::uint64_t last_change_ = std::numeric_limits<std::uint64_t>::max();
    int last_language_ = -1;  // the i18n::Language the rows were made in
    std::unique_ptr<QStringListModel> buttons_;
};

// Today's summary, the read marks and unread count, the open conversation,
// and the list models where their lists changed.
void rebuild_lists(WindowRoot& root, WindowLists& lists, const ListsInput& input);

}  // namespace torvi::ui
