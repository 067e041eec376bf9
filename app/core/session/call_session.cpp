#include "app/core/session/call_session.h"

#include <QPointer>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/bloc/app_bloc.h"
#include "app/bloc/browser_extension_bloc/browser_extension_bloc.h"
#include "app/core/session/session_context.h"
#include "app/core/state/run_detached.h"
#include "app/features/assistant/data/ai_insights_graphql_data_source.h"
#include "app/features/assistant/data/call_plan_repository.h"
#include "app/features/assistant/data/has_active_call_plan_use_case.h"
#include "app/features/assistant/data/kestra_analytics.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/dial/bloc/call/app_bindings.h"
#include "app/features/dial/bloc/call/assistant_bindings.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/bloc/call/call_manager_layer.h"
#include "app/features/dial/bloc/call/desk_phone_bloc.h"
#include "app/features/dial/bloc/call/kestra_call_facts.h"
#include "app/features/dial/bloc/call/service_call_contacts.h"
#include "app/features/dial/bloc/call/service_recording_signals.h"
#include "app/features/dial/bloc/call_recording/call_recording_bindings.h"
#include "app/features/dial/bloc/call_recording/call_recording_bloc.h"
#include "app/features/history/bloc/live_feed/live_feed_bloc.h"
#include "app/loggers/app_logger.h"
#include "app/managers/credentials_manager.h"
#include "app/managers/subscription_manager.h"
#include "app/services/client.h"
#include "app/services/domain/call_record_services.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/call_layer/call_sound_effect_manager.h"
#include "app/sip/call_layer/desktop_inbound_call_manager.h"
#include "app/sip/call_layer/media_ring_player.h"
#include "app/utils/url_launcher.h"
#include "app/utils/window_manager_helper/window_manager_helper.h"
#include "kit/tone_clients.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/device_info/device_info.h"

namespace vennari {

namespace {

// The backup copy of the last SIP account, for a user record that came without one.
QCoro::Task<std::optional<user::Credentials>> readBackupCredentials() {
    auto reading = CredentialsManager::instance().getCredentials();
    auto backup = co_await std::move(reading);
    if (!backup) {
        auto describing = CredentialsManager::instance().getCredentialInfo();
        const auto info = co_await std::move(describing);
        Log::d("CallBloc: Backup credential info: " + info);
        co_return std::nullopt;
    }
    user::Credentials credentials;
    credentials.username = backup->username;
    credentials.password = backup->password;
    co_return credentials;
}

// Not awaited: the link opens in the desktop's browser whenever it answers.
QCoro::Task<> openInBrowser(std::string url) {
    try {
        co_await UrlLauncher::launch(std::move(url));
    } catch (const std::exception&) {
        Log::d("AppSession: the desktop did not open the contact's CRM link");
    }
}

}  // namespace

// The recording control is created before the call state holder, which takes its control, and
// reads that holder's calls once it exists.
class CallSession::RecordingCallsSlot final : public dial::RecordingCalls {
public:
    dial::RecordingCalls* target = nullptr;
    std::optional<callbloc::CallInfo> currentCall() const override {
        return target ? target->currentCall() : std::nullopt;
    }
    std::optional<callbloc::CallInfo> findCall(const std::string& id) const override {
        return target ? target->findCall(id) : std::nullopt;
    }
    void recordingStarted(const std::string& id) override {
        if (target)
            target->recordingStarted(id);
    }
    void setRecordingConsent(const std::string& id, std::optional<bool> consent) override {
        if (target)
            target->setRecordingConsent(id, consent);
    }
    void setRecorded(const std::string& id, bool recorded) override {
        if (target)
            target->setRecorded(id, recorded);
    }
    bool lastCallOnHold() const override { return target && target->lastCallOnHold(); }
};

// The desktop's browser behind the call state holder's CRM links (which hands it only http and
// https addresses), and the browser extension's bridge for the links its CRM opens itself.
class CallSession::CrmOpener final : public callbloc::CrmLinkOpener {
public:
    explicit CrmOpener(BrowserExtensionBloc* extension) : _extension(extension) {}
    void openInBrowser(const std::string& url) override {
        runDetached(vennari::openInBrowser(url));
    }
    void openInExtension(ExtensionRequest request) override {
        if (!_extension)
            return;
        _extension->add(BrowserExtensionContentStateEvent::openBullhornContactInCrm(
            request.deeplink, request.colorCode, request.entity, request.firstName,
            request.lastName, request.openNote));
    }

private:
    BrowserExtensionBloc* _extension;
};

// What the assistant panel's automatic openings read: the call layer's live calls, the user's
// assistant flag, the click-to-call contact, the live feed's ongoing call, the plan registry and
// the plan look-up. Each read goes through the holders when it is made, so one that has gone (or
// the ended call layer) reads as the negative answer.
class CallSession::Facts final : public callbloc::KestraCallFacts {
public:
    explicit Facts(CallSession& session)
        : _session(session), _planLookup(std::make_shared<PlanLookup>()) {}

