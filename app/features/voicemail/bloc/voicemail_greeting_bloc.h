// VoicemailGreetingBloc: the greeting tab's state: the voicemail-to-e-mail flag, how the greeting
// is made (text to speech, an uploaded MP3 file or a recording), the saved greeting's link, and
// the generation, upload, save and delete of a greeting. A recording counts as saved only once the
// service stored it; an uploaded file or a recording over 5,000,000 bytes or 300 seconds is
// refused before anything is sent. Page-level: the voicemail screen's greeting face creates it
// and closes it when the screen goes away. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/features/auth/user/domain/entities/user.h"
#include "app/features/voicemail/bloc/voicemail_holder_hooks.h"
#include "app/features/voicemail/data/voicemail_media_rules.h"
#include "app/features/voicemail/domain/voicemail_variant.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari::voicemail {

class VoicemailGreetingService;

// The drop state holder has events of the same names: these are the greeting's own.
namespace greeting {
struct LoadVoicemailGreetingEvent {};
struct ToggleVoicemailToEmailEvent {
    bool voicemailToEmailEnabled = false;
};
struct SelectVoicemailGreetingVariantEvent {
    int selectedVariantIndex = 0;
};
struct TTSMessageChangedEvent {
    std::string value;
};
struct GenerateTTSEvent {};
// The picked file's path (the tab's file dialog); empty when the user cancelled.
struct PickAudioFileEvent {
    std::string path;
};
// The recorder finished its file (empty path: nothing usable was written).
struct AudioRecordedEvent {
    std::string path;
};
struct SaveRecordedAudioEvent {};
struct DeleteRecordedFileEvent {};
struct DeleteVoicemailGreetingEvent {};
}  // namespace greeting

struct VoicemailGreetingState {
    enum class Kind { initial, loading, loaded };
    Kind kind = Kind::initial;
    bool isVoicemailToEmail = false;
    EVoicemailVariant variant = EVoicemailVariant::eMessage;
    std::string uploadedGreetingUrl;
    bool canGenerate = false;
    std::string generatedGreetingUrl;
    bool hasRecording = false;
    bool isUpdating = false;
    bool operator==(const VoicemailGreetingState&) const = default;
};

inline constexpr const char* kGreetingSomethingWrong = "Something went wrong";
inline constexpr const char* kGreetingGenerating = "Generating message from text...";
inline constexpr const char* kGreetingUploadingFile = "Uploading voicemail...";
inline constexpr const char* kGreetingSaved = "Voicemail saved";

class VoicemailGreetingBloc : public Bloc<VoicemailGreetingState> {
public:
    static constexpr int kMaxMessageLength = 300;

    struct Dependencies : VoicemailHolderHooks {
        VoicemailGreetingService* service = nullptr;  // must outlive the holder
        // OnUpdateUserEvent of the user state holder: stores the user the service answered.
        std::function<void(const graphql::User&)> updateUser;
        // The whole file as standard base64, none when it cannot be read.
        std::function<std::optional<std::string>(const std::string& path)> readBase64;
        // Removes a recorded file.
        std::function<void(const std::string& path)> removeFile;
    };
    explicit VoicemailGreetingBloc(Dependencies dependencies);

    const std::string& message() const { return _message; }
    const std::string& recordedPath() const { return _recordedPath; }

    // "abc.wav" → "abc.mp3": the last three characters become "mp3".
    static std::string changeFileExtension(const std::string& key);

private:
    using Emit = Emitter<VoicemailGreetingState>;
    QCoro::Task<> onLoad(greeting::LoadVoicemailGreetingEvent event, Emit emit);
    QCoro::Task<> onToggleEmail(greeting::ToggleVoicemailToEmailEvent event, Emit emit);
    void onSelectVariant(greeting::SelectVoicemailGreetingVariantEvent event, Emit emit);
    void onMessage(greeting::TTSMessageChangedEvent event, Emit emit);
    QCoro::Task<> onGenerate(greeting::GenerateTTSEvent event, Emit emit);
    QCoro::Task<> onPick(greeting::PickAudioFileEvent event, Emit emit);
    void onRecorded(greeting::AudioRecordedEvent event, Emit emit);
    QCoro::Task<> onSave(greeting::SaveRecordedAudioEvent event, Emit emit);
    QCoro::Task<> saveRecording(Emit emit);
    void onDeleteRecording(greeting::DeleteRecordedFileEvent event, Emit emit);
    QCoro::Task<> onDelete(greeting::DeleteVoicemailGreetingEvent event, Emit emit);

    // The loaded state of the current fields, `isUpdating` and `hasRecording` false.
    VoicemailGreetingState loaded() const;
    void resetAllVariables();
    // Answers whether the holder still exists.
    QCoro::Task<bool> checkUserVoicemailSettings(Emit emit);
    // The limits of an audio file, before it is sent: false after the refusal's toast. `emit`
    // tells whether the holder still exists afterwards.
    QCoro::Task<bool> withinLimits(std::string path, Emit emit);
    void forgetRecording(bool removeFile);

    Dependencies _deps;
    bool _isVoicemailEnabled = false;
    bool _isVoicemailToEmail = false;
    EVoicemailVariant _variant = EVoicemailVariant::eMessage;
    bool _canGenerate = false;
    bool _isBusy = false;
    bool _hasRecording = false;
    std::string _uploadedGreetingUrl;
    std::string _savedMessage;
    std::string _generatedGreetingUrl;
    std::string _message;
    std::string _recordedPath;
    bool _isDeleting = false;
    bool _isSaving = false;  // a recording is going up
};

}  // namespace vennari::voicemail
