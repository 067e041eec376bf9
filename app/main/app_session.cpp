#include "app/main/app_session.h"

#include <QPointer>
#include <QQmlEngine>

#include "app/app_storage/app_storage.h"
#include "app/bloc/app_bloc.h"
#include "app/core/session/call_session.h"
#include "app/features/account_settings/presentation/account_settings_binding.h"
#include "app/features/assistant/presentation/assistant_binding.h"
#include "app/features/audio_settings/presentation/audio_settings_binding.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/call_details/presentation/call_details_binding.h"
#include "app/features/contacts/presentation/contacts_binding.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/bloc/call/desk_phone_bloc.h"
#include "app/features/dial/presentation/dial_binding.h"
#include "app/features/history/presentation/history_binding.h"
#include "app/features/messages/bloc/sms_threads_bloc.h"
#include "app/features/messages/presentation/messages_binding.h"
#include "app/features/notes/presentation/notes_binding.h"
#include "app/features/presence/bloc/presence_bloc.h"
#include "app/features/presence/presentation/presence_faces.h"
#include "app/features/settings/presentation/settings_binding.h"
#include "app/features/voicemail/presentation/voicemail_binding.h"
#include "app/main/app_bloc_bindings.h"
#include "app/main/app_scope.h"
#include "app/main/app_shell_services.h"
#include "app/managers/subscription_manager.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/utils/phone_number_formatter.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {

namespace {

// The families in the order they are built: those that publish ports (the contacts' holders,
// the live feed) before those that read them; the audio settings before the call screens that
// read the microphone's facts; the notes before the assistant's /note.
constexpr MakeFamilyBinding kFamilies[] = {
    &makeContactsBinding,      &makeHistoryBinding,
    &makeAudioSettingsBinding, &makeDialBinding,
    &makeNotesBinding,         &makeAssistantBinding,
    &makeCallDetailsBinding,   &makeMessagesBinding,
    &makeSettingsBinding,      &makeAccountSettingsBinding,
    &makeVoicemailBinding,
};

}  // namespace

AppSession::AppSession(sip::CallManager& calls, CallSettings settings)
    : _calls(calls),
      _settings(std::move(settings)),
      _appPorts(std::make_unique<AppBlocBindings>(calls, _ports)) {
    auto layer = calls.settings();
    layer.defaultEndpoint = _settings.endpoint;
    layer.caCertificateFiles = _settings.caFiles;
    layer.stunHosts = _settings.stunHosts;
    if (!_settings.iceAddresses.empty())
        layer.pcConfigExtra["localAddresses"] = _settings.iceAddresses;
    calls.setSettings(std::move(layer));
}

AppSession::~AppSession() {
    // What the call layer calls into goes first; then the families, the last built first, and
    // what they were built from.
    if (!_callLayerEnded)
        _appPorts->endCallLayer();
    _callsAttached.cancel();
    _families.clear();
    if (_shell)
        _shell->setCalls(nullptr);
    _context.reset();
    _callSession.reset();
    _userAttached.cancel();
    _presenceBloc.reset();
    PhoneNumberFormatter::setSourceLocaleProvider({});
    _userBloc.reset();
}

bool AppSession::hasSmsPermission() const {
    return _userBloc && _userBloc->hasSmsPermission();
}

QCoro::Task<std::optional<Thread>> AppSession::findThreadByNumber(std::string number) {
    auto* threads = _ports.find<SmsThreadsBloc>();
    if (!threads)
        co_return std::nullopt;
    // A copy: the finder holds its repository, which outlives a holder that goes meanwhile.
    FindThreadByNumberUseCase finder = threads->findThreadByNumberUseCase();
    co_return co_await finder.execute(std::move(number));
}

void AppSession::saveThread(const Thread& thread) {
    if (auto* threads = _ports.find<SmsThreadsBloc>())
        threads->saveThreadsLocally({thread});
}

appbloc::Ports AppSession::ports() {
    return _appPorts->ports();
}

