#include "app/features/voicemail/presentation/voicemail_scope.h"

#include <QFileInfo>
#include <QQmlEngine>
#include <stdexcept>
#include <utility>

#include "app/core/session/call_hook.h"
#include "app/features/voicemail/bloc/voicemail_drop_bloc.h"
#include "app/features/voicemail/data/media_service.h"
#include "app/utils/restrictions/feature_restrictions.h"
#include "platform/audio_recorder/audio_recorder.h"

namespace vennari {
VoicemailScope::VoicemailScope(VoicemailHooks hooks, QString mediaBase,
                               voicemail::VoicemailDropService::Operations operations)
    : _hooks(std::move(hooks)) {
    _media = std::make_unique<voicemail::MediaService>(
        std::move(mediaBase),
        [this] { return _hooks.accessToken ? _hooks.accessToken() : std::string(); },
        _hooks.mediaCaFiles);
    voicemail::VoicemailDropService::Session session;
    session.isLoggedIn = [this] { return _hooks.isLoggedIn && _hooks.isLoggedIn(); };
    session.userId = [this] {
        const auto user = _hooks.storedUser ? _hooks.storedUser() : std::nullopt;
        return user ? user->id : std::string();
    };
    _service = std::make_unique<voicemail::VoicemailDropService>(std::move(operations),
                                                                 std::move(session), _media.get());
    voicemail::VoicemailDropBloc::Dependencies deps;
    deps.service = _service.get();
    deps.isVoicemailDropEnabled = [this] {
        return _hooks.isVoicemailDropEnabled && _hooks.isVoicemailDropEnabled();
    };
    deps.storedUser = [this] {
        return _hooks.storedUser ? _hooks.storedUser() : std::optional<User>();
    };
    // The drop holder opens only the drops' own pages.
    deps.push = [this](const std::string& path) { callHook(_hooks.push, path); };
    deps.pop = [this] { back(); };
    deps.toast = [this](const std::string& text) { callHook(_hooks.toast, text); };
    deps.fileSize = fileSizeProbe();
    deps.duration = _hooks.duration;
    _drops = std::make_unique<voicemail::VoicemailDropBloc>(std::move(deps));
}

// The holder goes first, while the service it points to and the hooks its callbacks read still
// exist. Resetting it here keeps that order independent of how the members are declared.
VoicemailScope::~VoicemailScope() {
    _drops->close();
    _drops.reset();
}

bool VoicemailScope::dropFeatureEnabled() const {
    return _drops->isVoicemailDropEnabled();
}

// Without the hook nothing counts as restricted; with it, even an empty user is passed on for
// FeatureRestrictions to judge.
bool VoicemailScope::dropPlanRestricted() const {
    return _hooks.storedUser && FeatureRestrictions::isPlanLevelRestriction(
                                    _hooks.storedUser(), RestrictedFeature::voicemailDrop);
}

voicemail::FileSizeProbe VoicemailScope::fileSizeProbe() const {
    return [probe = _hooks.fileSize](const std::string& path) -> std::optional<long long> {
        if (probe)
            return probe(path);
        const QFileInfo info(QString::fromStdString(path));
        return info.isFile() ? std::optional<long long>(info.size()) : std::nullopt;
    };
}

void VoicemailScope::track(const std::string& event) const {
    callHook(_hooks.track, event);
}

void VoicemailScope::back() const {
    callHook(_hooks.back);
}

}  // namespace vennari
