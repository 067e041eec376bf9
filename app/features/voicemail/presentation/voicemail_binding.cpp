/*
 * Connects the voicemail pages to the session by filling a set of hooks with lambdas over the
 * shell, the user holder and the platform services. The hooks and the media service's address then
 * move into a scope that is attached to the QML engine. The lambdas refer to the session's own
 * objects, so the shell and the user holder must outlive that scope.
 */
#include "app/features/voicemail/presentation/voicemail_binding.h"

#include "app/core/navigation/shell_services.h"
#include "app/core/session/scope_only_binding.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/voicemail/data/audio_duration.h"
#include "app/features/voicemail/presentation/voicemail_scope.h"
#include "app/managers/token_manager.h"
#include "app/services/client.h"
#include "platform/audio_recorder/audio_recorder.h"
#include "platform/file_selector/file_selector.h"

namespace vennari {

std::unique_ptr<FamilyBinding> makeVoicemailBinding(SessionContext& context) {
    VoicemailHooks hooks;
    // Capturing `&shell` below binds to the object this reference names, not to the local name, so
    // the lambdas remain usable after this function returns.
    auto& shell = context.shell;
    hooks.track = [&shell](const std::string& event) { shell.track(event); };
    hooks.trackToggle = [&shell](const std::string& event, bool status) {
        shell.track(event, nlohmann::ordered_json{{"toggleStatus", status}});
    };
    hooks.toast = [&shell](const std::string& text) { shell.notice(text); };
    auto* user = &context.user;
    // The user is looked up at each call, so the pages see later changes to it.
    hooks.storedUser = [user] { return user->storedUser(); };
    hooks.updateUser = [user](const graphql::User& answer) {
        user->add(OnUpdateUserEvent{answer});
    };
    hooks.isVoicemailDropEnabled = [user] { return user->isVoicemailDropEnabled(); };
    hooks.isLoggedIn = [] { return ServiceClient::isLoggedIn; };
    hooks.accessToken = [] { return TokenManager::instance().accessToken(); };
    // Without navigation both hooks stay empty, and calling an empty std::function throws, so code
    // that uses them has to test them first.
    if (shell.navigation()) {
        hooks.push = [&shell](const std::string& path) { shell.push(path); };
        hooks.back = [&shell] { shell.back(); };
    }
    hooks.chooseAudioFile = [&shell](std::function<void(std::string)> answer) {
        platform::OpenFilesOptions options;
        options.title = "Upload voicemail";
        // Both spellings are listed because some file dialogs match extensions by letter case.
        options.filters.push_back({"MP3 audio", {"mp3", "MP3"}});
        shell.chooseFile(std::move(options), std::move(answer));
    };
    hooks.makeRecorder = [] { return platform::createAudioRecorder(); };
    hooks.duration = [](std::string path) {
        return voicemail::audioDurationSeconds(std::move(path));
    };
    // The build's media service, unless the environment names another (a test world or the
    // sandbox, with the trust anchor of its certificate).
    QString mediaBase = QStringLiteral(VENNARI_MEDIA_BASE_URL);
    // A variable that is set but empty counts as set and replaces the built-in address.
    if (qEnvironmentVariableIsSet("VENNARI_MEDIA_BASE_URL"))
        mediaBase = qEnvironmentVariable("VENNARI_MEDIA_BASE_URL");
    // Several files are separated by semicolons: "a.pem;;b.pem" gives two entries, and an unset
    // variable gives an empty list.
    hooks.mediaCaFiles =
        qEnvironmentVariable("VENNARI_MEDIA_CA_FILE").split(';', Qt::SkipEmptyParts);
    VoicemailScope::attach(
        context.engine, std::make_unique<VoicemailScope>(std::move(hooks), std::move(mediaBase)));
    return std::make_unique<ScopeOnlyBinding>("voicemail");
}

}  // namespace vennari
