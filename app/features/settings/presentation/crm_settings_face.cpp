/*
 * Connects the CRM settings page to its bloc: the getters read the bloc's current state, and each
 * state change is announced through the single stateChanged signal. Toggles pass through change(),
 * while the notes location has its own checks in chooseLocation(). Both paths drop input unless
 * the state is loaded, and track only what was handed to the bloc.
 */
#include "app/features/settings/presentation/crm_settings_face.h"

#include <utility>

#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/settings/presentation/settings_scope.h"

namespace vennari {
namespace {

bool isLoaded(const OwnedHolder<CrmSettingsBloc>& bloc) {
    return bloc.state().kind == CrmSettingsState::Kind::loaded;
}

}  // namespace

CrmSettingsFace::CrmSettingsFace(QObject* parent) : SettingsPageFace(parent) {}

CrmSettingsFace::~CrmSettingsFace() = default;

void CrmSettingsFace::build(SettingsScope& scope) {
    auto* user = &scope.user();
    CrmSettingsBloc::Dependencies deps;
    deps.userSettings = [user] { return user->userSettings(); };
    deps.service = &scope.crmService();
    deps.integrationName = [&scope] { return scope.crmIntegrationName(); };
    deps.updateUser = user->updater();
    deps.toast = [&scope](const std::string& text) { scope.toast(text); };
    _bloc.own(std::make_unique<CrmSettingsBloc>(std::move(deps)),
              [this](const CrmSettingsState&) { Q_EMIT stateChanged(); });
    // Added after own() has set the callback, so that state changes caused by the load are
    // announced to the page.
    _bloc->add(CrmSettingsLoadEvent{});
}

bool CrmSettingsFace::openDeeplink() const {
    return _bloc.state().openDeeplinkWhileCalling;
}

bool CrmSettingsFace::inbound() const {
    return _bloc.state().openDeeplinkInbound;
}

bool CrmSettingsFace::outbound() const {
    return _bloc.state().openDeeplinkOutbound;
}

bool CrmSettingsFace::notes() const {
    return _bloc.state().autoTurnNotes;
}

// Any location other than SOFTPHONE reads as false here, and chooseLocation() treats that as the
// CRM choice.
bool CrmSettingsFace::softphoneLocation() const {
    return _bloc.state().location == graphql::LocationForNotesType::SOFTPHONE;
}

// A Bullhorn integration takes notes in the CRM only while the contact opens there.
bool CrmSettingsFace::crmLocationEnabled() const {
    const auto& s = _bloc.state();
    return isLoaded(_bloc) && s.autoTurnNotes &&
           (!s.isBullhornIntegration || s.openDeeplinkWhileCalling);
}

bool CrmSettingsFace::softphoneLocationEnabled() const {
    return isLoaded(_bloc) && _bloc.state().autoTurnNotes;
}

// Loading and loaded are kinds of the same state, so while this is true change() drops toggles and
// both locations are disabled.
bool CrmSettingsFace::saving() const {
    return _bloc.state().kind == CrmSettingsState::Kind::loading;
}

template <class Event>
void CrmSettingsFace::change(Event event, const char* analytics,
                             const nlohmann::ordered_json& properties) {
    if (!_bloc || !isLoaded(_bloc))
        return;
    _bloc->add(std::move(event));
    _scope->track(analytics, properties);
}

void CrmSettingsFace::setOpenDeeplink(bool on) {
    change(ToggleCrmDeeplinkEvent{on}, "Toggle OnOpenCRMDeepLink", {{"toggleStatus", on}});
}

// The event carries both directions, not just the flipped one. With inbound on and outbound off,
// flipping inbound would leave both off and is dropped, while flipping outbound sends both on.
void CrmSettingsFace::flipDirection(bool inboundRow) {
    bool in = inbound();
    bool out = outbound();
    (inboundRow ? in : out) = !(inboundRow ? in : out);
    if (!in && !out)
        return;  // one direction stays on
    // Shares its analytics name with setOpenDeeplink(); only the properties tell the two apart.
    change(ToggleCrmDeeplinkDirectionEvent{in, out}, "Toggle OnOpenCRMDeepLink",
           {{"inbound", in}, {"outbound", out}});
}

void CrmSettingsFace::setNotes(bool on) {
    change(ToggleNotesAndCategoriesEvent{on}, "Toggle OnNotesAndCategory", {{"toggleStatus", on}});
}

void CrmSettingsFace::chooseLocation(bool softphone) {
    if (!_bloc || softphone == softphoneLocation())
        return;
    // Each choice has its own condition: for a Bullhorn integration with notes on and the deeplink
    // off, softphone can be chosen but CRM cannot.
    if (softphone ? !softphoneLocationEnabled() : !crmLocationEnabled())
        return;
    _bloc->add(SelectNotesLocationEvent{softphone ? graphql::LocationForNotesType::SOFTPHONE
                                                  : graphql::LocationForNotesType::CRM});
    _scope->track(softphone ? "Select OnNotesLocationSoftphone" : "Select OnNotesLocationCRM");
}

}  // namespace vennari
