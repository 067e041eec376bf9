// AppSession: the signed-in application's holders and the bindings between them and the
// process-wide managers. It hands the application state holder its ports (the call layer, the
// call state holder, the subscription manager, the service client, the backup credentials, the
// message sync and the user state holder), then, once that holder exists, creates the user
// state holder over the user service, the presence holder with its scope for the views, the
// call state holder over the call layer with its scope for the call screens (and the recording
// control that it drives), binds the call
// sounds and the inbound ringing to the call layer, creates the history holders with their ports
// (HistoryPorts) and the contact and message holders, and starts the call layer with the
// fetched user's SIP account so that it registers.
//
// The entry point creates one before the application scope and gives it to the scope, which
// destroys it before the application state holder. UI thread only.
#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "app/bloc/app_bloc_ports.h"
#include "app/core/state/subscription.h"
#include "app/features/auth/presentation/bloc/sign_in_ports.h"

class QQmlEngine;

namespace vennari {

class AppBloc;
class ContactsHolders;
class SmsThreadsBloc;
class CallPlanEventSource;
class KestraAiInsightRepository;
class HistoryHolders;
class UserBloc;
class PresenceBloc;
namespace platform {
class FileSelector;
}
namespace sip {
class CallManager;
class CallSoundEffectManager;
class DesktopInboundCallManager;
}  // namespace sip
namespace callbloc {
class CallBloc;
class CallManagerLayer;
class KestraCallFacts;
class DeskPhoneBloc;
class UserBlocCallFacts;
class AppBlocCallEvents;
class AppPostCallScreens;
class ServiceRecordingSignals;
class ServiceCallIds;
class ServiceCallContacts;
class AssistantPlanRegistry;
class AssistantInsightsSaver;
}  // namespace callbloc
namespace dial {
class CallRecordingBloc;
class CallRecordingService;
class ServiceRecordingConsent;
class UserBlocRecordingFacts;
class CallBlocRecordingCalls;
class PartyDirectory;
class CallerIdSource;
class MWBRemoteDataSource;
class MWBRepository;
class MWBUseCase;
class MWBBloc;
}  // namespace dial
class ToneChannel;
class DtmfTones;
class AudioSettingsSession;
namespace notes {
class NotesSession;
}
class ProfileService;
class CallSettingsService;

class AppSession {
public:
    // The SIP side's settings of the build.
    struct CallSettings {
        std::string endpoint;                // the SIP edge, "wss://host:port/ws"
        std::vector<std::string> caFiles;    // extra trust anchors of its certificate
        std::vector<std::string> stunHosts;  // asked on port 19302
        // The local addresses ICE gathers on; empty: every interface. A SIP edge whose media
        // relay listens on loopback only (the sandbox) is reached from loopback only.
        std::vector<std::string> iceAddresses;
    };

    // `calls` is the process's call manager; it must outlive the session.
    AppSession(sip::CallManager& calls, CallSettings settings);
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    // What the application state holder is built with; valid for the session's life.
    appbloc::Ports ports();
    // Creates the holders over `appBloc` and attaches the presence scope to `engine`.
    void start(AppBloc& appBloc, QQmlEngine& engine);
    // The sign-in screens' presence hooks, bound to the user state holder.
    void bindPresence(auth::SignInPorts& ports);
    // At exit, while the toolkit still runs: unbinds the call layer and ends the process's call
    // manager (its sockets are toolkit objects, which must not outlive the application object).
    // Nothing reaches the call layer through the session afterwards.
    void endCallLayer();

    UserBloc* userBloc() const { return _userBloc.get(); }
    PresenceBloc* presenceBloc() const { return _presenceBloc.get(); }
    callbloc::CallBloc* callBloc() const { return _callBloc.get(); }
    // A call is up in the call layer; false once the call layer has ended.
    bool hasActiveCalls() const;
    // The shell's SMS hooks: whether the signed-in user may use messages (false before the
    // user's holder exists), the user's stored thread of a number (none before the thread
    // list's holder exists), and storing a thread that a notification named better.
    bool hasSmsPermission() const;
    QCoro::Task<std::optional<Thread>> findThreadByNumber(std::string number);
    void saveThread(const Thread& thread);
    // What the assistant panel's automatic openings read of the calls and the user; valid for
    // the session's life.
    callbloc::KestraCallFacts* kestraFacts() const;

private:
    class CallManagerPort;
    class CallSlot;
    class CallButtonPort;
    class RecordingCallsSlot;
    class PlainPorts;
    class UserSlot;
    class AssistantPort;
    class Feeds;
    class CallEventFeed;
    class ContactsDirectory;
    class LiveCallContactsPort;
    class UserCallerIds;
    class CrmOpener;
    class HistoryPorts;
    class KestraFacts;
    class DeskPhoneSlot;
    class AssistantCalls;

    void startCallBloc(AppBloc& appBloc, QQmlEngine& engine);
    // The desk-phone click-to-call holder, over the call state holder.
    void startDeskPhone();
    void bindRinging(QQmlEngine& engine);
    // The call-history holders of the window and their scope for the history screens.
    void startHistory(AppBloc& appBloc, QQmlEngine& engine);
    // The contact and colleague list holders of the window and their scope for the screens.
    void startContacts(AppBloc& appBloc, QQmlEngine& engine);
    // The call details page's scope (its panels, make-call, clipboard and analytics).
    void startCallDetails(AppBloc& appBloc, QQmlEngine& engine);
    void startMessages(AppBloc& appBloc, QQmlEngine& engine);
    // The side menu's and the settings pages' scope.
    void startSettings(AppBloc& appBloc, QQmlEngine& engine);
    // The account settings pages' scope, with the application-wide emergency address holder.
    void startAccountSettings(QQmlEngine& engine);
    // The voicemail pages' scope, with the application-wide voicemail drop holder.
    void startVoicemail(QQmlEngine& engine);
    // The audio settings' state holder, before the call screens that read it.
    void startAudioSettings(AppBloc& appBloc, QQmlEngine& engine);
    void startNotes(AppBloc& appBloc, QQmlEngine& engine);
    // The assistant panel's scope: what each opened panel's holders are built from.
    void startAssistant(AppBloc& appBloc, QQmlEngine& engine);

