// What the call-history screens are built from. HistoryHolders are the application-wide
// history state holders (call filters, call activity, live feed with its filter, voicemail);
// the signed-in session owns them for the life of the window. HistoryScope hands them, with
// the user's rights and the analytics calls, to the QML engine of the window (attach), where
// the history faces find them. UI thread only.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include "app/core/state/engine_scope.h"
#include "app/core/state/liveness.h"
#include "app/entities/models/contact.h"

#include "app/features/history/bloc/call_activity/call_activity_bloc.h"
#include "app/features/history/bloc/call_activity/call_filter_bloc.h"
#include "app/features/history/bloc/live_feed/live_feed_bloc.h"
#include "app/features/history/bloc/voicemail/voicemail_bloc.h"
#include "app/features/history/presentation/desk_phone_card.h"

class QQmlEngine;

namespace vennari {

// The history state holders of one window; `appBloc` (may be null) must outlive them. The
// ports are what the live feed and the call lists reach of the call layer, the recording control
// and the shell; a port left empty is a step that is skipped.
class HistoryHolders {
public:
    HistoryHolders(HistoryContext context, AppBloc* appBloc,
                   std::function<void(const std::string&)> screen = {},
                   LiveFeedPorts liveFeedPorts = {}, CallActivityCallPort callPort = {});
    ~HistoryHolders();
    HistoryHolders(const HistoryHolders&) = delete;
    HistoryHolders& operator=(const HistoryHolders&) = delete;

    // What the page-level history holders (a campaign's details) are built over.
    const HistoryContext context;
    CallFilterBloc callFilter;
    CallActivityBloc callActivity;
    LiveFeedFilterBloc liveFeedFilter;
    LiveFeedBloc liveFeed;
    VoicemailBloc voicemail;
    // The card of the user's desk-phone call, which the live feed shows and hides.
    DeskPhoneCallOverlay deskPhoneCard;

private:
    // The voicemails are synced as soon as the user is signed in (at once when already), once
    // per sign-in, so the Voicemail tab has them before CALLS is first opened.
    void syncVoicemailsOnceSignedIn(bool signedIn);
    bool _voicemailsSynced = false;
    Subscription _signIn;
};

// The user's rights and the process's outside calls, as the screens need them; a member left
// empty reads as false or does nothing.
struct HistoryHooks {
    std::function<bool()> showsLiveFeed;  // an admin or a supervisor
    std::function<bool()> hasSmsPermission;
    std::function<bool()> mwbSetting;         // the company lets supervisors monitor
    std::function<bool()> mwbPlanRestricted;  // the plan lacks monitor, whisper and barge
    std::function<std::string()> ownUserId;
    std::function<std::string()> userRole;  // "ADMIN", "SUPERVISOR", "AGENT", ...
    // The current softphone call's connected flag; none while there is no current call.
    std::function<std::optional<bool>()> softphoneCallConnected;
    // The user keeps notes and categories in the softphone (the desk-phone card's notes icon).
    std::function<bool()> deskPhoneNotesInSoftphone;
    // The query of the route that opened the page ("selectedTab=3"), without the "?".
    std::function<std::string()> routeQuery;
    std::function<void(const std::string& event, const std::string& pageSource)> track;
    std::function<void(const std::string& name)> screen;
    std::function<void(const std::string& text)> copyText;
    std::function<void(const std::string& text)> toast;
    // Pushes a page of the route table with its extra map; pops the page shown.
    std::function<void(const std::string& location, nlohmann::ordered_json extra)> push;
    std::function<void()> back;
    // The extra map of the location shown now.
    std::function<nlohmann::ordered_json()> routeExtra;
    // The shell has a page for the route view of this name.
    std::function<bool(std::string_view view)> viewBuilt;
    // Places a call to the participant map (the call state holder's make-call) and shows the
    // keypad. Absent: the rows offer no call.
    std::function<void(const nlohmann::ordered_json& participant)> call;
    // Opens the conversation with the number (its thread, else a new one), or a new
    // conversation addressed to the contact when there is no number. Absent: no Send Message.
    std::function<void(const std::string& number, const std::string& contactId,
                       const std::string& contactName)>
        openConversation;
    // Opens the panel that chooses the number's default contact (the contact now matched to
    // it). Absent: a row offers no "Assign contact".
    std::function<void(const std::string& number, const std::string& contactId)> openDefaultContact;
    // The contact of a row's mapping: the stored one, read at once; and the stored one else the
    // service's (stored then). Absent: rows draw their own names in the default colour.
    std::function<std::optional<Contact>(const std::string& id)> storedContact;
    std::function<QCoro::Task<std::optional<Contact>>(std::string id)> contactStoreFirst;
};

class HistoryScope : public QObject, public EngineScope<HistoryScope> {
    Q_OBJECT
public:
    // `clock`, `holders` and `appBloc` must outlive the scope's faces.
    HistoryScope(Clock& clock, HistoryHolders& holders, AppBloc* appBloc, HistoryHooks hooks);
    ~HistoryScope() override { _life->exists = false; }

    // Each face of the family has its named waits (ScopeOf).
    static constexpr bool kFaceWaits = true;
    Clock& clock() { return _clock; }
    HistoryHolders& holders() { return _holders; }
    AppBloc* appBloc() { return _appBloc; }
    const HistoryHooks& hooks() const { return _hooks; }

    bool showsLiveFeed() const { return _hooks.showsLiveFeed && _hooks.showsLiveFeed(); }
    bool hasSmsPermission() const { return _hooks.hasSmsPermission && _hooks.hasSmsPermission(); }
    // A call is going on: the current softphone call is connected, or, with no current call,
    // the user's desk-phone call is in progress. A softphone call still ringing is none.
    bool callInProgress() const;
    void track(const std::string& event, const std::string& pageSource = "") const;
    void screen(const std::string& name) const;
    void toast(const std::string& text) const;
    // Copies a trimmed, non-empty number, says so and reports it with the page source.
    void copyPhoneNumber(const std::string& number, const std::string& pageSource) const;
    void push(const std::string& location, nlohmann::ordered_json extra) const;
    void back() const;
    nlohmann::ordered_json routeExtra() const;
    bool viewBuilt(std::string_view view) const {
        return _hooks.viewBuilt && _hooks.viewBuilt(view);
    }
    bool canCall() const { return bool(_hooks.call); }
    bool canAssign() const { return bool(_hooks.openDefaultContact); }
    void openDefaultContact(const std::string& number, const std::string& contactId) const {
        if (_hooks.openDefaultContact)
            _hooks.openDefaultContact(number, contactId);
    }
    bool canOpenConversation() const { return bool(_hooks.openConversation); }
    void call(const nlohmann::ordered_json& participant) const;
    void openConversation(const std::string& number, const std::string& contactId,
                          const std::string& contactName) const;
    // A campaign's details closed after the user stopped it: the campaign list reloads.
    void reportCampaignStopped() { Q_EMIT campaignStopped(); }
    // The contact a row's mapping names, for its avatar: the stored one at once; else none now,
    // and contactResolved once the store-first look-up has found it (each id is asked once).
    std::optional<Contact> mappedContact(const std::string& id);

signals:
    void campaignStopped();
    void contactResolved(const QString& id);

private:
    Clock& _clock;
    HistoryHolders& _holders;
    AppBloc* _appBloc;
    HistoryHooks _hooks;
    // The look-ups asked for, and what those that found a contact the store lacks answered.
    std::set<std::string> _asked;
    std::map<std::string, Contact> _fetched;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

}  // namespace vennari
