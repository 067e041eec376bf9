/*
 * Connects the voicemail drop pages and the in-call picker to the one drop holder that they share
 * through VoicemailScope. User actions become events added to that holder, and what the pages show
 * is read back from its state, so the faces keep little of their own beyond row models and a
 * microphone take. Every face must work without a scope: dropState() then gives an initial state
 * and dropBloc() gives null. The list and the picker also listen to the state to refill their
 * rows, while the form gets recorded audio from MicrophoneTake.
 */
#include "app/features/voicemail/presentation/voicemail_faces.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QQmlEngine>
#include <QUuid>
#include <algorithm>
#include <utility>

#include "app/features/voicemail/bloc/voicemail_drop_bloc.h"
#include "app/features/voicemail/presentation/voicemail_scope.h"
#include "app/utils/formatter.h"
#include "platform/audio_recorder/audio_recorder.h"

namespace vennari {
namespace {

using voicemail::EVoicemailVariant;
using voicemail::VoicemailDropBloc;
using voicemail::VoicemailDropState;
using Kind = VoicemailDropState::Kind;

QString text(const std::optional<std::string>& value) {
    return QString::fromStdString(value.value_or(""));
}

// The drop holder's state, or an initial one without a scope.
const VoicemailDropState& dropState(VoicemailScope* scope) {
    // Static because the function returns a reference, which has to stay valid after the call when
    // there is no scope.
    static const VoicemailDropState none;
    return scope ? scope->drops().state() : none;
}

// Callers test this pointer before adding an event, so an action on a face without a scope does
// nothing.
VoicemailDropBloc* dropBloc(VoicemailScope* scope) {
    return scope ? &scope->drops() : nullptr;
}

}  // namespace

// A drop without a length is shown as zero seconds long.
QString voicemail::durationText(const VoicemailDrop& drop) {
    return QString::fromStdString(Formatter::convertToMinutesSeconds(drop.length.value_or(0)));
}

QString voicemail::createdText(const VoicemailDrop& drop) {
    if (!drop.createdOn || drop.createdOn->empty())
        return {};
    return QString::fromStdString(Formatter::getDayYearMonthDayAndTimeFromDate(*drop.createdOn));
}

// --- the microphone ---------------------------------------------------------------------------

MicrophoneTake::MicrophoneTake(QObject* owner, std::function<void()> changed)
    : _owner(owner), _changed(std::move(changed)) {}

// A take still running when its owner goes away is stopped and its file path is dropped.
MicrophoneTake::~MicrophoneTake() {
    reset();
}

// Starts a take unless one is running. The recorder is made on first use and kept for later takes
// until reset(). A failure leaves the take not recording with its reason in _error; a successful
// start clears the old error. The change notice goes out in both cases, so the page can show
// either.
void MicrophoneTake::start(VoicemailScope& scope, const char* prefix) {
    if (_recording)
        return;
    if (!_recorder && scope.hooks().makeRecorder)
        _recorder = scope.hooks().makeRecorder();
    if (!_recorder) {
        _error = QStringLiteral("No microphone recorder is available");
    } else {
        // An empty folder hook falls back to the system's temporary folder.
        const QString folder = scope.hooks().recordingFolder.isEmpty()
                                   ? QDir::tempPath()
                                   : scope.hooks().recordingFolder;
        // The random id keeps takes apart, so a new one does not overwrite a file that may still
        // be uploading. With the prefix "vm-drop" the name is "vm-drop-", the id, then ".m4a".
        const QString path = QDir(folder).filePath(
            QStringLiteral("%1-%2.m4a")
                .arg(QLatin1String(prefix), QUuid::createUuid().toString(QUuid::WithoutBraces)));
        const auto failure = _recorder->start("", path.toStdString(), {});
        _recording = !failure;
        _error = failure ? QString::fromStdString(*failure) : QString();
    }
    _changed();
}

void MicrophoneTake::stop(std::function<void(std::string)> done) {
    if (!_recorder || !_recording)
        return;
    // Cleared before the recorder has finished its file, so the page leaves its recording look at
    // once and a second stop() returns early instead of delivering the file twice.
    _recording = false;
    _changed();
    // The recorder ends its file on a thread of its own; the path comes back to the UI thread.
    _recorder->stop([guard = _owner, done = std::move(done)](std::string path) {
        // The queued call runs in the application object's thread. The guard is tested inside it,
        // right before done runs, because the owner can be destroyed while the call waits in the
        // queue.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, path = std::move(path)] {
                if (guard)
                    done(path);
            },
            Qt::QueuedConnection);
    });
}