    sip::CallManager& _calls;
    CallSettings _settings;
    std::unique_ptr<CallManagerPort> _callPort;
    std::unique_ptr<CallSlot> _callSlot;
    std::unique_ptr<DeskPhoneSlot> _deskPhoneSlot;
    std::unique_ptr<PlainPorts> _plain;
    std::unique_ptr<UserSlot> _userSlot;
    std::unique_ptr<AssistantPort> _assistant;
    std::unique_ptr<Feeds> _feeds;
    std::unique_ptr<CallEventFeed> _callEvents;
    std::unique_ptr<UserBloc> _userBloc;
    std::unique_ptr<PresenceBloc> _presenceBloc;
    // The call sounds and the inbound ringing, which the call layer calls while it exists; its
    // end (or this session's) unbinds them first.
    std::unique_ptr<ToneChannel> _tones;
    std::unique_ptr<DtmfTones> _dtmf;
    // The audio settings' state holder and its scope (over the tone clients above).
    std::unique_ptr<AudioSettingsSession> _audio;
    std::unique_ptr<sip::CallSoundEffectManager> _sounds;
    std::unique_ptr<sip::DesktopInboundCallManager> _ringing;
    // The call state holder and what it is built from; the holder goes first.
    std::unique_ptr<callbloc::CallManagerLayer> _callLayer;
    std::unique_ptr<callbloc::UserBlocCallFacts> _callUser;
    std::unique_ptr<callbloc::AppBlocCallEvents> _callApp;
    std::unique_ptr<callbloc::AppPostCallScreens> _postCallScreens;
    std::unique_ptr<callbloc::ServiceRecordingSignals> _recordingSignals;
    std::unique_ptr<callbloc::ServiceCallIds> _callIds;
    std::unique_ptr<callbloc::ServiceCallContacts> _callContacts;
    std::unique_ptr<callbloc::AssistantPlanRegistry> _planRegistry;
    std::unique_ptr<callbloc::AssistantInsightsSaver> _insightsSaver;
    std::unique_ptr<CallButtonPort> _buttonPort;
    // The browser behind the call state holder's CRM links: outlives the holder.
    std::unique_ptr<CrmOpener> _crm;
    // The recording control, which the call state holder drives and which reads the holder's
    // calls back through the slot: it outlives the holder.
    std::unique_ptr<RecordingCallsSlot> _recordingCallsSlot;
    std::unique_ptr<dial::UserBlocRecordingFacts> _recordingUser;
    std::unique_ptr<dial::CallRecordingService> _recordingRequests;
    std::unique_ptr<dial::ServiceRecordingConsent> _recordingConsent;
    std::unique_ptr<dial::CallRecordingBloc> _recording;
    std::unique_ptr<callbloc::CallBloc> _callBloc;
    // The notes panels' holder, over the call state holder: goes before it.
    std::unique_ptr<notes::NotesSession> _notes;
    // Drives the call state holder: goes before it.
    std::unique_ptr<callbloc::DeskPhoneBloc> _deskPhone;
    std::unique_ptr<dial::CallBlocRecordingCalls> _recordingCalls;
    // What the history holders reach of the call layer, the call state holder and the recording
    // control; it outlives them.
    std::unique_ptr<HistoryPorts> _historyPorts;
    std::unique_ptr<HistoryHolders> _history;
    std::unique_ptr<ContactsHolders> _contacts;
    std::unique_ptr<SmsThreadsBloc> _threads;
    // The context of what is posted to the thread holder for a later turn; it goes before the
    // holder does.
    std::unique_ptr<QObject> _threadsTurns;
    // The profile editor's service, which the settings scope's faces use.
    std::unique_ptr<ProfileService> _profileService;
    std::unique_ptr<CallSettingsService> _callSettingsService;
    // What the assistant panels read of the calls, the call-plan events and the local records.
    std::unique_ptr<AssistantCalls> _assistantCalls;
    std::unique_ptr<CallPlanEventSource> _assistantPlanEvents;
    std::unique_ptr<KestraAiInsightRepository> _assistantRecords;
    // The desktop's file dialogs (the assistant's exports).
    std::unique_ptr<platform::FileSelector> _fileSelector;
    // The add-to-call and transfer lists' view of the contact holders: ends before them.
    std::unique_ptr<dial::PartyDirectory> _partyDirectory;
    // The default-contact panel's way to the live calls; reads the call holder when called.
    std::unique_ptr<LiveCallContactsPort> _liveCallContacts;
    std::unique_ptr<dial::CallerIdSource> _callerIds;
    // The supervisor session's requests, and its state holder over them (destroyed first).
    std::unique_ptr<dial::MWBRemoteDataSource> _mwbRemote;
    std::unique_ptr<dial::MWBRepository> _mwbRepository;
    std::unique_ptr<dial::MWBUseCase> _mwbUseCase;
    std::unique_ptr<dial::MWBBloc> _mwb;
    std::vector<Subscription> _listeners;
    // Reads the holders above when called; goes before them.
    std::unique_ptr<KestraFacts> _kestraFacts;
    bool _callLayerEnded = false;
};

}  // namespace vennari
