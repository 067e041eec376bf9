// What the voicemail pages are built from: the application-wide voicemail drop state holder over
// its service, the media service and the greeting service's operations, and the session's outside
// calls (the router, toasts, the stored user, the file dialog, the microphone). The signed-in
// session attaches one scope to the window's engine and the pages' faces find it there; a view test
// attaches one built over fakes. UI thread only; owned by the engine it is attached to; the holder
// lives as long as the scope.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <qcoro/qcorotask.h>

#include "app/core/state/engine_scope.h"
#include "app/features/auth/user/domain/entities/user.h"
#include "app/features/voicemail/data/voicemail_drop_service.h"
#include "app/features/voicemail/data/voicemail_greeting_service.h"
#include "app/features/voicemail/data/voicemail_media_rules.h"

class QQmlEngine;

namespace vennari {

namespace platform {
class AudioRecorder;
}

namespace voicemail {
class MediaService;
class VoicemailDropBloc;
}  // namespace voicemail

// A member left empty does nothing (or answers none).
struct VoicemailHooks {
    std::function<void(const std::string& event)> track;
    // An analytics event with the property "toggleStatus".
    std::function<void(const std::string& event, bool toggleStatus)> trackToggle;
    std::function<void(const std::string& path)> push;
    std::function<void()> back;
    std::function<void(const std::string& text)> toast;
    std::function<std::optional<User>()> storedUser;
    // OnUpdateUserEvent of the user state holder: stores a user the service answered with.
    std::function<void(const graphql::User&)> updateUser;
    std::function<bool()> isVoicemailDropEnabled;
    std::function<bool()> isLoggedIn;
    // The current access token, empty when none is held.
    std::function<std::string()> accessToken;
    // Opens the desktop's dialog for one MP3 file; answers its path, empty when cancelled.
    std::function<void(std::function<void(std::string path)> answer)> chooseAudioFile;
    std::function<std::unique_ptr<platform::AudioRecorder>()> makeRecorder;
    // Extra trust anchors (PEM files) of the media service's certificate.
    QStringList mediaCaFiles;
    // Where recordings are written; empty: the system's temporary folder.
    QString recordingFolder;
    std::function<std::optional<long long>(const std::string& path)> fileSize;
    std::function<QCoro::Task<std::optional<double>>(std::string path)> duration;
};

class VoicemailScope : public QObject, public EngineScope<VoicemailScope> {
    Q_OBJECT
public:
    // `operations` empty: the real service; `mediaBase` is the media service's address.
    VoicemailScope(VoicemailHooks hooks, QString mediaBase,
                   voicemail::VoicemailDropService::Operations operations = {});
    ~VoicemailScope() override;

    voicemail::VoicemailDropBloc& drops() { return *_drops; }
    const VoicemailHooks& hooks() const { return _hooks; }
    voicemail::MediaService* media() { return _media.get(); }
    // The greeting service's operations of each greeting tab; empty members: the real ones.
    const voicemail::VoicemailGreetingService::Operations& greetingOperations() const {
        return _greetingOperations;
    }
    void setGreetingOperations(voicemail::VoicemailGreetingService::Operations operations) {
        _greetingOperations = std::move(operations);
    }

    // The user (and the company) have the voicemail drop feature.
    bool dropFeatureEnabled() const;
    // The user's plan lacks voicemail drop: its controls are greyed and give the plan notice.
    bool dropPlanRestricted() const;

    // How the pages' holders read a picked file's size: the hook's answer, else the size of the
    // file on disk.
    voicemail::FileSizeProbe fileSizeProbe() const;

    void track(const std::string& event) const;
    void back() const;

private:
    VoicemailHooks _hooks;
    voicemail::VoicemailGreetingService::Operations _greetingOperations;
    // Destroyed holder first: its tasks may still refer to the services.
    std::unique_ptr<voicemail::MediaService> _media;
    std::unique_ptr<voicemail::VoicemailDropService> _service;
    std::unique_ptr<voicemail::VoicemailDropBloc> _drops;
};

}  // namespace vennari
