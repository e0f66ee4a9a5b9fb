#include "ui/root.hpp"

#include "base/i18n.hpp"

namespace torvi::ui {
namespace {

QPointer<WindowRoot> g_exposed;

QString waiting_title() { return QString::fromStdString(i18n::tr("Aguardando celular")); }

}  // namespace

WindowRoot::WindowRoot(QObject* parent) : QObject(parent) {
    confirm_timer_.setInterval(4000);
    confirm_timer_.setSingleShot(false);
    connect(&confirm_timer_, &QTimer::timeout, this, &WindowRoot::clear_confirmations);
    connect(this, &WindowRoot::quit_armedChanged, this, &WindowRoot::sync_confirmation_timer);
    connect(this, &WindowRoot::forget_armedChanged, this, &WindowRoot::sync_confirmation_timer);
}

QString WindowRoot::status_title() const {
    return status_title_written_ ? status_title_ : waiting_title();
}

void WindowRoot::write_status_title(const QString& value) {
    const QString before = status_title();
    status_title_written_ = true;
    status_title_ = value;
    if (before != value) emit status_titleChanged();
}

void WindowRoot::server_switch_toggled(bool) {
    emit toggle_server();
}

void WindowRoot::clear_confirmations() {
    write_forget_armed(false);
    write_quit_armed(false);
}

void WindowRoot::retranslate() {
    if (!status_title_written_) emit status_titleChanged();
}

void WindowRoot::sync_confirmation_timer() {
    const bool armed = quit_armed_ || forget_armed_;
    if (armed && !confirm_timer_.isActive()) confirm_timer_.start();
    if (!armed) confirm_timer_.stop();
}

void expose_root(WindowRoot* root) { g_exposed = root; }

WindowRoot* exposed_root() { return g_exposed.data(); }

}  // namespace torvi::ui
