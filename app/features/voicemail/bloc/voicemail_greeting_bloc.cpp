/*
 * Keeps the state of the voicemail greeting screen: it reads the stored settings, then lets the
 * user type a text for a spoken greeting, upload an MP3 or record one, and save or delete the
 * result. Handlers change the members first and publish a fresh snapshot built by loaded(), so the
 * members, not the last emitted state, are the source of truth. Load, generate and delete end
 * alike: reset everything, read the settings again, emit. After an await, emit.isDone() is checked
 * before members are touched, because the bloc may be gone by then. Separate flags keep generate
 * and pick, save, and delete from overlapping themselves.
 */
#include "app/features/voicemail/bloc/voicemail_greeting_bloc.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "app/features/voicemail/data/voicemail_greeting_service.h"
#include "app/features/voicemail/data/voicemail_media_rules.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"

// Every awaited task is named first: GCC destroys a temporary of an awaited expression twice
// when the coroutine resumes.
namespace vennari::voicemail {
namespace {

using Kind = VoicemailGreetingState::Kind;
using namespace greeting;

// A user without voicemail and one without a link both give an empty string, so callers need a
// single emptiness test.
std::string audioLinkOf(const graphql::User& user) {
    return user.voicemail ? user.voicemail->audioLink.value_or("") : std::string();
}

}  // namespace

// The service, userId and showToast are called unchecked and must be set. removeFile, updateUser
// and readBase64 are tested before use and may be left empty.
VoicemailGreetingBloc::VoicemailGreetingBloc(Dependencies dependencies)
    : Bloc("VoicemailGreetingBloc", VoicemailGreetingState{}), _deps(std::move(dependencies)) {
    on(&VoicemailGreetingBloc::onLoad);
    on(&VoicemailGreetingBloc::onToggleEmail);
    on(&VoicemailGreetingBloc::onSelectVariant);
    on(&VoicemailGreetingBloc::onMessage);
    on(&VoicemailGreetingBloc::onGenerate);
    on(&VoicemailGreetingBloc::onPick);
    on(&VoicemailGreetingBloc::onRecorded);
    on(&VoicemailGreetingBloc::onSave);
    on(&VoicemailGreetingBloc::onDeleteRecording);
    on(&VoicemailGreetingBloc::onDelete);
}

// Swaps the last three characters for mp3 and keeps the dot, so "greeting.wav" (12 characters)
// keeps its first 9, "greeting.", and becomes "greeting.mp3". It relies on a three-letter
// extension. A key shorter than three characters yields plain "mp3", which also keeps the unsigned
// subtraction from wrapping.
std::string VoicemailGreetingBloc::changeFileExtension(const std::string& key) {
    if (key.size() < 3)
        return "mp3";
    return key.substr(0, key.size() - 3) + "mp3";
}

// Leaves hasRecording and isUpdating at their defaults. A handler that wants either shown sets it
// on the returned copy before emitting, as onSelectVariant and onToggleEmail do.
VoicemailGreetingState VoicemailGreetingBloc::loaded() const {
    VoicemailGreetingState next;
    next.kind = Kind::loaded;
    next.isVoicemailToEmail = _isVoicemailToEmail;
    next.variant = _variant;
    next.uploadedGreetingUrl = _uploadedGreetingUrl;
    next.canGenerate = _canGenerate;
    next.generatedGreetingUrl = _generatedGreetingUrl;
    return next;
}

// The file has to be removed before the path is cleared, since the path is the only record of it
// here. With no recording this does nothing, so it can be called repeatedly.
void VoicemailGreetingBloc::forgetRecording(bool removeFile) {
    if (removeFile && !_recordedPath.empty() && _deps.removeFile)
        _deps.removeFile(_recordedPath);
    _recordedPath.clear();
}

// Also drops the busy and deleting flags, but leaves _isSaving and _isVoicemailEnabled alone: a
// save still under way keeps its guard, and the enabled flag keeps its last known value until the
// settings are read again. The recorded file is deleted from disk as well.
void VoicemailGreetingBloc::resetAllVariables() {
    _isVoicemailToEmail = false;
    _canGenerate = false;
    _isBusy = false;
    _hasRecording = false;
    _isDeleting = false;
    _variant = EVoicemailVariant::eMessage;
    _savedMessage.clear();
    _uploadedGreetingUrl.clear();
    _generatedGreetingUrl.clear();
    _message.clear();
    forgetRecording(true);
}

// Fills the members from the service and returns false only when the bloc is gone; a failed read
// still returns true, so the caller emits the defaults instead of staying on the loading state.
// Expects resetAllVariables() to have run first, because it sets only what the answer contains.
QCoro::Task<bool> VoicemailGreetingBloc::checkUserVoicemailSettings(Emit emit) {
    const std::string userId = _deps.userId();
    auto asking = _deps.service->getVoicemailSettings(userId);
    auto settings = co_await std::move(asking);
    if (emit.isDone())
        co_return false;
    if (!settings) {
        _deps.showToast(kGreetingSomethingWrong);
        co_return true;
    }
    _isVoicemailEnabled = settings->enabled.value_or(false);
    _isVoicemailToEmail = settings->voicemailToEmailAble.value_or(false);
    // With voicemail switched off, the greeting fields stay as the reset left them.
    if (!_isVoicemailEnabled)
        co_return true;
    if (settings->type == graphql::UserPermissionVoicemailType::TEXT_TO_SPEECH) {
        _variant = EVoicemailVariant::eMessage;
        _message = settings->text.value_or("");
        _savedMessage = _message;
        std::optional<std::string> link;
        try {
            auto reading = _deps.service->getSoundFile(userId);
            link = co_await std::move(reading);
        } catch (...) {
            // The bloc may have gone during the await that threw, so this check has to precede the
            // toast. The other catch blocks follow the same order.
            if (emit.isDone())
                co_return false;
            Log::w("VoicemailGreetingBloc: the greeting's sound file was not read: " +
                   errorText(std::current_exception()));
            _deps.showToast(kGreetingSomethingWrong);
        }
        if (emit.isDone())
            co_return false;
        // A spoken greeting that exists blocks generating another. With the text "Hello" and no
        // link, _canGenerate becomes true; with a link it stays false from the reset. A failed
        // read of the sound file counts as no link.
        if (link && !link->empty())
            _generatedGreetingUrl = *link;
        else
            _canGenerate = !_savedMessage.empty();
    } else if (settings->type == graphql::UserPermissionVoicemailType::AUDIO) {
        _variant = EVoicemailVariant::eUpload;
        _uploadedGreetingUrl = settings->audioLink.value_or("");
    }
    co_return true;
}

QCoro::Task<> VoicemailGreetingBloc::onLoad(LoadVoicemailGreetingEvent, Emit emit) {
    resetAllVariables();
    emit(VoicemailGreetingState{Kind::loading});
    auto checking = checkUserVoicemailSettings(emit);
    if (!co_await std::move(checking))
        co_return;
    emit(loaded());
}

// Shows the new switch position at once with isUpdating set, then confirms it or takes it back. An
// exception and an empty answer both leave user empty and are handled alike.
QCoro::Task<> VoicemailGreetingBloc::onToggleEmail(ToggleVoicemailToEmailEvent event, Emit emit) {
    const bool before = _isVoicemailToEmail;
    _isVoicemailToEmail = event.voicemailToEmailEnabled;
    auto updating = loaded();
    updating.isUpdating = true;
    emit(updating);
    std::optional<graphql::User> user;
    try {
        auto writing = _deps.service->setVoicemailToEmailSetting(event.voicemailToEmailEnabled);
        user = co_await std::move(writing);
    } catch (...) {
        if (emit.isDone())
            co_return;
        Log::w("VoicemailGreetingBloc: the voicemail-to-email flag was not saved: " +
               errorText(std::current_exception()));
    }
    if (emit.isDone())
        co_return;
    if (user) {
        if (_deps.updateUser)
            _deps.updateUser(*user);
    } else {
        // Not stored: the switch goes back to what the service still has.
        _isVoicemailToEmail = before;
        _deps.showToast(kGreetingSomethingWrong);
    }
    emit(loaded());
}

// An unknown index keeps the current variant and merely publishes the state again.
void VoicemailGreetingBloc::onSelectVariant(SelectVoicemailGreetingVariantEvent event, Emit emit) {
    switch (event.selectedVariantIndex) {
        case 0:
            _canGenerate =
                !_message.empty() && _uploadedGreetingUrl.empty() && _generatedGreetingUrl.empty();
            _variant = EVoicemailVariant::eMessage;
            break;
        case 1:
            _variant = EVoicemailVariant::eUpload;
            break;
        case 2:
            // A fresh recorder: the last recording is gone.
            _hasRecording = false;
            forgetRecording(true);
            _variant = EVoicemailVariant::eRecord;
            break;
        default:
            break;
    }
    auto next = loaded();
    next.hasRecording = _hasRecording;
    emit(next);
}

void VoicemailGreetingBloc::onMessage(TTSMessageChangedEvent event, Emit emit) {
    _message = std::move(event.value);
    // A saved greeting must be deleted before a new one can be generated.
    _canGenerate =
        !_message.empty() && _uploadedGreetingUrl.empty() && _generatedGreetingUrl.empty();
    emit(loaded());
}

// Shares _isBusy with onPick, so a generation and a file upload never run together. An exception
// and an empty link both count as failure, and either way the settings are read again to show what
// the service really holds.
QCoro::Task<> VoicemailGreetingBloc::onGenerate(GenerateTTSEvent, Emit emit) {
    if (_isBusy || _message.empty())
        co_return;
    _isBusy = true;
    _savedMessage = _message;
    _canGenerate = false;
    _deps.showToast(kGreetingGenerating);
    std::string link;
    try {
        auto generating = _deps.service->generateTTSVoicemailGreeting(_message);
        link = co_await std::move(generating);
    } catch (...) {
        if (emit.isDone())
            co_return;
        Log::w("VoicemailGreetingBloc: the greeting was not generated: " +
               errorText(std::current_exception()));
    }
    if (emit.isDone())
        co_return;
    const bool generated = !link.empty();
    if (!generated)
        _deps.showToast(kGreetingSomethingWrong);
    // What the field holds now, should the service not have made the greeting.
    const std::string typed = _message;
    _isBusy = false;
    // Clears _message too, which is why the typed text was copied beforehand.
    resetAllVariables();
    // The service now reports the new greeting.
    auto checking = checkUserVoicemailSettings(emit);
    if (!co_await std::move(checking))
        co_return;
    // None was made: the text the user typed stays for another try instead of the service's.
    if (!generated && _generatedGreetingUrl.empty() && _uploadedGreetingUrl.empty()) {
        _message = typed;
        _canGenerate = !_message.empty();
    }
    emit(loaded());
}

// True means the file may be used. False covers both a refusal, already reported by a toast, and a
// bloc that is gone, so callers must check emit.isDone() before touching members.
QCoro::Task<bool> VoicemailGreetingBloc::withinLimits(std::string path, Emit emit) {
    auto checking = audioLimitsRefusal(std::move(path), _deps.fileSize, _deps.duration);
    const char* refusal = co_await std::move(checking);
    if (emit.isDone())
        co_return false;
    if (refusal)
        _deps.showToast(refusal);
    co_return !refusal;
}

QCoro::Task<> VoicemailGreetingBloc::onPick(PickAudioFileEvent event, Emit emit) {
    if (_isBusy || event.path.empty())
        co_return;
    if (!isMP3(event.path)) {
        _deps.showToast(kAudioNotMp3);
        co_return;
    }
    _isBusy = true;
    auto checking = withinLimits(event.path, emit);
    const bool allowed = co_await std::move(checking);
    if (emit.isDone())
        co_return;
    if (!allowed) {
        _isBusy = false;
        co_return;
    }
    _deps.showToast(kGreetingUploadingFile);
    // An unreadable file gives nullopt, which skips the upload and ends in the same failure toast
    // as a refused one.
    auto base64 = _deps.readBase64 ? _deps.readBase64(event.path) : std::nullopt;
    std::optional<graphql::User> user;
    if (base64) {
        try {
            auto uploading = _deps.service->uploadAudio(std::move(*base64));
            user = co_await std::move(uploading);
        } catch (...) {
            if (emit.isDone())
                co_return;
            Log::w("VoicemailGreetingBloc: the greeting file was not stored: " +
                   errorText(std::current_exception()));
        }
        if (emit.isDone())
            co_return;
    }
    // An answer without an audio link counts as a failed upload, even though a user came back.
    const std::string link = user ? audioLinkOf(*user) : std::string();
    if (!link.empty()) {
        _uploadedGreetingUrl = link;
        _canGenerate = false;
        _generatedGreetingUrl.clear();
        emit(loaded());
        if (_deps.updateUser)
            _deps.updateUser(*user);
    } else {
        _deps.showToast(kAudioUploadFailed);
    }
    _isBusy = false;
}

// Clears the links only in the emitted copy. The members keep the saved greeting, so deleting the
// recording brings it back on screen.
void VoicemailGreetingBloc::onRecorded(AudioRecordedEvent event, Emit emit) {
    if (event.path.empty()) {
        _deps.showToast(kGreetingSomethingWrong);
        return;
    }
    forgetRecording(true);
    _recordedPath = std::move(event.path);
    _hasRecording = true;
    auto next = loaded();
    next.uploadedGreetingUrl.clear();
    next.generatedGreetingUrl.clear();
    next.hasRecording = true;
    emit(next);
}

QCoro::Task<> VoicemailGreetingBloc::onSave(SaveRecordedAudioEvent, Emit emit) {
    // A second tap while the recording goes up would upload, convert and store it twice.
    if (_isSaving)
        co_return;
    _isSaving = true;
    auto saving = saveRecording(emit);
    co_await std::move(saving);
    // saveRecording returns early in many places; resetting the flag here covers all of them,
    // unless the bloc is gone.
    if (!emit.isDone())
        _isSaving = false;
}

// Three service steps in fixed order: upload the WAV, convert it, then store the MP3 as the
// greeting. Each needs the one before to succeed, and a failure keeps the recording so the user
// can save again.
QCoro::Task<> VoicemailGreetingBloc::saveRecording(Emit emit) {
    // Cancelled (or never recorded): there is no file to upload.
    if (_recordedPath.empty()) {
        _deps.showToast(kAudioUploadFailed);
        co_return;
    }
    // A copy, because another handler can clear _recordedPath while this one awaits.
    const std::string path = _recordedPath;
    auto checking = withinLimits(path, emit);
    if (!co_await std::move(checking))
        co_return;
    _deps.showToast(kAudioUploading);
    try {
        auto uploading = _deps.service->uploadWaveFile(path);
        const auto uploaded = co_await std::move(uploading);
        if (emit.isDone())
            co_return;
        // A null refusal is taken to mean that the answer holds a value, which is dereferenced
        // below.
        if (const char* refusal = mediaRefusal(uploaded, kAudioUploadFailed)) {
            _deps.showToast(refusal);
            co_return;
        }
        auto converting = _deps.service->convertWavToMp3(*uploaded.value);
        const auto converted = co_await std::move(converting);
        if (emit.isDone())
            co_return;
        if (const char* refusal = mediaRefusal(converted, kAudioUploadFailed)) {
            _deps.showToast(refusal);
            co_return;
        }
        // The stored key comes from the uploaded file's key with its extension changed; the
        // converter's answer is only checked for refusal.
        auto storing = _deps.service->updateRecordedAudio(changeFileExtension(*uploaded.value));
        const auto user = co_await std::move(storing);
        if (emit.isDone())
            co_return;
        // Saved only once the service stored the converted file as the greeting.
        if (!user) {
            _deps.showToast(kGreetingSomethingWrong);
            co_return;
        }
        _deps.showToast(kGreetingSaved);
        if (_deps.updateUser)
            _deps.updateUser(*user);
        _generatedGreetingUrl = audioLinkOf(*user);
        _uploadedGreetingUrl.clear();
        _hasRecording = false;
        forgetRecording(true);
        emit(loaded());
    } catch (...) {
        if (emit.isDone())
            co_return;
        Log::w("VoicemailGreetingBloc: the recording was not saved: " +
               errorText(std::current_exception()));
        _deps.showToast(kAudioUploadFailed);
    }
}

void VoicemailGreetingBloc::onDeleteRecording(DeleteRecordedFileEvent, Emit emit) {
    forgetRecording(true);
    // Nothing is left to save: Save is disabled again.
    if (_hasRecording) {
        _hasRecording = false;
        // Before the settings have loaded, emitting here would replace the loading state with a
        // half-filled screen.
        if (state().kind == Kind::loaded)
            emit(loaded());
    }
}

// Clears the greeting locally, deletes it at the service, then reads the settings again, so after
// a failure the screen returns to whatever is still stored.
QCoro::Task<> VoicemailGreetingBloc::onDelete(DeleteVoicemailGreetingEvent, Emit emit) {
    if (_isDeleting)
        co_return;
    _isDeleting = true;
    emit(VoicemailGreetingState{Kind::loading});
    _generatedGreetingUrl.clear();
    _uploadedGreetingUrl.clear();
    _canGenerate = !_message.empty();
    forgetRecording(true);
    bool deleted = false;
    try {
        auto deleting = _deps.service->deleteSoundfiles(_deps.userId());
        deleted = co_await std::move(deleting);
        if (emit.isDone())
            co_return;
        // Passes on the enabled flag from the last successful settings read.
        auto writing = _deps.service->deleteGreetingForUser(_isVoicemailEnabled);
        co_await std::move(writing);
    } catch (...) {
        if (emit.isDone())
            co_return;
        Log::w("VoicemailGreetingBloc: the greeting was not deleted: " +
               errorText(std::current_exception()));
    }
    if (emit.isDone())
        co_return;
    if (!deleted)
        _deps.showToast(kGreetingSomethingWrong);
    _isDeleting = false;
    resetAllVariables();
    auto checking = checkUserVoicemailSettings(emit);
    if (!co_await std::move(checking))
        co_return;
    emit(loaded());
}

}  // namespace vennari::voicemail
