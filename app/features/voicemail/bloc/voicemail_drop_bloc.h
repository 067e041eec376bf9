// VoicemailDropBloc: the voicemail drops' state: the user's private and shared drops, the limit
// of three private ones, the add-and-edit page (name, audio source, preview, pick, recording,
// save), the delete confirmation, the details page's drop and the in-call picker's play. A
// drop is created or changed only once its audio reached the media service, and only a service
// answer that says success counts as saved; every failure says what went wrong. Application-wide:
// the voicemail scope creates it and keeps it for the window's life. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/state/bloc.h"
#include "app/features/auth/user/domain/entities/user.h"
#include "app/features/voicemail/bloc/voicemail_holder_hooks.h"
#include "app/features/voicemail/data/voicemail_drop_service.h"
#include "app/features/voicemail/data/voicemail_media_rules.h"
#include "app/features/voicemail/domain/voicemail_variant.h"

namespace vennari::voicemail {

struct LoadVoicemailDropEvent {
    bool showDropdown = false;
};
struct AddVoicemailDropEvent {};
struct EditVoicemailDropEvent {
    std::string vdRefKey;
};
struct ViewVoicemailDropDetailsEvent {
    std::string vdRefKey;
};
struct DeleteVoicemailDropEvent {
    std::string label;
    std::string vdRefKey;
};
// The voicemail screen with the drop list went away.
struct DropListClosedEvent {};
// The delete dialog's "Delete".
struct ConfirmDeleteVoicemailDropEvent {};
// Any dialog's "Ok" or "Cancel".
struct DismissVoicemailDropDialogEvent {};
struct NameChangedEvent {
    std::string name;
};
struct TTSMessageChangedEvent {
    std::string message;
};
struct GenerateTTSPreviewEvent {};
struct SelectVariantEvent {
    int selectedVariantIndex = 0;
};
// The picked file's path (the page's file dialog); empty when the user cancelled.
struct PickAudioFileEvent {
    std::string path;
};
// The recorder finished its file (empty path: nothing usable was written).
struct AudioRecordedEvent {
    std::string path;
};
struct DeletePreviewAudioEvent {};
struct SaveVoicemailDropEvent {};
// The add-and-edit page closed: the next save after an add creates a new drop.
struct ClearEditedDropEvent {};
struct ShowVoicemailDropBottomSheetEvent {
    std::string callId;
};
struct CloseVoicemailDropBottomSheetEvent {};
struct PlayVoicemailDropEvent {
    VoicemailDrop voicemailDrop;
    std::string callId;
};

struct VoicemailDropState {
    enum class Kind { initial, loading, loaded, addOrEdit };
    enum class Dialog { none, limit, confirmDelete };
    Kind kind = Kind::initial;
    std::vector<VoicemailDrop> drops;  // loaded
    // addOrEdit
    EVoicemailVariant variant = EVoicemailVariant::eMessage;
    std::string previewAudio;
    bool canGeneratePreview = false;
    bool canSave = false;
    bool isRemotePreview = false;
    // Over every kind: the open dialog and the drop it names, and the in-call picker.
    Dialog dialog = Dialog::none;
    std::string dialogLabel;
    bool sheetOpen = false;
    std::string sheetCallId;
    bool operator==(const VoicemailDropState&) const = default;
};

inline constexpr const char* kDropSomethingWrong = "Something went wrong";
inline constexpr const char* kDropLimitTitle =
    "You have reached the VM drop limit of 3. Please edit or delete the current list to add new or "
    "make changes";
inline constexpr const char* kDropDuplicateName =
    "Voicemail drop with such name already exists. Please use a different name.";
inline constexpr const char* kDropNameTooLong = "Max 30 characters";
inline constexpr const char* kDropMessageTooLong = "Max 300 characters";

class VoicemailDropBloc : public Bloc<VoicemailDropState> {
public:
    inline static const std::string kAddEditRoute = "/voicemail/add-edit-voicemail-drop";
    inline static const std::string kDetailsRoute = "/voicemail/view-voicemail-drop";
    static constexpr int kMaxPrivateDrops = 3;
    static constexpr int kMaxNameLength = 30;
    static constexpr int kMaxMessageLength = 300;

    struct Dependencies : VoicemailHolderHooks {
        VoicemailDropService* service = nullptr;  // must outlive the holder
        std::function<bool()> isVoicemailDropEnabled;
        std::function<void(const std::string&)> push;
        std::function<void()> pop;
    };
    explicit VoicemailDropBloc(Dependencies dependencies);

