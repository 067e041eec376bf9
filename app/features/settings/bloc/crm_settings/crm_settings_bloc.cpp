#include "app/features/settings/bloc/crm_settings/crm_settings_bloc.h"

#include <QString>
#include <utility>

namespace vennari {
namespace {

constexpr const char* kSaveFailed = "Something went wrong";

}  // namespace

CrmSettingsBloc::CrmSettingsBloc(Dependencies dependencies)
    : Bloc("CrmSettingsBloc", CrmSettingsState{}), _deps(std::move(dependencies)) {
    on(&CrmSettingsBloc::onLoad);
    on(&CrmSettingsBloc::onDeeplink);
    on(&CrmSettingsBloc::onDirection);
    on(&CrmSettingsBloc::onNotes);
    on(&CrmSettingsBloc::onLocation);
}

graphql::LocationForNotesType CrmSettingsBloc::locationOf(const std::optional<std::string>& text) {
    return text && *text == "SOFTPHONE" ? graphql::LocationForNotesType::SOFTPHONE
                                        : graphql::LocationForNotesType::CRM;
}

CrmSettingsState CrmSettingsBloc::copy(
    CrmSettingsState::Kind kind, std::optional<graphql::LocationForNotesType> location) const {
    auto next = _copy;
    next.kind = kind;
    if (location)
        next.location = *location;
    return next;
}

QCoro::Task<> CrmSettingsBloc::onLoad(CrmSettingsLoadEvent, Emitter<CrmSettingsState> emit) {
    const auto settings = _deps.userSettings ? _deps.userSettings() : std::nullopt;
    const auto directions =
        settings ? settings->crmOpenDeeplinkWhenCallingInSoftphoneV2 : std::nullopt;
    _copy.openDeeplinkWhileCalling =
        settings && settings->crmOpenDeeplinkWhenCallingInSoftphone.value_or(false);
    _copy.openDeeplinkInbound = !directions || directions->inbound.value_or(true);
    _copy.openDeeplinkOutbound = !directions || directions->outbound.value_or(true);
    _copy.autoTurnNotes = settings && settings->crmNotesAndCategoriesInSoftphone.value_or(false);
    _copy.location = locationOf(settings ? settings->crmLocationForNotesInSoftphone : std::nullopt);
    emit(copy(CrmSettingsState::Kind::loaded));
    if (!_deps.integrationName)
        co_return;
    auto pending = _deps.integrationName();
    const auto name = co_await std::move(pending);
    if (emit.isDone())
        co_return;
    _copy.isBullhornIntegration =
        name && QString::fromStdString(*name).toLower().contains(QStringLiteral("bullhorn"));
    emit(copy(state().kind == CrmSettingsState::Kind::loading ? CrmSettingsState::Kind::loading
                                                              : CrmSettingsState::Kind::loaded));
}

QCoro::Task<bool> CrmSettingsBloc::save(Emitter<CrmSettingsState> emit,
                                        std::optional<bool> autoTurnNotes,
                                        std::optional<graphql::LocationForNotesType> locationType,
                                        bool sendDeeplink) {
    if (!_deps.service)
        co_return false;
    emit(copy(CrmSettingsState::Kind::loading));
    // Kept in the task: a change the service takes after the user left the page is still the
    // user's own record, and every view that reads the user must see it.
    const auto updateUser = _deps.updateUser;
    auto pending = _deps.service->updateUserCrmSettings(
        autoTurnNotes, locationType,
        sendDeeplink ? std::optional(_copy.openDeeplinkInbound) : std::nullopt,
        sendDeeplink ? std::optional(_copy.openDeeplinkOutbound) : std::nullopt,
        sendDeeplink ? std::optional(_copy.openDeeplinkWhileCalling) : std::nullopt);
    const auto user = co_await std::move(pending);
    if (user && updateUser)
        updateUser(*user);
    if (emit.isDone())
        co_return false;
    if (!user) {
        if (_deps.toast)
            _deps.toast(kSaveFailed);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> CrmSettingsBloc::onDeeplink(ToggleCrmDeeplinkEvent event,
                                          Emitter<CrmSettingsState> emit) {
    const auto before = _copy.location;
    _copy.openDeeplinkWhileCalling = event.toggleStatus;
    if (event.toggleStatus && !_copy.openDeeplinkInbound && !_copy.openDeeplinkOutbound)
        _copy.openDeeplinkInbound = _copy.openDeeplinkOutbound = true;
    // A Bullhorn integration takes notes in the CRM only while the contact opens there.
    std::optional<graphql::LocationForNotesType> location;
    if (!event.toggleStatus && _copy.isBullhornIntegration) {
        _copy.location = graphql::LocationForNotesType::SOFTPHONE;
        location = _copy.location;
    }
    const bool taken = co_await save(emit, std::nullopt, location, true);
    if (emit.isDone())
        co_return;
    emit(taken ? copy(CrmSettingsState::Kind::loaded)
               : copy(CrmSettingsState::Kind::loaded, before));
}

QCoro::Task<> CrmSettingsBloc::onDirection(ToggleCrmDeeplinkDirectionEvent event,
                                           Emitter<CrmSettingsState> emit) {
    if (!event.inbound && !event.outbound)
        co_return;
    const bool inbound = _copy.openDeeplinkInbound;
    const bool outbound = _copy.openDeeplinkOutbound;
    _copy.openDeeplinkInbound = event.inbound;
    _copy.openDeeplinkOutbound = event.outbound;
    const bool taken = co_await save(emit, std::nullopt, std::nullopt, true);
    if (emit.isDone())
        co_return;
    if (!taken) {
        _copy.openDeeplinkInbound = inbound;
        _copy.openDeeplinkOutbound = outbound;
    }
    emit(copy(CrmSettingsState::Kind::loaded));
}

QCoro::Task<> CrmSettingsBloc::onNotes(ToggleNotesAndCategoriesEvent event,
                                       Emitter<CrmSettingsState> emit) {
    _copy.autoTurnNotes = event.toggleStatus;
    co_await save(emit, event.toggleStatus, std::nullopt, false);
    if (!emit.isDone())
        emit(copy(CrmSettingsState::Kind::loaded));
}

QCoro::Task<> CrmSettingsBloc::onLocation(SelectNotesLocationEvent event,
                                          Emitter<CrmSettingsState> emit) {
    _copy.location = event.location;
    co_await save(emit, std::nullopt, event.location, false);
    if (!emit.isDone())
        emit(copy(CrmSettingsState::Kind::loaded));
}

}  // namespace vennari