// Abandons the take: a running recorder is stopped with a callback that ignores the path, then
// released, so the next start() makes a new one. Unlike stop(), it sends no change notice.
void MicrophoneTake::reset() {
    if (_recorder && _recorder->isRecording())
        _recorder->stop([](std::string) {});
    _recorder.reset();
    _recording = false;
}

VoicemailRecorderFace::VoicemailRecorderFace(const char* prefix, QObject* parent)
    : ScopedFace(parent), _take(this, [this] { Q_EMIT recordingChanged(); }), _prefix(prefix) {}

void VoicemailRecorderFace::startRecording() {
    // This is the only check before the scope is dereferenced, so canRecord() must not answer true
    // without one.
    if (canRecord())
        _take.start(*_scope, _prefix);
}

void VoicemailRecorderFace::stopRecording() {
    // The take hands the file over only while this face is there.
    _take.stop([this](std::string path) { recorded(std::move(path)); });
}

// --- rows -------------------------------------------------------------------------------------

DropRowsModel::DropRowsModel(QObject* parent)
    : RowListModel({"name", "creator", "shared", "duration", "date"}, parent) {}

// Equal drops return early, which spares the view a reset when a state changes only something
// else, such as a dialog. _drops and the rows are replaced together and in the same order, because
// at() uses a view's row number as an index into _drops.
void DropRowsModel::setRows(std::vector<voicemail::VoicemailDrop> drops) {
    if (drops == _drops)
        return;
    std::vector<Row> rows;
    for (const auto& drop : drops)
        rows.push_back({{"key", text(drop.vdRefKey)},
                        {"name", text(drop.fileName)},
                        {"creator", text(drop.createdBy)},
                        {"shared", drop.isShared()},
                        {"duration", voicemail::durationText(drop)},
                        {"date", voicemail::createdText(drop)}});
    _drops = std::move(drops);
    resetRows(std::move(rows));
}

// The pointer refers into _drops and is good only until the next setRows(). A row out of range,
// such as -1 for no selection, gives null.
const voicemail::VoicemailDrop* DropRowsModel::at(int row) const {
    if (row < 0 || row >= static_cast<int>(_drops.size()))
        return nullptr;
    return &_drops[static_cast<std::size_t>(row)];
}

// --- the list ---------------------------------------------------------------------------------

VoicemailDropsFace::VoicemailDropsFace(QObject* parent) : VoicemailDropFeatureFace(parent) {}

// Tells the shared holder that the list is gone, since the holder lives on in the scope after this
// page.
VoicemailDropsFace::~VoicemailDropsFace() {
    if (auto* b = dropBloc(_scope))
        b->add(voicemail::DropListClosedEvent{});
}

// The direct refresh fills the rows from the state the holder already has; the listener serves the
// later changes.
void VoicemailDropsFace::build(VoicemailScope& scope) {
    follow(scope.drops());
    _state = scope.drops().listen([this](const VoicemailDropState&) { refresh(); });
    refresh();
}

void VoicemailDropsFace::refresh() {
    _rows.setRows(dropState(_scope).drops);
}

// The feature switch outranks the state, so drops already loaded stay hidden once it is off.
// States other than loading and loaded, the form's addOrEdit among them, show no list at all.
ListStatus::Value VoicemailDropsFace::mode() const {
    if (!featureEnabled())
        return ListStatus::None;
    const auto& s = dropState(_scope);
    if (s.kind == Kind::loading)
        return ListStatus::Loading;
    if (s.kind == Kind::loaded)
        return s.drops.empty() ? ListStatus::Empty : ListStatus::List;
    return ListStatus::None;
}

VoicemailDropsFace::Dialog VoicemailDropsFace::dialog() const {
    // The cast goes by number, so this Dialog and the state's Dialog must keep the same values.
    // Add or move an entry in both together.
    return Dialog(dropState(_scope).dialog);
}

// A drop labelled Promo gives: Are you sure you want to delete "Promo" voicemail drop? With no
// dialog open the title is empty.
QString VoicemailDropsFace::dialogTitle() const {
    const auto& s = dropState(_scope);
    if (s.dialog == VoicemailDropState::Dialog::limit)
        return QString::fromUtf8(voicemail::kDropLimitTitle);
    if (s.dialog == VoicemailDropState::Dialog::confirmDelete)
        return QStringLiteral("Are you sure you want to delete \"%1\" voicemail drop?")
            .arg(QString::fromStdString(s.dialogLabel));
    return {};
}