    const std::vector<VoicemailDrop>& drops() const { return _drops; }
    bool userIsAgent() const { return _userIsAgent; }
    EVoicemailVariant variant() const { return _variant; }
    const std::string& name() const { return _name; }
    const std::string& message() const { return _message; }
    const std::string& previewAudio() const { return _previewAudio; }
    const std::optional<VoicemailDrop>& viewedDrop() const { return _viewedDrop; }
    const std::optional<VoicemailDrop>& editedDrop() const { return _editedDrop; }
    const std::vector<std::string>& sharedTeamNames() const { return _sharedTeamNames; }
    bool isVoicemailDropEnabled() const;

    static EVoicemailVariant getVariantFromStringType(const std::string& type);
    static int privateCount(const std::vector<VoicemailDrop>& drops);

private:
    using Emit = Emitter<VoicemailDropState>;
    QCoro::Task<> onLoad(LoadVoicemailDropEvent event, Emit emit);
    void onAdd(AddVoicemailDropEvent event, Emit emit);
    QCoro::Task<> onEdit(EditVoicemailDropEvent event, Emit emit);
    QCoro::Task<> onView(ViewVoicemailDropDetailsEvent event, Emit emit);
    void onDelete(DeleteVoicemailDropEvent event, Emit emit);
    QCoro::Task<> onConfirmDelete(ConfirmDeleteVoicemailDropEvent event, Emit emit);
    void onDismiss(DismissVoicemailDropDialogEvent event, Emit emit);
    void onName(NameChangedEvent event, Emit emit);
    void onMessage(TTSMessageChangedEvent event, Emit emit);
    QCoro::Task<> onGenerate(GenerateTTSPreviewEvent event, Emit emit);
    void onVariant(SelectVariantEvent event, Emit emit);
    QCoro::Task<> onPick(PickAudioFileEvent event, Emit emit);
    void onRecorded(AudioRecordedEvent event, Emit emit);
    void onDeletePreview(DeletePreviewAudioEvent event, Emit emit);
    QCoro::Task<> onSave(SaveVoicemailDropEvent event, Emit emit);
    // Creates or updates the drop of the page; true once the service took it.
    QCoro::Task<bool> saveDrop(Emit emit);
    void onClearEdited(ClearEditedDropEvent event, Emit emit);
    void onListClosed(DropListClosedEvent event, Emit emit);
    void onShowSheet(ShowVoicemailDropBottomSheetEvent event, Emit emit);
    void onCloseSheet(CloseVoicemailDropBottomSheetEvent event, Emit emit);
    QCoro::Task<> onPlay(PlayVoicemailDropEvent event, Emit emit);

    // The current state with the holder's values, of `kind`.
    VoicemailDropState base(VoicemailDropState::Kind kind) const;
    // The add-or-edit state: the holder's variant and dialog, the given fields.
    void emitForm(Emit& emit, std::string previewAudio = {}, bool canGeneratePreview = false,
                  bool canSave = false, bool isRemotePreview = false);
    void resetVmDropVariables();
    // `emit` tells whether the holder still exists after each await.
    QCoro::Task<bool> createVoicemailDrop(std::string name, Emit emit);
    QCoro::Task<bool> editVoicemailDrop(std::optional<std::string> newName, std::string key,
                                        Emit emit);
    // The uploaded (and, for a recording, converted) audio's address; none after a failure,
    // which it has reported.
    QCoro::Task<std::optional<std::string>> uploadAudio(Emit emit);
    bool processErrorsAndToasts(const std::optional<DropSaveResult>& result);

    Dependencies _deps;
    std::vector<VoicemailDrop> _drops;
    bool _userIsAgent = false;
    EVoicemailVariant _variant = EVoicemailVariant::eMessage;
    std::string _name;
    std::string _message;
    std::string _previewAudio;
    bool _isRemotePreview = false;
    std::string _localAudioPath;
    std::string _keptTtsContent;
    std::optional<VoicemailDrop> _editedDrop;
    std::optional<VoicemailDrop> _viewedDrop;
    std::vector<std::string> _sharedTeamNames;
    VoicemailDropState::Dialog _dialog = VoicemailDropState::Dialog::none;
    std::string _dialogLabel;
    std::string _dialogKey;
    bool _sheetOpen = false;
    std::string _sheetCallId;
    bool _saving = false;
    // Counts the add-and-edit page's openings and closings: an answer for an earlier one (a
    // preview, a picked file's check) is dropped.
    unsigned _formVisit = 0;
    // Counts the drop list's closings: a drop fetched for View or Edit after the user left the
    // list opens no page over what they see now.
    unsigned _listVisit = 0;
    // Only the latest load fills the list: an older answer would show a list already replaced.
    unsigned _loadGeneration = 0;
};

}  // namespace vennari::voicemail
