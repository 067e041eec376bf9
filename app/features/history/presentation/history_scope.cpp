#include "app/features/history/presentation/history_scope.h"

#include <QQmlEngine>

#include "app/components/audio_source_fetch.h"
#include "app/core/navigation/phone_number_copy.h"
#include "app/core/session/call_hook.h"
#include "app/core/state/run_detached.h"
#include "app/services/client.h"

namespace vennari {

namespace {

// A voicemail is saved from where its player copies it, under the same trust anchors.
VoicemailDownloadSettings voicemailDownloads() {
    VoicemailDownloadSettings settings = defaultVoicemailDownloadSettings();
    settings.extraCaCertificatesPem = audioTrustAnchorsPem();
    return settings;
}

}  // namespace

HistoryHolders::HistoryHolders(HistoryContext context, AppBloc* appBloc,
                               std::function<void(const std::string&)> screen,
                               LiveFeedPorts liveFeedPorts, CallActivityCallPort callPort)
    : context(context),
      callFilter(std::move(screen)),
      callActivity(context, appBloc, callFilter, std::move(callPort)),
      liveFeed(context, liveFeedFilter, nullptr, std::move(liveFeedPorts)),
      voicemail(context, appBloc, nullptr, voicemailDownloads()) {
    // The window starts before a stored sign-in is restored: the service answers nothing then.
    if (appBloc)
        _signIn = appBloc->listen(
            [this](const AppState&) { syncVoicemailsOnceSignedIn(ServiceClient::isLoggedIn); });
    syncVoicemailsOnceSignedIn(ServiceClient::isLoggedIn);
}

void HistoryHolders::syncVoicemailsOnceSignedIn(bool signedIn) {
    if (!signedIn) {
        _voicemailsSynced = false;
        return;
    }
    if (_voicemailsSynced)
        return;
    _voicemailsSynced = true;
    voicemail.add(ResetVoicemailEvent{});
    voicemail.add(SyncVoicemailsEvent{});
}

HistoryHolders::~HistoryHolders() {
    _signIn.cancel();
    voicemail.close();
    liveFeed.close();
    liveFeedFilter.close();
    callActivity.close();
    callFilter.close();
}

HistoryScope::HistoryScope(Clock& clock, HistoryHolders& holders, AppBloc* appBloc,
                           HistoryHooks hooks)
    : _clock(clock), _holders(holders), _appBloc(appBloc), _hooks(std::move(hooks)) {}

std::optional<Contact> HistoryScope::mappedContact(const std::string& id) {
    if (id.empty())
        return std::nullopt;
    if (_hooks.storedContact)
        if (auto stored = _hooks.storedContact(id))
            return stored;
    if (const auto fetched = _fetched.find(id); fetched != _fetched.end())
        return fetched->second;
    if (!_hooks.contactStoreFirst || !_asked.insert(id).second)
        return std::nullopt;
    // Not awaited by the rows: they redraw when it has answered.
    runDetached([](HistoryScope* scope, LifeToken life, std::string id) -> QCoro::Task<> {
        auto looking = scope->_hooks.contactStoreFirst(id);
        auto contact = co_await std::move(looking);
        if (!life.alive() || !contact)
            co_return;
        scope->_fetched[id] = std::move(*contact);
        Q_EMIT scope->contactResolved(QString::fromStdString(id));
    }(this, LifeToken(_life), id));
    return std::nullopt;
}

bool HistoryScope::callInProgress() const {
    const auto connected =
        _hooks.softphoneCallConnected ? _hooks.softphoneCallConnected() : std::nullopt;
    if (connected)
        return *connected;
    return _holders.liveFeed.isDeskPhoneCallOngoing();
}

void HistoryScope::track(const std::string& event, const std::string& pageSource) const {
    callHook(_hooks.track, event, pageSource);
}

void HistoryScope::screen(const std::string& name) const {
    callHook(_hooks.screen, name);
}

void HistoryScope::toast(const std::string& text) const {
    callHook(_hooks.toast, text);
}

void HistoryScope::copyPhoneNumber(const std::string& number, const std::string& pageSource) const {
    vennari::copyPhoneNumber(
        number, pageSource,
        {_hooks.copyText, [this](const std::string& text) { toast(text); },
         [this](const std::string& event, const std::string& source) { track(event, source); }});
}

void HistoryScope::push(const std::string& location, nlohmann::ordered_json extra) const {
    callHook(_hooks.push, location, std::move(extra));
}

void HistoryScope::back() const {
    callHook(_hooks.back);
}

nlohmann::ordered_json HistoryScope::routeExtra() const {
    return _hooks.routeExtra ? _hooks.routeExtra() : nlohmann::ordered_json();
}

void HistoryScope::call(const nlohmann::ordered_json& participant) const {
    callHook(_hooks.call, participant);
}

void HistoryScope::openConversation(const std::string& number, const std::string& contactId,
                                    const std::string& contactName) const {
    callHook(_hooks.openConversation, number, contactId, contactName);
}

}  // namespace vennari