void VoicemailDropsFace::load() {
    // A plan without voicemail drop shows none: nothing is asked for.
    if (auto* b = dropBloc(_scope); b && !planRestricted())
        b->add(voicemail::LoadVoicemailDropEvent{false});
    // The feature may have been switched off since: a refused load emits no state.
    Q_EMIT stateChanged();
}

void VoicemailDropsFace::add() {
    if (auto* b = dropBloc(_scope))
        b->add(voicemail::AddVoicemailDropEvent{});
}

// Shared drops can be viewed as well; only edit() and remove() are limited to private ones.
void VoicemailDropsFace::view(int row) {
    if (const auto* drop = _rows.at(row); drop && dropBloc(_scope))
        dropBloc(_scope)->add(
            voicemail::ViewVoicemailDropDetailsEvent{drop->vdRefKey.value_or("")});
}

void VoicemailDropsFace::edit(int row) {
    // Shared drops are the team's: only private ones change here.
    if (const auto* drop = _rows.at(row); drop && !drop->isShared() && dropBloc(_scope))
        dropBloc(_scope)->add(voicemail::EditVoicemailDropEvent{drop->vdRefKey.value_or("")});
}

// Sends the name along with the key, so that the question can show a label. Shared drops are
// ignored, as in edit().
void VoicemailDropsFace::remove(int row) {
    if (const auto* drop = _rows.at(row); drop && !drop->isShared() && dropBloc(_scope))
        dropBloc(_scope)->add(voicemail::DeleteVoicemailDropEvent{drop->fileName.value_or(""),
                                                                  drop->vdRefKey.value_or("")});
}

// Carries no key, so the holder has to remember which drop the earlier delete event named.
void VoicemailDropsFace::confirmDelete() {
    if (auto* b = dropBloc(_scope))
        b->add(voicemail::ConfirmDeleteVoicemailDropEvent{});
}

void VoicemailDropsFace::dismissDialog() {
    if (auto* b = dropBloc(_scope))
        b->add(voicemail::DismissVoicemailDropDialogEvent{});
}

void VoicemailDropsFace::back() {
    if (_scope)
        _scope->back();
}

// --- details ----------------------------------------------------------------------------------

void VoicemailDropDetailsFace::build(VoicemailScope& scope) {
    follow(scope.drops());
}

QString VoicemailDropDetailsFace::name() const {
    const auto* b = dropBloc(_scope);
    return b && b->viewedDrop() ? text(b->viewedDrop()->fileName) : QString();
}

// An absent creator or date leaves its place empty but keeps both separators, so the line always
// has three parts once a drop is viewed.
QString VoicemailDropDetailsFace::infoLine() const {
    const auto* b = dropBloc(_scope);
    if (!b || !b->viewedDrop())
        return {};
    const auto& drop = *b->viewedDrop();
    return voicemail::durationText(drop) + QStringLiteral(" | ") + text(drop.createdBy) +
           QStringLiteral(" | ") + voicemail::createdText(drop);
}

// Empty for agents and for a drop without team names, so the page has nothing to show. Teams Sales
// and Support give "Shared with : Sales, Support".
QString VoicemailDropDetailsFace::sharedLine() const {
    const auto* b = dropBloc(_scope);
    if (!b || b->userIsAgent() || b->sharedTeamNames().empty())
        return {};
    QStringList names;
    for (const auto& name : b->sharedTeamNames())
        names.push_back(QString::fromStdString(name));
    return QStringLiteral("Shared with : ") + names.join(QStringLiteral(", "));
}

QString VoicemailDropDetailsFace::audio() const {
    const auto* b = dropBloc(_scope);
    return b && b->viewedDrop() ? text(b->viewedDrop()->storageUrl) : QString();
}

void VoicemailDropDetailsFace::back() {
    if (_scope)
        _scope->back();
}

// --- the form ---------------------------------------------------------------------------------

VoicemailDropFormFace::VoicemailDropFormFace(QObject* parent)
    : VoicemailRecorderFace("vm-drop", parent) {}

