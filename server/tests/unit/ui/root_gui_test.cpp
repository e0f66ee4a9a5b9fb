// The root object: every property with its start value, the change signals,
// the callbacks the pages raise and the confirmation timer.
#include "base/i18n.hpp"
#include "ui/root.hpp"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using torvi::ui::WindowRoot;
namespace i18n = torvi::i18n;

namespace {

struct Start {
    const char* name;
    QVariant value;  // invalid: a list model, which starts empty
};

using torvi::ui::root_start;

// Every property as the root's tables declare it (ui/root.hpp,
// ui/window_fields.hpp, base/window_commands.hpp), with its start value.
std::vector<Start> declared_starts() {
    std::vector<Start> out;
#define TORVI_ROOT_EACH(T, n, v) out.push_back({#n, QVariant::fromValue<T>(v)});
    TORVI_ROOT_ALL
#undef TORVI_ROOT_EACH
#define TORVI_START_LIST(n) out.push_back({#n, QVariant()});
    TORVI_ROOT_LISTS(TORVI_START_LIST)
#undef TORVI_START_LIST
    out.push_back({"status_title", QVariant(QStringLiteral("Aguardando celular"))});
    return out;
}

TEST(WindowRoot, EveryPropertyStartsWithItsValue) {
    i18n::init_language("pt");
    WindowRoot root;
    const QMetaObject* mo = root.metaObject();
    const std::vector<Start> starts = declared_starts();
    EXPECT_EQ(mo->propertyCount() - mo->propertyOffset(), static_cast<int>(starts.size()));
    for (const auto& s : starts) {
        SCOPED_TRACE(s.name);
        const int at = mo->indexOfProperty(s.name);
        ASSERT_GE(at, 0);
        const QMetaProperty p = mo->property(at);
        EXPECT_TRUE(p.isWritable());
        EXPECT_TRUE(p.hasNotifySignal());
        EXPECT_EQ(QString::fromLatin1(p.notifySignal().name()), QString::fromLatin1(s.name) + "Changed");
        const QVariant got = p.read(&root);
        if (!s.value.isValid()) {
            auto* model = got.value<QAbstractItemModel*>();
            ASSERT_NE(model, nullptr);
            EXPECT_EQ(model->rowCount(), 0);
            continue;
        }
        EXPECT_EQ(got.metaType(), s.value.metaType());
        EXPECT_EQ(got, s.value);
    }
}

// One property of each kind: an equal write changes nothing, a new value
// emits once.
TEST(WindowRoot, EqualWritesEmitNothing) {
    WindowRoot root;
    struct Case {
        const char* name;
        QVariant other;
    };
    const Case cases[] = {
        {"clip_auto", false},
        {"page", 3},
        {"transfer_progress", 0.5},
        {"latency_text", QStringLiteral("12,3 ms")},
        {"reply_text", QStringLiteral("oi")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QMetaProperty p = root.metaObject()->property(root.metaObject()->indexOfProperty(c.name));
        QSignalSpy spy(&root, p.notifySignal());
        const QVariant start = p.read(&root);
        p.write(&root, start);
        EXPECT_EQ(spy.count(), 0);
        p.write(&root, c.other);
        EXPECT_EQ(spy.count(), 1);
        p.write(&root, c.other);
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(p.read(&root), c.other);
    }
}

TEST(WindowRoot, ListPropertiesKeepTheirModelAndFallBackToEmpty) {
    WindowRoot root;
    QStringListModel buttons(QStringList{"Responder", "Marcar como lida"});
    QSignalSpy spy(&root, &WindowRoot::conversation_buttonsChanged);
    root.write_conversation_buttons(&buttons);
    root.write_conversation_buttons(&buttons);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(root.conversation_buttons()->rowCount(), 2);
    root.write_conversation_buttons(nullptr);
    EXPECT_EQ(root.conversation_buttons()->rowCount(), 0);
    // The five lists never share their empty model.
    EXPECT_NE(root.activity_rows(), root.history_rows());
}

TEST(WindowRoot, StatusTitleKeepsAnyWrittenValue) {
    i18n::init_language("pt");
    WindowRoot root;
    QSignalSpy spy(&root, &WindowRoot::status_titleChanged);
    EXPECT_EQ(root.status_title(), "Aguardando celular");

    i18n::init_language("fr");
    root.retranslate();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(root.status_title(), "En attente du téléphone");

    root.write_status_title(QString());
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(root.status_title(), QString());
    root.retranslate();
    i18n::init_language("pt");
    root.retranslate();
    EXPECT_EQ(root.status_title(), QString());
    EXPECT_EQ(spy.count(), 2);
}

// A callback's signature as Qt normalises it, from its row.
std::string signature(const char* name, std::initializer_list<const char*> params) {
    std::string out = std::string(name) + "(";
    for (const char* p : params) out += std::string(out.back() == '(' ? "" : ",") + p;
    return out + ")";
}

#define TORVI_SIG_flag "bool"
#define TORVI_SIG_index "int"
#define TORVI_SIG_id "qlonglong"
#define TORVI_SIG_small_id "int"
#define TORVI_SIG_byte_2 "int"
#define TORVI_SIG_byte_100 "int"
#define TORVI_SIG_byte_255 "int"
#define TORVI_SIG_text "QString"
#define TORVI_SIG_MEMBER(kind, n, v) TORVI_SIG_##kind
#define TORVI_SIG_PARAM(kind, n) TORVI_SIG_##kind
#define TORVI_STR(x) TORVI_STR_(x)
#define TORVI_STR_(x) #x

TEST(WindowRoot, EveryCallbackIsASignalWithItsArguments) {
    std::vector<std::string> callbacks;
#define TORVI_SIG_COMMAND(N, ...) \
    callbacks.push_back(signature(TORVI_STR(TORVI_HEAD(__VA_ARGS__)), \
                                  {TORVI_MEMBER_LIST(TORVI_SIG_MEMBER, __VA_ARGS__)}));
#define TORVI_SIG_SWITCH(N, key, start) callbacks.push_back("set_" #key "(bool)");
    TORVI_WINDOW_COMMANDS(TORVI_SIG_COMMAND, TORVI_SIG_SWITCH, TORVI_NO_COMMAND)
#define TORVI_SIG_CALLBACK(...) \
    callbacks.push_back(signature(TORVI_STR(TORVI_HEAD(__VA_ARGS__)), \
                                  {TORVI_MEMBER_LIST(TORVI_SIG_PARAM, __VA_ARGS__)}));
    TORVI_ROOT_CALLBACKS(TORVI_SIG_CALLBACK)
    const QMetaObject& mo = WindowRoot::staticMetaObject;
    for (const auto& c : callbacks) EXPECT_GE(mo.indexOfSignal(c.c_str()), 0) << c;
    // And no other signal than the properties' change signals.
    int signals_declared = 0;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        if (m.methodType() == QMetaMethod::Signal && !m.name().endsWith("Changed")) ++signals_declared;
    }
    EXPECT_EQ(signals_declared, static_cast<int>(callbacks.size()));
    std::vector<std::string> internal = {"server_switch_toggled(bool)", "clear_confirmations()"};
#define TORVI_SIG_NAV(n, page) internal.push_back(#n "()");
    TORVI_ROOT_NAV(TORVI_SIG_NAV)
    for (const auto& c : internal) EXPECT_GE(mo.indexOfMethod(c.c_str()), 0) << c;
}

TEST(WindowRoot, SidebarEntriesAndServerSwitch) {
    WindowRoot root;
    const std::pair<std::function<void()>, int> entries[] = {
        {[&] { root.nav_messages(); }, 5}, {[&] { root.nav_files(); }, 1},   {[&] { root.nav_phone(); }, 2},
        {[&] { root.nav_features(); }, 3}, {[&] { root.nav_system(); }, 4},  {[&] { root.nav_about(); }, 6},
        {[&] { root.nav_home(); }, 0},
    };
    for (const auto& [click, page] : entries) {
        click();
        EXPECT_EQ(root.page(), page);
    }
    QSignalSpy toggles(&root, &WindowRoot::toggle_server);
    root.server_switch_toggled(false);
    root.server_switch_toggled(true);
    EXPECT_EQ(toggles.count(), 2);
}

TEST(WindowRoot, ConfirmationTimerRunsOncePerArming) {
    WindowRoot root;
    const QTimer& timer = root.confirmation_timer();
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.interval(), 4000);

    root.write_quit_armed(true);
    ASSERT_TRUE(timer.isActive());
    const int first = timer.timerId();
    root.write_forget_armed(true);  // gets only what is left of the running 4 s
    EXPECT_EQ(timer.timerId(), first);

    // Firing disarms both, and the quit confirmation is the last one cleared.
    QList<QString> order;
    QObject::connect(&root, &WindowRoot::forget_armedChanged, [&] { order << "forget"; });
    QObject::connect(&root, &WindowRoot::quit_armedChanged, [&] { order << "quit"; });
    QMetaObject::invokeMethod(const_cast<QTimer*>(&timer), "timeout", Qt::DirectConnection);
    EXPECT_FALSE(root.quit_armed());
    EXPECT_FALSE(root.forget_armed());
    EXPECT_EQ(order, (QList<QString>{"forget", "quit"}));
    EXPECT_FALSE(timer.isActive());

    // A page that disarms itself stops it too.
    root.write_forget_armed(true);
    root.write_forget_armed(false);
    EXPECT_FALSE(timer.isActive());
}

}  // namespace
