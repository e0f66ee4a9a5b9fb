#include "features/phonefiles/phonefiles.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "features/desktop_services.hpp"
#include "features/phonefiles/phonefs.hpp"
#include "features/shared/answers.hpp"
#include "link/link.hpp"
#include "link/linkstate.hpp"
#include "ui/refresh.hpp"

namespace torvi::features {

namespace {

std::string last_segment(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

void PhoneFilesFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    answers_ = &core.all_features().get<Answers>();
    phonefiles::add_link_events(routes, arrivals_);
    namespace c = ui::cmd;
    routes.command<c::BrowsePhoneFolder>([this](const c::BrowsePhoneFolder& cmd, Clock::time_point) {
        request(cmd.path);
    });
    routes.command<c::OpenPhoneEntry>([this](const c::OpenPhoneEntry& cmd, Clock::time_point) {
        if (auto e = phonefs::entry_path(static_cast<std::size_t>(cmd.index), cmd.name, cmd.revision);
            e && e->second)
            request(e->first);
    });
    routes.command<c::PhoneFolderUp>([this](const c::PhoneFolderUp&, Clock::time_point) {
        request(phonefs::join_path(phonefs::browser_state().current_path, ".."));
    });
    routes.command<c::ReloadPhoneFolder>([this](const c::ReloadPhoneFolder&, Clock::time_point) {
        request(phonefs::browser_state().current_path);
    });
    routes.command<c::FetchPhoneFile>([this](const c::FetchPhoneFile& cmd, Clock::time_point) {
        fetch(cmd.index, cmd.open, cmd.name, cmd.revision);
    });
}

void PhoneFilesFeature::request(const std::string& path) {
    // Only the newest listing is wanted: a newer request replaces one still waiting.
    phonefs::request_phone_folder(*core_->link(), path, core_->phone_app_version(),
                                  link::post_to(outbox_, *core_->link(), link::Outbox::Rule::NewestOfKind));
}

void PhoneFilesFeature::fetch(std::uint64_t index, bool open, const std::string& entry, std::uint64_t revision) {
    const auto reply = answers_->click(Place::Files);
    const auto e = phonefs::entry_path(static_cast<std::size_t>(index), entry, revision);
    // The row clicked is no longer in the listing the phone last sent.
    if (!e || e->second)
        return reply.failed(std::string(i18n::tr_noop("A lista mudou antes do clique: tente de novo")));
    if (link::send_fetch_file(link::post_to(outbox_, *core_->link()), e->first, open,
                              open ? reply : answer::Reply{})) {
        const std::string name = last_segment(e->first);
        const std::string said = open ? i18n::fill(i18n::tr_noop("Abrir pedido ao celular: {}"), name)
                                      : i18n::fill(i18n::tr_noop("Baixar pedido ao celular: {}"), name);
        appstate::push_activity(appstate::kind::file, said);
        reply.done(said);
    } else {
        phonefs::set_error(i18n::tr("Celular desconectado"));
        reply.failed(std::string(i18n::tr_noop("Pedido não enviado: celular desconectado")));
    }
}

void PhoneFilesFeature::start(StartContext& ctx, Features&) {
    arrivals_->link = ctx.link;
    arrivals_->work_dir = link::folders(*ctx.link).temp;
    arrivals_->debug = ctx.debug;
    arrivals_->toasts = core_->desktop_services().toasts;
    // Files opened from the phone are copies kept a day.
    phonefiles::clean_open_folder(arrivals_->work_dir / "Abrir", std::filesystem::file_time_type::clock::now());
}

void PhoneFilesFeature::periodic(Clock::time_point) { outbox_.flush(*core_->link()); }

void PhoneFilesFeature::fill(ui::UiSnapshot& s, Clock::time_point now) {
    // A listing of 2,000 entries is copied only when it changed.
    const auto seen = shown_ ? std::optional(shown_->revision) : std::nullopt;
    if (auto b = phonefs::changed_browser_state(seen, now))
        shown_ = std::make_shared<const ui::PhoneFolderState>(
            ui::PhoneFolderState{std::move(b->current_path), std::move(b->entries), std::move(b->message), b->changes,
                                 b->truncated, b->loading});
    s.phone_folder = shown_;
}

}  // namespace torvi::features