    std::vector<callbloc::CallInfo> liveCalls() const override {
        if (!_session._handle || !_session._callLayer)
            return {};
        return _session._callLayer->callTable();
    }
    bool isKestraCallEnabled() const override { return _session._user.isKestraCallEnabled(); }
    std::string clickToCallContactId() const override {
        return _session._callBloc ? _session._callBloc->c2cContactId() : std::string();
    }
    std::string ongoingOutboundCallId() const override {
        auto* feed = _session._ports.find<LiveFeedBloc>();
        if (!feed)
            return "";
        const auto& ongoing = feed->userOngoingLiveFeed();
        if (!ongoing || ongoing->isCompleted() || (ongoing->isMissed && *ongoing->isMissed != 0))
            return "";
        if (ongoing->direction != "OUTBOUND" && ongoing->direction != "outbound")
            return "";
        return ongoing->callId;
    }
    bool wasRecordingStartedForCall(const std::string& cdrCallId) const override {
        return ExecutedCallPlanRegistry::instance().wasRecordingStartedForCall(cdrCallId);
    }
    bool wasRecordingConsentDeniedForCall(const std::string& cdrCallId) const override {
        return ExecutedCallPlanRegistry::instance().wasRecordingConsentDeniedForCall(cdrCallId);
    }
    QCoro::Task<bool> hasActiveCallPlan(std::string contactId, std::string phone) override {
        auto lookup = _planLookup;  // kept alive across the look-up
        auto checking = lookup->check.call(std::move(contactId), std::move(phone));
        co_return co_await std::move(checking);
    }
    void trackOpenedForConference(const std::string& cdrCallId,
                                  const std::string& contactId) override {
        KestraAnalyticsFields fields;
        fields.cdrCallId = cdrCallId;
        fields.pageSource = "keypad";
        fields.extra = {{"trigger", "conference_merge"}};
        KestraAnalytics::trackRaw(contactId, "RE Vuvoruzov Opened From Active Call", fields);
    }
    Subscription onRecordingBegan(std::function<void()> listener) override {
        auto* recording = _session._recording.get();
        if (!recording)
            return {};
        auto last = std::make_shared<dial::CallRecordingEnum>(recording->state().status);
        return recording->listen([last, listener](const dial::CallRecordingState& next) {
            auto before = std::exchange(*last, next.status);
            if (next.status == dial::CallRecordingEnum::RECORDING &&
                before != dial::CallRecordingEnum::RECORDING)
                listener();
        });
    }

private:
    // The plan look-up's own repository and data source.
    struct PlanLookup {
        CallPlanRepositoryImpl plans{QtClock::instance()};
        AiInsightsGraphqlDataSource source{QtClock::instance()};
        HasActiveCallPlanUseCase check{plans, source};
    };
    CallSession& _session;
    std::shared_ptr<PlanLookup> _planLookup;
};

CallSession::CallSession(Parts parts)
    : _calls(*parts.calls), _user(*parts.user), _ports(*parts.ports), _handle(*parts.calls) {
    auto& appBloc = *parts.app;
    bindRinging(parts.messenger, std::move(parts.showCall));
    auto& calls = _calls;
    callbloc::CallManagerLayer::Hooks hooks;
    hooks.stopAllRinging = [&calls] { calls.stopAllRinging(); };
    _callLayer = std::make_unique<callbloc::CallManagerLayer>(calls, std::move(hooks));
    _callUser = std::make_unique<callbloc::UserBlocCallFacts>(_user);
    _callApp = std::make_unique<callbloc::AppBlocCallEvents>(appBloc, std::move(parts.callNotice));
    _postCallScreens =
        std::make_unique<callbloc::AppPostCallScreens>(appBloc, std::move(parts.showCallDetails));
    _recordingSignals = std::make_unique<callbloc::ServiceRecordingSignals>();
    _callIds = std::make_unique<callbloc::ServiceCallIds>();
    _callContacts = std::make_unique<callbloc::ServiceCallContacts>();
    _planRegistry = std::make_unique<callbloc::AssistantPlanRegistry>();
    _insightsSaver = callbloc::AssistantInsightsSaver::forApplication();
    _recordingCallsSlot = std::make_unique<RecordingCallsSlot>();
    _recordingUser = std::make_unique<dial::UserBlocRecordingFacts>(_user);
    _recordingRequests = std::make_unique<dial::CallRecordingService>();
    _recordingConsent =
        std::make_unique<dial::ServiceRecordingConsent>(*_recordingCallsSlot, QtClock::instance());
    dial::CallRecordingBloc::Ports recordingPorts{_recordingCallsSlot.get(), _recordingUser.get(),
                                                  _recordingRequests.get(), _recordingConsent.get(),
                                                  _recordingSignals.get()};
    recordingPorts.storedUserId = []() -> std::optional<std::string> {
        const auto stored = AppStorage::instance().getUser();
        return stored ? std::optional<std::string>(stored->id) : std::nullopt;
    };
    recordingPorts.clock = &QtClock::instance();
    recordingPorts.saveDeskPhoneConsent = &dial::saveDeskPhoneConsent;
    recordingPorts.toast = std::move(parts.toast);
    recordingPorts.markConsentDeniedForCall =
        [registry = _planRegistry.get()](const std::string& cdrCallId) {
            registry->markRecordingConsentDeniedForCall(cdrCallId);
        };
    _recording = std::make_unique<dial::CallRecordingBloc>(std::move(recordingPorts));
    // The service's transfer and merge records carry the consent answer of the new leg.
    _listeners.push_back(SubscriptionManager::instance().callParticipantStream.listen(
        [recording = _recording.get()](const graphql::CallParticipantResult& r) {
            recording->add(dial::participantCreatedEventOf(r));
        }));
    callbloc::CallBloc::Dependencies deps;
    deps.clock = &QtClock::instance();
    deps.recording = &_recording->control();
    deps.callLayer = _callLayer.get();
    deps.user = _callUser.get();
    deps.app = _callApp.get();
    deps.callIds = _callIds.get();
    deps.contacts = _callContacts.get();
    deps.recordingSignals = _recordingSignals.get();
    deps.planRegistry = _planRegistry.get();
    deps.insightsSaver = _insightsSaver.get();
    deps.screens = _postCallScreens.get();
    const auto package = platform::packageInfo();
    deps.appVersion = package.versionWithBuild();
    deps.track = std::move(parts.track);
    // The live feed is the history family's: read when a call ends, absent once it has gone.
    deps.resetOngoingLiveFeed = [ports = &_ports](std::string callId, bool force) {
        if (auto* feed = ports->find<LiveFeedBloc>())
            feed->resetUserOngoingLiveFeed(std::move(callId), force);
    };
    _crm = std::make_unique<CrmOpener>(appBloc.browserExtensionBloc());
    deps.crm = _crm.get();
    deps.sipEndpoint = parts.sipEndpoint;
    deps.backupCredentials = readBackupCredentials;
    deps.liveCalls = &SubscriptionManager::instance().liveCallStream;
    _callBloc = std::make_unique<callbloc::CallBloc>(std::move(deps));
    startDeskPhone();
    _recordingCalls = std::make_unique<dial::CallBlocRecordingCalls>(*_callBloc, *_callLayer);
    _recordingCallsSlot->target = _recordingCalls.get();

    // The fetched user's SIP account starts the call layer: new accounts through the account
    // stream, a fetch after sign-out and sign-in again (the same account) through the state.
    _listeners.push_back(_user.sipCredentialsStream().listen(
        [this](const user::Credentials& credentials) { _callBloc->userFetched(credentials); }));
    _listeners.push_back(_user.listen([this](const UserState& state) {
        if (state.isFetched() && !_callBloc->hasStarted())
            _callBloc->userFetched(state.credentials ? state.credentials : _user.sipCredentials());
    }));
    _kestraFacts = std::make_unique<Facts>(*this);
}

CallSession::~CallSession() {
    _kestraFacts.reset();
    if (_handle)
        unbindCallLayer();
    _listeners.clear();
    if (_recordingCallsSlot)
        _recordingCallsSlot->target = nullptr;
    _recordingCalls.reset();
    _deskPhone.reset();
    _callBloc.reset();
    if (_recording)
        _recording->close();
    if (_tones)
        _tones->setMessenger(nullptr);
}

void CallSession::bindRinging(channels::BinaryMessenger* messenger,
                              std::function<void()> showCall) {
    _tones = std::make_unique<ToneChannel>(messenger);
    _dtmf = std::make_unique<DtmfTones>(*_tones);
    auto& clock = QtClock::instance();
    sip::CallSoundEffectManager::Dependencies sounds;
    sounds.clock = &clock;
    sounds.channel = _tones.get();
    sounds.callStack = sip::callStackOf(_calls);
    _sounds = std::make_unique<sip::CallSoundEffectManager>(std::move(sounds));
    sip::DesktopInboundCallManager::Dependencies ringing;
    ringing.clock = &clock;
    ringing.createPlayer = [] { return sip::MediaRingPlayer::create(); };
    ringing.mediaLoaded = [] { return sip::MediaRingPlayer::engineLoaded(); };
    ringing.callStack = sip::callStackOf(_calls);
    ringing.kit = _dtmf.get();
    ringing.window = WindowManagerHelper::control();
    ringing.showCall = std::move(showCall);
    _ringing = std::make_unique<sip::DesktopInboundCallManager>(std::move(ringing));
    _calls.setRinging(_sounds.get(), _ringing.get());
}

void CallSession::startDeskPhone() {
    callbloc::DeskPhoneBloc::Ports ports;
    ports.isLoggedIn = [] { return ServiceClient::isLoggedIn; };
    ports.user = _callUser.get();
    ports.contacts = _callContacts.get();
    ports.defaultOutboundCallerId = [user = &_user] {
        const auto& fetched = user->state().user;
        auto stored = fetched ? fetched : user->storedUser();
        return stored ? stored->defaultOutboundCallerId.value_or("") : std::string();
    };
    ports.createDeskPhoneCall = [](std::string contactId, std::string name, std::string from,
                                   std::string to) {
        static DeskPhoneService service;  // no state; outlives every request
        return service.createDeskPhoneCall(std::move(contactId), std::move(name), std::move(from),
                                           std::move(to));
    };
    auto* calls = _callBloc.get();
    ports.setC2CContactId = [calls](std::string id) { calls->setC2CContactId(std::move(id)); };
    ports.resetC2CContactId = [calls] { calls->resetC2CContactId(); };
    ports.resetToDialPad = [calls] { calls->add(callbloc::CallInitialEvent{}); };
    ports.hasActiveCalls = [this] { return hasActiveCalls(); };
    _deskPhone = std::make_unique<callbloc::DeskPhoneBloc>(std::move(ports));
}

callbloc::KestraCallFacts& CallSession::kestraFacts() {
    return *_kestraFacts;
}

callbloc::CrmLinkOpener& CallSession::crmLinks() {
    return *_crm;
}

bool CallSession::hasActiveCalls() const {
    auto* calls = _handle.get();
    return calls && calls->hasActiveCalls();
}

void CallSession::unbindCallLayer() {
    _calls.setRinging(nullptr, nullptr);
}

void CallSession::endCallLayer() {
    if (!_handle)
        return;
    _listeners.clear();
    // The call state holder stops hearing the call layer, which goes now.
    if (_callBloc)
        _callBloc->close();
    unbindCallLayer();
    _handle.end();
}

}  // namespace vennari