VoicemailDropFormFace::~VoicemailDropFormFace() {
    // Drops a running take before the face's other parts go, so its audio is not handed to a page
    // that is closing.
    _take.reset();
    // Leaving the page by any way forgets the drop it edited.
    if (auto* b = dropBloc(_scope))
        b->add(voicemail::ClearEditedDropEvent{});
}

void VoicemailDropFormFace::build(VoicemailScope& scope) {
    follow(scope.drops());
}

bool VoicemailDropFormFace::editing() const {
    const auto* b = dropBloc(_scope);
    return b && b->editedDrop().has_value();
}

QString VoicemailDropFormFace::name() const {
    const auto* b = dropBloc(_scope);
    return b ? QString::fromStdString(b->name()) : QString();
}

QString VoicemailDropFormFace::message() const {
    const auto* b = dropBloc(_scope);
    return b ? QString::fromStdString(b->message()) : QString();
}

// While the form is shown its state decides; otherwise the holder's own variant does. The number
// is the enum's position, so eMessage is 0 and eRecord is 2, while eNone becomes -1 for no
// selection. Reordering the enum would move the selector's choices.
int VoicemailDropFormFace::variantIndex() const {
    const auto variant =
        dropState(_scope).kind == Kind::addOrEdit
            ? dropState(_scope).variant
            : (dropBloc(_scope) ? dropBloc(_scope)->variant() : EVoicemailVariant::eNone);
    return variant == EVoicemailVariant::eNone ? -1 : static_cast<int>(variant);
}

bool VoicemailDropFormFace::formShown() const {
    return dropState(_scope).kind == Kind::addOrEdit;
}

// The preview, canGeneratePreview() and canSave() all depend on formShown(), so values left in
// another kind of state cannot enable a button or show old audio.
QString VoicemailDropFormFace::previewAudio() const {
    return formShown() ? QString::fromStdString(dropState(_scope).previewAudio) : QString();
}

bool VoicemailDropFormFace::canGeneratePreview() const {
    return formShown() && dropState(_scope).canGeneratePreview;
}

bool VoicemailDropFormFace::canSave() const {
    return formShown() && dropState(_scope).canSave;
}

int VoicemailDropFormFace::maxNameLength() const {
    return VoicemailDropBloc::kMaxNameLength;
}

int VoicemailDropFormFace::maxMessageLength() const {
    return VoicemailDropBloc::kMaxMessageLength;
}

// An unchanged text adds no event, which stops the loop of the holder updating the field and the
// field reporting the same text back. setMessage() does the same.
void VoicemailDropFormFace::setName(const QString& value) {
    if (auto* b = dropBloc(_scope); b && value.toStdString() != b->name())
        b->add(voicemail::NameChangedEvent{value.toStdString()});
}

void VoicemailDropFormFace::setMessage(const QString& value) {
    if (auto* b = dropBloc(_scope); b && value.toStdString() != b->message())
        b->add(voicemail::TTSMessageChangedEvent{value.toStdString()});
}

void VoicemailDropFormFace::selectVariant(int index) {
    // Choosing the current variant again does nothing, so it cannot cut off a running take.
    if (index == variantIndex())
        return;
    stopRecording();
    // A new variant of recording starts with a fresh recorder.
    _take.reset();
    if (auto* b = dropBloc(_scope))
        b->add(voicemail::SelectVariantEvent{index});
}

void VoicemailDropFormFace::generatePreview() {
    // The condition is tested again here, so a late click is neither tracked nor sent.
    if (!_scope || !canGeneratePreview())
        return;
    _scope->track("Click OnGeneratePreview Voicemail");
    _scope->drops().add(voicemail::GenerateTTSPreviewEvent{});
}

void VoicemailDropFormFace::pickFile() {
    if (!_scope || !_scope->hooks().chooseAudioFile)
        return;
    // The chooser answers later, when the page may be closed, so the callback holds a QPointer and
    // tests both the face and its scope before it adds the event.
    QPointer<VoicemailDropFormFace> guard(this);
    _scope->hooks().chooseAudioFile([guard](std::string path) {
        if (guard && dropBloc(guard->_scope))
            dropBloc(guard->_scope)->add(voicemail::PickAudioFileEvent{std::move(path)});
    });
}

// Receives the finished file from stopRecording() on the UI thread and passes its path to the
// holder.
void VoicemailDropFormFace::recorded(std::string path) {
    if (auto* b = dropBloc(_scope))
        b->add(voicemail::AudioRecordedEvent{std::move(path)});
}

