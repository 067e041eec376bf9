// What the application state holder needs of the subsystems around it, each as the narrow
// interface it uses. The application binds the real managers; tests bind fakes. A port left
// null is a subsystem that is not there, and the steps that need it are skipped.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "app/core/state/subscription.h"
#include "app/entities/models/historical_summary.h"
#include "app/entities/models/thread.h"

namespace vennari::appbloc {

// The call layer's manager of live calls.
class CallManager {
public:
    virtual ~CallManager() = default;
    // Stops the user agent and signs its registration out. May throw.
    virtual void stopAndLogout() = 0;
    virtual bool hasActiveCalls() const = 0;
    virtual bool hasUserAgent() const = 0;
    virtual bool isRegistered() const = 0;
    virtual bool isConnected() const = 0;
    // The live call with this platform call id.
    virtual std::optional<std::string> findCallByLumoraCallId(const std::string& id) const = 0;
    virtual std::optional<std::string> lastLiveCall() const = 0;
    // Readiness makes the application state holder the target of the registration manager's
    // events (registered, restored, failed).
    virtual void targetRegistrationEvents() {}
};

// A dial link as the call state holder takes it: the link's contact and CRM fields and the
// assistant's plan fields, as the link gave them.
struct C2CSoftPhoneCallEvent {
    std::optional<std::string> number, contactId, contactFullName, contactFirstName,
        contactLastName, bullhornContactId, vincereContactId, salesForceContactId,
        contactDeepLinkUrl, extensionC2cMode, crmContactId, callPlanId;
    bool executeCallPlan = false;
    bool operator==(const C2CSoftPhoneCallEvent&) const = default;
};

// The call state holder's side that the application state holder drives. The call state holder is
// built over the application state holder, so it is no port: it attaches itself
// (AppBloc::attachCalls).
class CallBloc {
public:
    virtual ~CallBloc() = default;
    virtual void setStarted(bool started) = 0;
    virtual void accept(const std::string& callId) = 0;
    virtual void decline(const std::string& callId) = 0;
    virtual void hangUp(const std::string& callId, const std::string& reason) = 0;
    virtual void placeClickToCall(C2CSoftPhoneCallEvent request) = 0;
};

class SubscriptionManager {
public:
    virtual ~SubscriptionManager() = default;
    virtual QCoro::Task<> dispose() = 0;  // may throw
};

class ServiceClient {
public:
    virtual ~ServiceClient() = default;
    virtual QCoro::Task<> disposeSubscriptions() = 0;  // may throw
    virtual void clearCachedUserId() = 0;
    virtual void resetCache() = 0;
};

class CredentialsManager {
public:
    virtual ~CredentialsManager() = default;
    virtual void clearCredentials() = 0;
};

// The hourly log upload: a completed sign-in starts one cycle, not awaited.
class LogUpload {
public:
    virtual ~LogUpload() = default;
    virtual void uploadPendingLogs() = 0;
};

class MessageSyncManager {
public:
    virtual ~MessageSyncManager() = default;
    virtual void reset() = 0;
    // Starts the synchronisation of every thread right after sign-in; not awaited.
    virtual void performEagerSync() {}
    // The conversation open on screen, if any.
    virtual std::optional<std::string> activeThreadId() const { return std::nullopt; }
};

// The connectivity watcher: one online fact for the application.
class Connection {
public:
    virtual ~Connection() = default;
    virtual bool hasInternet() const = 0;
    // Asks the platform again and handles the answer as a change; not awaited.
    virtual void checkConnection() = 0;
    // The one receiver of its online (true) and offline (false) changes; null for none.
    virtual void setTarget(std::function<void(bool online)> target) = 0;
};

// The unread voicemail count, for readiness; none when it could not be had.
class Voicemail {
public:
    virtual ~Voicemail() = default;
    virtual QCoro::Task<std::optional<int>> unreadCount() = 0;
};

// The real-time feed's channel messages, each as the conversation it belongs to (none when the
// message names none).
class ChannelMessages {
public:
    virtual ~ChannelMessages() = default;
    using OnMessage = std::function<void(const std::optional<std::string>& conversationId)>;
    virtual Subscription listen(OnMessage onMessage) = 0;
};

// The SMS side that the conversation links ask.
class Messages {
public:
    virtual ~Messages() = default;
    // True when the signed-in user may see this channel; false also on any failure.
    virtual QCoro::Task<bool> isAllowedToAccessSms(std::string channelId) = 0;
    // The user's own thread of this id: from the thread list shown, else from the stored
    // threads; none when neither has it.
    virtual QCoro::Task<std::optional<Thread>> findOwnedThread(std::string channelId) = 0;
};

// The rating offer's settings: the company's switch, the user's own and whether the user
// wants it only after long calls.
struct CallFeedbackSettings {
    bool companyPrompt = false;
    bool userPrompt = false;
    bool longCallsOnly = true;
};

// The signed-in user's holder as the application state holder drives and reads it. Built over the
// application state holder, it attaches itself (AppBloc::attachUser).
class UserBloc {
public:
    virtual ~UserBloc() = default;
    virtual void startUserInit() = 0;
    virtual void setFetchedUserValue() = 0;
    // Off (no offer) while the user or the company is not known.
    virtual CallFeedbackSettings callFeedback() const { return {}; }
    // The assistant may be used on calls; false while the user is not known.
    virtual bool isKestraCallEnabled() const { return false; }
    // Empties the signed-out user's stored records: the next person to use the machine must
    // not find the previous user's calls and messages in its files.
    virtual void clearUserData() {}
    // The users whose earlier calls' summaries count: the locally stored user unless the user is
    // an agent (the service then limits the list itself); empty without a stored user.
    virtual std::vector<std::string> summaryUserIds() const { return {}; }
};

// The assistant's side of a dial link that runs a call plan.
class Assistant {
public:
    virtual ~Assistant() = default;
    // Forgets that the plan for this contact (or plan id) ran, so that it runs again.
    virtual void clearExecutedPlan(const std::string& planKey) = 0;
    // The analytics event of a panel opened from a click-to-call on the keypad.
    virtual void trackOpenedFromClickToCall(const std::string& planKey) = 0;
};

// A dial link as the desk-phone side takes it: the link's contact and CRM fields, without the
// assistant's plan fields.
struct DeskPhoneC2CCallEvent {
    using Text = std::optional<std::string>;
    Text number, contactId, contactFullName, contactFirstName, contactLastName, bullhornContactId,
        vincereContactId, salesForceContactId, contactDeepLinkUrl, crmContactId, extensionC2cMode;
    friend bool operator==(const DeskPhoneC2CCallEvent&, const DeskPhoneC2CCallEvent&) = default;
};

// The desk-phone click-to-call holder: every dial link is offered to it, and it decides whether
// the user's desk phone takes the call. Built with the call state holder, it attaches with it.
class DeskPhone {
public:
    virtual ~DeskPhone() = default;
    virtual void clickToCall(DeskPhoneC2CCallEvent call) = 0;
};

// One event of the call layer's call-event stream, as the holder reads it.
struct CallLayerEvent {
    enum class Kind {
        inbound,       // a new incoming call
        outbound,      // a new outgoing call
        failed,        // a call failed
        ended,         // a call ended
        openTransfer,  // a call control asked for a panel of its call
        openAiAssist,
        openKeypad,
        openAdd2Call,
        openParticipants,
        openNotePanel,
    };
    Kind kind = Kind::ended;
    std::string callId;
    std::string participant;  // the call's participant data, as Participant JSON text
    std::string callState;
    // The assistant panel: the matched contact's id ("" without one) and the remote number.
    std::string contactId;
    std::string remoteIdentity;
    // The notes panel: the platform and record ids, the first participant's id (none for an
    // anonymous one), number and entity, and whether the call is recorded.
    std::string lumoraCallId;
    std::string cdrCallId;
    std::optional<std::string> noteContactId;
    std::optional<std::string> notePhoneNumber;
    std::optional<std::string> noteEntity;
    bool isRecording = false;
};

class CallEvents {
public:
    virtual ~CallEvents() = default;
    virtual Subscription listen(std::function<void(const CallLayerEvent&)> onEvent) = 0;
};

// The shell around the holder: navigation, the bottom tab and the window, reachable only while
// the root view is mounted.
class Shell {
public:
    virtual ~Shell() = default;
    virtual bool mounted() const = 0;
    virtual int currentTab() const = 0;
    virtual void go(const std::string& path) = 0;
    virtual void navigateToKeypad() = 0;
    virtual void resetTab() = 0;
    virtual QCoro::Task<> restoreWindow() = 0;
    virtual QCoro::Task<> resetToDefaultSize() = 0;
    virtual void showToast(const std::string& text, const std::string& icon) = 0;
    virtual void changeTab(int index, const std::string& path) = 0;
    // True when the user may use messages; otherwise shows why and answers false.
    virtual bool ensureSmsPermission() = 0;
    virtual void popToShellRoute() = 0;
    // Opens an SMS conversation from notification data (see ShellNavigation).
    virtual void navigateToSmsThread(nlohmann::ordered_json data) = 0;
    // Opens a conversation; dates only for a link that names a time window.
    virtual void navigateToMessageDetails(const Thread& thread,
                                          std::optional<std::string> startDateInMs,
                                          std::optional<std::string> endDateInMs) = 0;
    virtual void navigateToCallDetailsFromDeeplink(nlohmann::ordered_json arguments) = 0;
};

// The summaries of earlier calls with a contact or number.
class Summaries {
public:
    virtual ~Summaries() = default;
    // The service's list in its own order; throws when the query fails.
    virtual QCoro::Task<std::vector<HistoricalSummary>> callSummaryList(
        std::optional<std::string> contactId, std::optional<std::string> phoneNumber,
        std::vector<std::string> userIds) = 0;
};

struct Ports {
    CallManager* callManager = nullptr;
    SubscriptionManager* subscriptionManager = nullptr;
    ServiceClient* serviceClient = nullptr;
    CredentialsManager* credentials = nullptr;
    MessageSyncManager* messageSync = nullptr;
    Shell* shell = nullptr;
    Connection* connection = nullptr;
    Voicemail* voicemail = nullptr;
    ChannelMessages* channelMessages = nullptr;
    Messages* messages = nullptr;
    CallEvents* callEvents = nullptr;
    Summaries* summaries = nullptr;
    Assistant* assistant = nullptr;
    LogUpload* logUpload = nullptr;
};

}  // namespace vennari::appbloc