void AppSession::start(AppBloc& appBloc, QQmlEngine& engine) {
    _appPorts->bindApp(appBloc);
    UserBloc::Dependencies deps;
    deps.appBloc = &appBloc;
    auto& subscriptions = SubscriptionManager::instance();
    deps.ddiUpdates = &subscriptions.ddiUpdateStream;
    deps.initializeSubscriptions = []() -> QCoro::Task<> {
        auto opening = SubscriptionManager::instance().initializeSubscriptions();
        co_await std::move(opening);
    };
    _userBloc = std::make_unique<UserBloc>(std::move(deps));
    _userAttached = appBloc.attachUser(*_userBloc);
    // National numbers are read against the user's (or the company's) country, not the machine's.
    PhoneNumberFormatter::setSourceLocaleProvider(
        [user = _userBloc.get()] { return user->sourceLocale(); });
    auto* scope = AppScope::of(&engine);
    _shell = std::make_unique<AppShellServices>(appBloc, engine, scope);
    _presenceBloc = std::make_unique<PresenceBloc>(*_userBloc, AppStorage::instance(),
                                                   subscriptions.presenceStream);
    PresenceScope::attach(
        engine, std::make_unique<PresenceScope>(
                    *_userBloc, *_presenceBloc,
                    [shell = _shell.get()](const std::string& event) { shell->track(event); }));

    auto* messenger = scope ? &scope->messenger() : nullptr;
    CallSession::Parts call;
    call.calls = &_calls;
    call.app = &appBloc;
    call.user = _userBloc.get();
    call.ports = &_ports;
    call.messenger = messenger;
    call.sipEndpoint = _settings.endpoint;
    call.showCallDetails = [engine =
                                QPointer<QQmlEngine>(&engine)](nlohmann::ordered_json arguments) {
        if (auto* scope = engine ? AppScope::of(engine.data()) : nullptr)
            scope->navigation().navigateToCallDetails(std::move(arguments));
    };
    call.toast = [shell = _shell.get()](const std::string& text) {
        shell->toast(text, std::chrono::seconds(2));
    };
    call.callNotice = [shell = _shell.get()](const std::string& text) {
        shell->toast(text, std::chrono::seconds(4));
    };
    call.showCall = [engine = QPointer<QQmlEngine>(&engine)] {
        if (auto* scope = engine ? AppScope::of(engine.data()) : nullptr)
            scope->navigation().navigateToKeypad();
    };
    call.track = [shell = _shell.get()](const std::string& event) { shell->track(event); };
    _callSession = std::make_unique<CallSession>(std::move(call));
    _callsAttached = appBloc.attachCalls(_callSession->callBloc(), _callSession->deskPhone());
    _shell->setCalls(&_callSession->callBloc());

    _context = std::make_unique<SessionContext>(
        SessionContext{appBloc, *_userBloc, *_presenceBloc, *_callSession, *_shell,
                       QtClock::instance(), engine, _ports, messenger});
    _families.start(kFamilies, *_context);
}

callbloc::CallBloc* AppSession::callBloc() const {
    return _callSession ? &_callSession->callBloc() : nullptr;
}

callbloc::KestraCallFacts* AppSession::kestraFacts() const {
    return _callSession ? &_callSession->kestraFacts() : nullptr;
}

bool AppSession::hasActiveCalls() const {
    return !_callLayerEnded && _calls.hasActiveCalls();
}

void AppSession::endCallLayer() {
    if (_callLayerEnded)
        return;
    _families.endCallLayer();
    // The call state holder stops hearing the call layer, which goes now.
    if (_callSession)
        _callSession->endCallLayer();
    else
        _calls.setRinging(nullptr, nullptr);
    _appPorts->endCallLayer();
    _callLayerEnded = true;
    sip::CallManager::releaseInstance();
}

void AppSession::bindPresence(auth::SignInPorts& ports) {
    // Signed out: the service is told the user is offline (the sign-out goes on whatever it
    // answers). Signed in needs no hook: the user fetch that follows sets the user available,
    // for the user the new token names.
    ports.presenceSignedOut = [this]() -> QCoro::Task<bool> {
        if (_userBloc)
            return _userBloc->setPresenceOffline();
        return []() -> QCoro::Task<bool> { co_return false; }();
    };
}

}  // namespace vennari