void VoicemailDropFormFace::deletePreview() {
    if (auto* b = dropBloc(_scope))
        b->add(voicemail::DeletePreviewAudioEvent{});
}

void VoicemailDropFormFace::save() {
    if (auto* b = dropBloc(_scope); b && canSave())
        b->add(voicemail::SaveVoicemailDropEvent{});
}

// Runs once, so a double click cannot go back two pages. The edited drop is forgotten first, then
// the list is asked for again, and leaving the page comes last. The destructor adds the clearing
// event too, for pages left without close().
void VoicemailDropFormFace::close() {
    if (!_scope || _closed)
        return;
    _closed = true;
    _scope->drops().add(voicemail::ClearEditedDropEvent{});
    _scope->drops().add(voicemail::LoadVoicemailDropEvent{false});
    _scope->back();
}

// --- the in-call picker -----------------------------------------------------------------------

VoicemailDropPickerFace::VoicemailDropPickerFace(QObject* parent)
    : VoicemailDropFeatureFace(parent) {}

void VoicemailDropPickerFace::build(VoicemailScope& scope) {
    follow(scope.drops());
    _state = scope.drops().listen([this](const VoicemailDropState&) { refresh(); });
    refresh();
}

// Splits the loaded drops in their given order: of three drops with one shared, two go to the
// private rows and one to the shared rows. Any other kind of state empties both lists.
void VoicemailDropPickerFace::refresh() {
    std::vector<voicemail::VoicemailDrop> mine, shared;
    if (dropState(_scope).kind == Kind::loaded)
        for (const auto& drop : dropState(_scope).drops)
            (drop.isShared() ? shared : mine).push_back(drop);
    _private.setRows(std::move(mine));
    _shared.setRows(std::move(shared));
}

bool VoicemailDropPickerFace::open() const {
    return dropState(_scope).sheetOpen;
}

bool VoicemailDropPickerFace::loading() const {
    return dropState(_scope).kind == Kind::loading;
}

// Counted from the state itself: the rows models refresh after the state's notice goes out.
int VoicemailDropPickerFace::count(bool shared) const {
    // The -1 means not known yet and differs from 0, so the notices for an empty list, which test
    // for exactly 0, stay hidden while loading.
    if (dropState(_scope).kind != Kind::loaded)
        return -1;
    const auto& drops = dropState(_scope).drops;
    return static_cast<int>(std::count_if(
        drops.begin(), drops.end(), [shared](const auto& d) { return d.isShared() == shared; }));
}

// Shown only to users who are not agents and have at least one private drop.
bool VoicemailDropPickerFace::dividerShown() const {
    const auto* b = dropBloc(_scope);
    return b && count(false) > 0 && !b->userIsAgent();
}

// The empty notices are split by role: agents can see this one, other users the one in
// noSharedShown().
bool VoicemailDropPickerFace::noPrivateShown() const {
    const auto* b = dropBloc(_scope);
    return b && count(false) == 0 && b->userIsAgent();
}

bool VoicemailDropPickerFace::noSharedShown() const {
    const auto* b = dropBloc(_scope);
    return b && count(true) == 0 && !b->userIsAgent();
}

// Both the feature switch and the plan must allow drops before the sheet is asked for.
void VoicemailDropPickerFace::show(const QString& callId) {
    if (auto* b = dropBloc(_scope); b && featureEnabled() && !planRestricted())
        b->add(voicemail::ShowVoicemailDropBottomSheetEvent{callId.toStdString()});
}

// The drop comes from the rows given, but the call comes from the state's sheetCallId, so the
// sheet plays into the call the holder has on record. A row that no longer exists is ignored.
void VoicemailDropPickerFace::play(const DropRowsModel& rows, int row) {
    const auto* drop = rows.at(row);
    if (!drop || !dropBloc(_scope))
        return;
    dropBloc(_scope)->add(voicemail::PlayVoicemailDropEvent{*drop, dropState(_scope).sheetCallId});
}

// The row counts within the private list alone, so row 0 here and row 0 in dropShared() are
// different drops.
void VoicemailDropPickerFace::dropPrivate(int row) {
    play(_private, row);
}

void VoicemailDropPickerFace::dropShared(int row) {
    play(_shared, row);
}

void VoicemailDropPickerFace::close() {
    if (auto* b = dropBloc(_scope))
        b->add(voicemail::CloseVoicemailDropBottomSheetEvent{});
}

}  // namespace vennari
