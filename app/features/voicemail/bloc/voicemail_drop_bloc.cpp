/*
 * Runs the voicemail drop list, its add and edit form, the details page, the dialogs and the sheet
 * opened from a call. Events change private fields, and the states shown are built from those
 * fields by base() and emitForm(). Handlers that wait for the service check afterwards that the
 * emitter is still live, and where a page may have closed meanwhile they compare a counter noted
 * before the wait. A save passes from onSave() through saveDrop() to a create or an edit, with an
 * audio upload where needed. Finished saves and deletes queue a reload of the list.
 */
#include "app/features/voicemail/bloc/voicemail_drop_bloc.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "app/features/voicemail/data/voicemail_media_rules.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"

namespace vennari::voicemail {
namespace {

using Kind = VoicemailDropState::Kind;
using Dialog = VoicemailDropState::Dialog;

// Characters as a reader counts them: UTF-8 continuation bytes are not counted.
std::size_t characters(const std::string& text) {
    // Continuation bytes have the form 10xxxxxx. "é" is the bytes C3 A9: C3 & C0 is C0 and counts,
    // A9 & C0 is 80 and does not, so the result is 1. Combining marks still count as characters of
    // their own.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// eNone also lands on TTS here, but createVoicemailDrop() gives up on eNone before the request is
// sent.
graphql::FileExtensionType extensionTypeOf(EVoicemailVariant variant) {
    switch (variant) {
        case EVoicemailVariant::eUpload:
            return graphql::FileExtensionType::UPLOAD;
        case EVoicemailVariant::eRecord:
            return graphql::FileExtensionType::S3URL;
        default:
            return graphql::FileExtensionType::TTS;
    }
}

}  // namespace

VoicemailDropBloc::VoicemailDropBloc(Dependencies dependencies)
    : Bloc("VoicemailDropBloc", VoicemailDropState{}), _deps(std::move(dependencies)) {
    on(&VoicemailDropBloc::onLoad);
    on(&VoicemailDropBloc::onAdd);
    on(&VoicemailDropBloc::onEdit);
    on(&VoicemailDropBloc::onView);
    on(&VoicemailDropBloc::onDelete);
    on(&VoicemailDropBloc::onConfirmDelete);
    on(&VoicemailDropBloc::onDismiss);
    on(&VoicemailDropBloc::onName);
    on(&VoicemailDropBloc::onMessage);
    on(&VoicemailDropBloc::onGenerate);
    on(&VoicemailDropBloc::onVariant);
    on(&VoicemailDropBloc::onPick);
    on(&VoicemailDropBloc::onRecorded);
    on(&VoicemailDropBloc::onDeletePreview);
    on(&VoicemailDropBloc::onSave);
    on(&VoicemailDropBloc::onClearEdited);
    on(&VoicemailDropBloc::onListClosed);
    on(&VoicemailDropBloc::onShowSheet);
    on(&VoicemailDropBloc::onCloseSheet);
    on(&VoicemailDropBloc::onPlay);
}

// A callable that was not supplied counts as the feature being off.
bool VoicemailDropBloc::isVoicemailDropEnabled() const {
    return _deps.isVoicemailDropEnabled && _deps.isVoicemailDropEnabled();
}

// The comparison is case-sensitive, and any type not listed, an empty one included, is taken as an
// uploaded file.
EVoicemailVariant VoicemailDropBloc::getVariantFromStringType(const std::string& type) {
    if (type == "tts")
        return EVoicemailVariant::eMessage;
    if (type == "wav" || type == "s3url")
        return EVoicemailVariant::eRecord;
    return EVoicemailVariant::eUpload;
}

// Shared drops do not count towards kMaxPrivateDrops.
int VoicemailDropBloc::privateCount(const std::vector<VoicemailDrop>& drops) {
    return static_cast<int>(
        std::count_if(drops.begin(), drops.end(), [](const auto& d) { return !d.isShared(); }));
}

// Copies the fields that outlast a single state: list, variant, dialog and sheet. The preview and
// the form's button flags stay at the state's defaults, so a form that should show them has to go
// through emitForm().
VoicemailDropState VoicemailDropBloc::base(Kind kind) const {
    VoicemailDropState next;
    next.kind = kind;
    next.drops = _drops;
    next.variant = _variant;
    next.dialog = _dialog;
    next.dialogLabel = _dialogLabel;
    next.sheetOpen = _sheetOpen;
    next.sheetCallId = _sheetCallId;
    return next;
}

// The preview is taken by value and moved into the state, so callers can pass _previewAudio and
// still keep their own copy.
void VoicemailDropBloc::emitForm(Emit& emit, std::string previewAudio, bool canGeneratePreview,
                                 bool canSave, bool isRemotePreview) {
    auto next = base(Kind::addOrEdit);
    next.previewAudio = std::move(previewAudio);
    next.canGeneratePreview = canGeneratePreview;
    next.canSave = canSave;
    next.isRemotePreview = isRemotePreview;
    emit(std::move(next));
}

// Raising _formVisit makes previews, file checks and saves still waiting from an earlier form
// count as stale. _editedDrop is left alone: onEdit() sets it and onClearEdited() drops it.
void VoicemailDropBloc::resetVmDropVariables() {
    ++_formVisit;
    _variant = EVoicemailVariant::eMessage;
    _previewAudio.clear();
    _isRemotePreview = false;
    _localAudioPath.clear();
    _keptTtsContent.clear();
    _name.clear();
    _message.clear();
}

QCoro::Task<> VoicemailDropBloc::onLoad(LoadVoicemailDropEvent, Emit emit) {
    if (!isVoicemailDropEnabled()) {
        Log::d("VoicemailDropBloc: Voicemail Drop feature enabled: false");
        co_return;
    }
    emit(base(Kind::loading));
    const auto user = _deps.user();
    _userIsAgent = user && user->role == "AGENT";
    std::vector<std::string> teams;
    if (user && user->teamIds)
        teams = *user->teamIds;
    // An agent sends an empty list of campaigns, everyone else sends no list at all; the two are
    // different values to the service call.
    std::optional<std::vector<std::string>> campaigns;
    if (_userIsAgent)
        campaigns.emplace();
    // Lets the newest load win whatever order the answers come in. If load 1 is still waiting when
    // load 2 starts, the member becomes 2, and the answer to load 1 is dropped because 1 no longer
    // matches.
    const unsigned generation = ++_loadGeneration;
    std::vector<VoicemailDrop> answer;
    std::exception_ptr failure;
    // The exception is kept instead of handled in the catch block, so that a stale failure passes
    // the same check below and shows no toast.
    try {
        answer =
            co_await _deps.service->fetchVoicemailDropList(std::move(teams), std::move(campaigns));
    } catch (...) {
        failure = std::current_exception();
    }
    if (emit.isDone() || generation != _loadGeneration)
        co_return;
    if (failure) {
        // The list stays as it was rather than a spinner that never ends.
        Log::w("VoicemailDropBloc: the drops were not loaded: " + errorText(failure));
        _deps.showToast(kDropSomethingWrong);
    } else {
        _drops = std::move(answer);
    }
    emit(base(Kind::loaded));
}

void VoicemailDropBloc::onAdd(AddVoicemailDropEvent, Emit emit) {
    // At the limit the dialog opens over the current view and no page is pushed. saveDrop() counts
    // again, because the list may have been reloaded while the form was open.
    if (privateCount(_drops) >= kMaxPrivateDrops) {
        _dialog = Dialog::limit;
        _dialogLabel.clear();
        emit(base(state().kind));
        return;
    }
    // Cleared before the page is pushed, so the form does not open with the fields of the previous
    // drop.
    resetVmDropVariables();
    if (_deps.push)
        _deps.push(kAddEditRoute);
    emitForm(emit);
}

QCoro::Task<> VoicemailDropBloc::onEdit(EditVoicemailDropEvent event, Emit emit) {
    resetVmDropVariables();
    // The list's counter is used because the form page is not open yet. If the list closes during
    // the fetch, onListClosed() raises it and the answer must not push a page over whatever is
    // shown then.
    const unsigned visit = _listVisit;
    std::optional<VoicemailDrop> drop;
    try {
        drop = co_await _deps.service->fetchVoicemailDrop(event.vdRefKey);
    } catch (...) {
        if (emit.isDone())
            co_return;
        Log::w("VoicemailDropBloc: the drop was not fetched: " +
               errorText(std::current_exception()));
        _deps.showToast(kDropSomethingWrong);
        co_return;
    }
    if (emit.isDone() || visit != _listVisit)
        co_return;
    // Assigned before the check below, so a drop that is gone also clears the one edited earlier.
    _editedDrop = drop;
    // Gone from the service (deleted elsewhere): the form state without its page would leave
    // the list blank.
    if (!drop) {
        _deps.showToast(kDropSomethingWrong);
        co_return;
    }
    _name = drop->fileName.value_or("");
    _previewAudio = drop->storageUrl.value_or("");
    _isRemotePreview = true;
    // Without a type the variant stays eMessage, as the reset left it. The extension's data
    // becomes the message text for that variant alone.
    if (drop->extension && !drop->extension->type.empty()) {
        _variant = getVariantFromStringType(drop->extension->type);
        if (_variant == EVoicemailVariant::eMessage)
            _message = drop->extension->data.value_or("");
    }
    if (_deps.push)
        _deps.push(kAddEditRoute);
    // The form opens with the stored audio and with saving off. Changing the name turns saving on
    // through onName(), since a preview is already there.
    emitForm(emit, _previewAudio, false, false, _isRemotePreview);
}

// Old details are cleared first, so a failed fetch cannot leave the previous drop's data behind.
// Team names are asked for one after another, and a team without a name is skipped. The details
// page is pushed last, when everything it shows has been gathered.
QCoro::Task<> VoicemailDropBloc::onView(ViewVoicemailDropDetailsEvent event, Emit emit) {
    _viewedDrop.reset();
    _sharedTeamNames.clear();
    const unsigned visit = _listVisit;
    try {
        auto drop = co_await _deps.service->fetchVoicemailDrop(event.vdRefKey);
        if (emit.isDone())
            co_return;
        _viewedDrop = drop;
        // A drop without stored audio opens no details page and shows no toast.
        if (!drop || !drop->storageUrl)
            co_return;
        _previewAudio = *drop->storageUrl;
        _isRemotePreview = true;
        for (const auto& team : drop->teamId.value_or(std::vector<std::string>{})) {
            auto name = co_await _deps.service->queryTeamName(team);
            if (emit.isDone())
                co_return;
            if (name)
                _sharedTeamNames.push_back(*name);
        }
    } catch (...) {
        if (emit.isDone())
            co_return;
        Log::w("VoicemailDropBloc: the drop's details were not fetched: " +
               errorText(std::current_exception()));
        _deps.showToast(kDropSomethingWrong);
        co_return;
    }
    if (visit != _listVisit)
        co_return;
    if (_deps.push)
        _deps.push(kDetailsRoute);
}

// The key is held until the user confirms. Emitting with the current kind keeps the view under the
// dialog as it is.
void VoicemailDropBloc::onDelete(DeleteVoicemailDropEvent event, Emit emit) {
    _dialog = Dialog::confirmDelete;
    _dialogLabel = event.label;
    _dialogKey = event.vdRefKey;
    emit(base(state().kind));
}

void VoicemailDropBloc::onDismiss(DismissVoicemailDropDialogEvent, Emit emit) {
    _dialog = Dialog::none;
    _dialogLabel.clear();
    _dialogKey.clear();
    emit(base(state().kind));
}

QCoro::Task<> VoicemailDropBloc::onConfirmDelete(ConfirmDeleteVoicemailDropEvent, Emit emit) {
    // A confirmation is honoured only while its dialog is open; onDismiss() empties the key, and a
    // delete must not go out without one.
    if (_dialog != Dialog::confirmDelete)
        co_return;
    // A copy of its own, because a dismissal during the wait would clear _dialogKey.
    const std::string key = _dialogKey;
    try {
        co_await _deps.service->deleteVoicemailDrop(_deps.userId(), key);
    } catch (...) {
        if (emit.isDone())
            co_return;
        Log::w("VoicemailDropBloc: the drop was not deleted: " +
               errorText(std::current_exception()));
        // A failed delete carries on below: the dialog still closes and the list is still
        // reloaded.
        _deps.showToast(kDropSomethingWrong);
    }
    if (emit.isDone())
        co_return;
    _dialog = Dialog::none;
    _dialogLabel.clear();
    _dialogKey.clear();
    emit(base(state().kind));
    add(LoadVoicemailDropEvent{false});
}

// Saving needs both a name and a preview, while generating a preview depends on the message alone.
// With the name "Intro" and no preview, canGeneratePreview may be true but canSave is false.
void VoicemailDropBloc::onName(NameChangedEvent event, Emit emit) {
    _name = std::move(event.name);
    emitForm(emit, _previewAudio, !_message.empty(), !_name.empty() && !_previewAudio.empty(),
             _isRemotePreview);
}

void VoicemailDropBloc::onMessage(TTSMessageChangedEvent event, Emit emit) {
    _message = std::move(event.message);
    // A preview of the old text no longer matches: it shows again once the name changes.
    emitForm(emit, {}, !_message.empty(), false, false);
}

QCoro::Task<> VoicemailDropBloc::onGenerate(GenerateTTSPreviewEvent, Emit emit) {
    // Counted in characters rather than bytes, and checked before the service is asked.
    if (characters(_message) > static_cast<std::size_t>(kMaxMessageLength)) {
        _deps.showToast(kDropMessageTooLong);
        co_return;
    }
    const unsigned visit = _formVisit;
    std::optional<std::string> address;
    try {
        address = co_await _deps.service->synthesizeTTS(_message);
    } catch (...) {
        if (emit.isDone())
            co_return;
        Log::w("VoicemailDropBloc: the preview was not synthesised: " +
               errorText(std::current_exception()));
    }
    // The page it was asked for has closed (or another opened since): the drop tab under it
    // must not turn into a form again.
    if (emit.isDone() || visit != _formVisit)
        co_return;
    if (address) {
        _previewAudio = *address;
        _isRemotePreview = true;
        emitForm(emit, _previewAudio, !_message.empty(), !_name.empty(), true);
    } else {
        // The address is empty both when the service gave none and when it threw. The earlier
        // preview, if there is one, is shown again with saving off.
        emitForm(emit, _previewAudio, !_message.empty(), false, _isRemotePreview);
    }
}

void VoicemailDropBloc::onVariant(SelectVariantEvent event, Emit emit) {
    variantOfIndex(event.selectedVariantIndex, _variant);
    emitForm(emit);
}

QCoro::Task<> VoicemailDropBloc::onPick(PickAudioFileEvent event, Emit emit) {
    // The preview is withdrawn before the path is looked at, so a pick that ends without a file
    // leaves the form without one as well.
    if (!_previewAudio.empty()) {
        _previewAudio.clear();
        emitForm(emit);
    }
    if (event.path.empty())
        co_return;
    // A refused file is forgotten, so no later save can upload it.
    _localAudioPath.clear();
    if (!isMP3(event.path)) {
        _deps.showToast(kAudioNotMp3);
        co_return;
    }
    const unsigned visit = _formVisit;
    auto checking = audioLimitsRefusal(event.path, _deps.fileSize, _deps.duration);
    // Null means the file is within the limits; otherwise this is the text for the toast. The
    // check waits, so the form may have closed by the time it answers.
    const char* refusal = co_await std::move(checking);
    if (emit.isDone() || visit != _formVisit)
        co_return;
    if (refusal) {
        _deps.showToast(refusal);
        co_return;
    }
    // The same path serves two ends: _localAudioPath is what uploadAudio() sends, _previewAudio is
    // what the form shows. The preview is now a local file, so the remote flag goes off.
    _localAudioPath = event.path;
    _previewAudio = event.path;
    _isRemotePreview = false;
    emitForm(emit, _previewAudio, false, !_name.empty(), false);
}

// An empty path means there is no recording; the audio the form held before stays as it was.
void VoicemailDropBloc::onRecorded(AudioRecordedEvent event, Emit emit) {
    if (event.path.empty()) {
        _deps.showToast(kDropSomethingWrong);
        return;
    }
    _localAudioPath = event.path;
    _previewAudio = event.path;
    _isRemotePreview = false;
    emitForm(emit, _previewAudio, false, !_name.empty(), false);
}

// The local path goes along with the preview, so a later save cannot upload audio the user
// deleted. Clearing the kept text makes the next edit take the current message.
void VoicemailDropBloc::onDeletePreview(DeletePreviewAudioEvent, Emit emit) {
    _previewAudio.clear();
    _localAudioPath.clear();
    _keptTtsContent.clear();
    emitForm(emit);
}

// Emits nothing; raising the counter is enough to keep a pending onEdit() or onView() from opening
// its page.
void VoicemailDropBloc::onListClosed(DropListClosedEvent, Emit) {
    ++_listVisit;
}

// Called for when the form is done with: work still waiting for that form becomes stale, and with
// no edited drop the next save creates a new one instead of updating.
void VoicemailDropBloc::onClearEdited(ClearEditedDropEvent, Emit) {
    ++_formVisit;
    _editedDrop.reset();
}

QCoro::Task<> VoicemailDropBloc::onSave(SaveVoicemailDropEvent, Emit emit) {
    // A second tap while the first save waits for the service would make the drop twice and
    // close the page under this one as well.
    if (_saving)
        co_return;
    _saving = true;
    const unsigned visit = _formVisit;
    auto saving = saveDrop(emit);
    // saveDrop() turns a failure of the service into false instead of throwing, so the flag below
    // is cleared and the user can try again.
    const bool saved = co_await std::move(saving);
    if (emit.isDone())
        co_return;
    _saving = false;
    // A save the service did not take leaves the page as it is. One taken after the user left
    // the page (Cancel, the back arrow) closes nothing more: the list under it is shown already.
    if (saved) {
        // If the save began at visit 3 and the user cancelled, the counter is 4 by now and no page
        // is popped. The list is reloaded in either case, as the drop was saved.
        if (visit == _formVisit && _deps.pop)
            _deps.pop();
        add(LoadVoicemailDropEvent{false});
    }
}

QCoro::Task<bool> VoicemailDropBloc::saveDrop(Emit emit) {
    // The limits hold before anything leaves the machine.
    if (characters(_name) > static_cast<std::size_t>(kMaxNameLength)) {
        _deps.showToast(kDropNameTooLong);
        co_return false;
    }
    if (_variant == EVoicemailVariant::eMessage &&
        characters(_message) > static_cast<std::size_t>(kMaxMessageLength)) {
        _deps.showToast(kDropMessageTooLong);
        co_return false;
    }
    // Only new drops are held to the limit; editing one adds none, so a full list can still be
    // edited.
    if (!_editedDrop && privateCount(_drops) >= kMaxPrivateDrops) {
        _dialog = Dialog::limit;
        emit(base(state().kind));
        co_return false;
    }
    bool saved = false;
    try {
        if (!_editedDrop) {
            saved = co_await createVoicemailDrop(_name, emit);
        } else {
            // The name is sent only when it differs from the stored one, so an edit of the audio
            // or text alone carries no new name.
            std::optional<std::string> newName;
            if (_name != _editedDrop->fileName.value_or(""))
                newName = _name;
            saved = co_await editVoicemailDrop(std::move(newName),
                                               _editedDrop->vdRefKey.value_or(""), emit);
        }
    } catch (...) {
        if (emit.isDone())
            co_return false;
        Log::w("VoicemailDropBloc: the drop was not saved: " + errorText(std::current_exception()));
        _deps.showToast(kDropSomethingWrong);
        co_return false;
    }
    co_return saved && !emit.isDone();
}

// Returns the address of the stored audio, or nothing after a toast has given the reason, unless
// the bloc ended meanwhile. A picked file is done after the upload; a recording goes up as WAV and
// is then converted, and the address of the MP3 is the one returned.
QCoro::Task<std::optional<std::string>> VoicemailDropBloc::uploadAudio(Emit emit) {
    // Nothing to upload (a refused or deleted file): no drop without its audio.
    if (_localAudioPath.empty()) {
        _deps.showToast(kAudioUploadFailed);
        co_return std::nullopt;
    }
    _deps.showToast(kAudioUploading);
    const bool recorded = _variant == EVoicemailVariant::eRecord;
    const auto uploaded = co_await _deps.service->uploadAudioFile(
        _localAudioPath, recorded ? VMDropFileExtensionType::wav : VMDropFileExtensionType::upload);
    if (emit.isDone())
        co_return std::nullopt;
    if (const char* refusal = mediaRefusal(uploaded, kAudioUploadFailed)) {
        _deps.showToast(refusal);
        co_return std::nullopt;
    }
    if (!recorded)
        co_return uploaded.value;
    // Dereferencing the value relies on mediaRefusal() having turned away an answer without one.
    const auto converted = co_await _deps.service->convertWavToMp3(*uploaded.value);
    if (emit.isDone())
        co_return std::nullopt;
    if (const char* refusal = mediaRefusal(converted, kDropSomethingWrong)) {
        _deps.showToast(refusal);
        co_return std::nullopt;
    }
    co_return converted.value;
}

QCoro::Task<bool> VoicemailDropBloc::createVoicemailDrop(std::string name, Emit emit) {
    DropCreate create;
    create.fileName = std::move(name);
    create.extensionType = extensionTypeOf(_variant);
    switch (_variant) {
        case EVoicemailVariant::eMessage:
            // The text sent is remembered, and editVoicemailDrop() prefers it to _message when it
            // is not empty.
            _keptTtsContent = _message;
            create.ttsContent = _keptTtsContent;
            break;
        case EVoicemailVariant::eUpload:
        case EVoicemailVariant::eRecord: {
            auto address = co_await uploadAudio(emit);
            // uploadAudio() has already told the user why, so this returns without a second toast.
            if (emit.isDone() || !address)
                co_return false;
            create.s3Url = std::move(address);
            break;
        }
        case EVoicemailVariant::eNone:
            // An empty result takes the ordinary failure path: the general toast, then false.
            co_return processErrorsAndToasts(std::nullopt);
    }
    auto result = co_await _deps.service->createVoicemailDrop(std::move(create));
    if (emit.isDone())
        co_return false;
    co_return processErrorsAndToasts(result);
}

QCoro::Task<bool> VoicemailDropBloc::editVoicemailDrop(std::optional<std::string> newName,
                                                       std::string key, Emit emit) {
    DropUpdate update;
    update.newFileName = std::move(newName);
    update.vdRefKey = std::move(key);
    switch (_variant) {
        case EVoicemailVariant::eMessage:
            if (_keptTtsContent.empty())
                _keptTtsContent = _message;
            update.extensionType = graphql::FileExtensionType::TTS;
            update.ttsContent = _keptTtsContent;
            break;
        case EVoicemailVariant::eUpload:
        case EVoicemailVariant::eRecord:
            // With no new local file the audio fields stay unset: renaming a recorded drop sends
            // just its key and the new name.
            if (!_localAudioPath.empty()) {
                auto address = co_await uploadAudio(emit);
                if (emit.isDone() || !address)
                    co_return false;
                update.extensionType = extensionTypeOf(_variant);
                update.s3Url = std::move(address);
            }
            break;
        case EVoicemailVariant::eNone:
            _deps.showToast(kDropSomethingWrong);
            co_return false;
    }
    auto result = co_await _deps.service->updateVoicemailDrop(std::move(update));
    if (emit.isDone())
        co_return false;
    co_return processErrorsAndToasts(result);
}

// Decides whether a save succeeded and shows at most one toast. An empty result means there was no
// answer to judge.
bool VoicemailDropBloc::processErrorsAndToasts(const std::optional<DropSaveResult>& result) {
    if (!result) {
        _deps.showToast(kDropSomethingWrong);
        return false;
    }
    // Compared in lower case, so "FileName already exists" matches the first pattern. That pattern
    // also covers "newFileName already exists"; the second catches the wording that ends in
    // "exist". A duplicate name wins over other errors, wherever it stands in the list.
    for (const auto& message : result->errors) {
        const auto text = ascii::lower(message);
        if (text.find("filename already exists") != std::string::npos ||
            text.find("newfilename already exist") != std::string::npos) {
            _deps.showToast(kDropDuplicateName);
            return false;
        }
    }
    // Only the service's own word counts: no errors listed is not yet a success.
    if (!result->errors.empty() || !result->success) {
        _deps.showToast(kDropSomethingWrong);
        return false;
    }
    return true;
}

void VoicemailDropBloc::onShowSheet(ShowVoicemailDropBottomSheetEvent event, Emit emit) {
    _sheetOpen = true;
    _sheetCallId = std::move(event.callId);
    // Loading first: a list that answers at once must not be covered by it afterwards.
    emit(base(Kind::loading));
    add(LoadVoicemailDropEvent{!_userIsAgent});
}

// The kind is kept, so closing the sheet does not disturb the list or form behind it.
void VoicemailDropBloc::onCloseSheet(CloseVoicemailDropBottomSheetEvent, Emit emit) {
    _sheetOpen = false;
    _sheetCallId.clear();
    emit(base(state().kind));
}

QCoro::Task<> VoicemailDropBloc::onPlay(PlayVoicemailDropEvent event, Emit emit) {
    // The sheet closes at once; the play's outcome comes after.
    _sheetOpen = false;
    _sheetCallId.clear();
    emit(base(state().kind));
    bool played = false;
    try {
        // The call comes from the event, as _sheetCallId was emptied just above.
        played = co_await _deps.service->playVoicemailDrop(
            event.callId, event.voicemailDrop.vdRefKey.value_or(""));
    } catch (...) {
        if (emit.isDone())
            co_return;
        Log::w("VoicemailDropBloc: the drop was not played: " +
               errorText(std::current_exception()));
    }
    if (emit.isDone())
        co_return;
    // An exception leaves `played` false, so a failure and a refusal by the service end in the
    // same single toast.
    if (!played)
        _deps.showToast(kDropSomethingWrong);
}

}  // namespace vennari::voicemail
