// CrmSettingsBloc: the CRM settings page's working copy (open the CRM contact when calling and
// for which directions, notes and categories after a call, where notes are taken), read from the
// stored user and saved through CrmSettingsService on every change; a re-fetched user is handed
// on and stored. Page-level: the page's face creates it. UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/core/state/bloc.h"
#include "app/features/auth/user/domain/entities/user.h"
#include "app/features/settings/data/crm_settings/crm_settings_service.h"

namespace vennari {

struct CrmSettingsLoadEvent {};
struct ToggleCrmDeeplinkEvent {
    bool toggleStatus;
};
struct ToggleCrmDeeplinkDirectionEvent {
    bool inbound;
    bool outbound;
};
struct ToggleNotesAndCategoriesEvent {
    bool toggleStatus;
};
struct SelectNotesLocationEvent {
    graphql::LocationForNotesType location;
};

struct CrmSettingsState {
    // initial: before the first load; loading: a save is in progress. Both carry the working
    // copy, which the page shows meanwhile.
    enum class Kind { initial, loading, loaded };
    Kind kind = Kind::initial;
    bool openDeeplinkWhileCalling = true;
    bool openDeeplinkInbound = true;
    bool openDeeplinkOutbound = true;
    bool autoTurnNotes = true;
    graphql::LocationForNotesType location = graphql::LocationForNotesType::CRM;
    bool isBullhornIntegration = false;
    bool operator==(const CrmSettingsState&) const = default;
};

class CrmSettingsBloc : public Bloc<CrmSettingsState> {
public:
    struct Dependencies {
        std::function<std::optional<user::UserSettings>()> userSettings;  // the stored user's
        CrmSettingsService* service = nullptr;                            // must outlive the holder
        // The name of the company's CRM integration, or none.
        std::function<QCoro::Task<std::optional<std::string>>()> integrationName;
        std::function<void(const graphql::User&)> updateUser;  // OnUpdateUserEvent
        std::function<void(const std::string&)> toast;
    };
    explicit CrmSettingsBloc(Dependencies dependencies);

    // "SOFTPHONE" exactly reads as the softphone; anything else, none included, as the CRM.
    static graphql::LocationForNotesType locationOf(const std::optional<std::string>& text);

private:
    QCoro::Task<> onLoad(CrmSettingsLoadEvent, Emitter<CrmSettingsState> emit);
    QCoro::Task<> onDeeplink(ToggleCrmDeeplinkEvent event, Emitter<CrmSettingsState> emit);
    QCoro::Task<> onDirection(ToggleCrmDeeplinkDirectionEvent event,
                              Emitter<CrmSettingsState> emit);
    QCoro::Task<> onNotes(ToggleNotesAndCategoriesEvent event, Emitter<CrmSettingsState> emit);
    QCoro::Task<> onLocation(SelectNotesLocationEvent event, Emitter<CrmSettingsState> emit);
    // The working copy as a state of `kind`; `location` replaces the copy's in the state only.
    CrmSettingsState copy(CrmSettingsState::Kind kind,
                          std::optional<graphql::LocationForNotesType> location = {}) const;
    // Runs one save; true when the service took it (the fetched user is then handed on).
    QCoro::Task<bool> save(Emitter<CrmSettingsState> emit, std::optional<bool> autoTurnNotes,
                           std::optional<graphql::LocationForNotesType> locationType,
                           bool sendDeeplink);

    Dependencies _deps;
    CrmSettingsState _copy;
};

}  // namespace vennari
