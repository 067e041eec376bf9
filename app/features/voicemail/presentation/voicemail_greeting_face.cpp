#include "app/features/voicemail/presentation/voicemail_greeting_face.h"

#include <QFile>
#include <QPointer>
#include <utility>

#include "app/features/voicemail/bloc/voicemail_greeting_bloc.h"
#include "app/features/voicemail/data/voicemail_greeting_service.h"
#include "app/features/voicemail/presentation/voicemail_scope.h"

namespace vennari {
namespace {

using voicemail::VoicemailGreetingBloc;
using voicemail::VoicemailGreetingState;
using GreetingKind = VoicemailGreetingState::Kind;
namespace greeting = voicemail::greeting;

// Nullopt means the file could not be opened; an empty file gives an empty string instead, so the
// two stay apart. The whole file is held in memory, and its text is about a third longer: 3 bytes
// become 4 characters.
std::optional<std::string> fileAsBase64(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll().toBase64().toStdString();
}

}  // namespace

VoicemailGreetingFace::VoicemailGreetingFace(QObject* parent)
    : VoicemailRecorderFace("vm-greeting", parent) {}

// The take is reset first, while the face is still whole. The holder is null if build() never ran.
VoicemailGreetingFace::~VoicemailGreetingFace() {
    _take.reset();
    if (_bloc)
        _bloc->close();
}

void VoicemailGreetingFace::build(VoicemailScope& scope) {
    const VoicemailHooks& hooks = scope.hooks();
    _service = std::make_unique<voicemail::VoicemailGreetingService>(
        scope.greetingOperations(), hooks.storedUser, scope.media());
    VoicemailGreetingBloc::Dependencies deps;
    deps.service = _service.get();
    deps.storedUser = hooks.storedUser;
    deps.updateUser = hooks.updateUser;
    deps.toast = hooks.toast;
    deps.fileSize = scope.fileSizeProbe();
    deps.duration = hooks.duration;
    deps.readBase64 = &fileAsBase64;
    deps.removeFile = [](const std::string& path) { QFile::remove(QString::fromStdString(path)); };
    _bloc = std::make_unique<VoicemailGreetingBloc>(std::move(deps));
    follow(*_bloc);
    _bloc->add(greeting::LoadVoicemailGreetingEvent{});
}

// The getters may run before build(), so a default state stands in for the missing holder. It is
// static because a reference to it is returned.
const VoicemailGreetingState& VoicemailGreetingFace::greetingState() const {
    static const VoicemailGreetingState none;
    return _bloc ? _bloc->state() : none;
}

VoicemailGreetingFace::Mode VoicemailGreetingFace::mode() const {
    // The plain cast holds because each Mode value is defined from a Kind value; a new Kind needs
    // its Mode as well.
    return Mode(greetingState().kind);
}

bool VoicemailGreetingFace::voicemailToEmail() const {
    return greetingState().isVoicemailToEmail;
}

int VoicemailGreetingFace::variantIndex() const {
    const auto variant = greetingState().variant;
    // The other variants pass their enum number to the view, so reordering the enum would change
    // what its indexes select.
    return variant == voicemail::EVoicemailVariant::eNone ? -1 : static_cast<int>(variant);
}

QString VoicemailGreetingFace::message() const {
    return _bloc ? QString::fromStdString(_bloc->message()) : QString();
}

bool VoicemailGreetingFace::canGenerate() const {
    return greetingState().canGenerate;
}

bool VoicemailGreetingFace::hasRecording() const {
    return greetingState().hasRecording;
}

bool VoicemailGreetingFace::updating() const {
    return greetingState().isUpdating;
}

bool VoicemailGreetingFace::hasSavedGreeting() const {
    return !savedGreetingUrl().isEmpty();
}

// A generated greeting wins over an uploaded one: with both links set the generated one is
// returned, with only the uploaded one set, that one. Empty before the load is done or when
// neither is set, which hasSavedGreeting() takes as no greeting.
QString VoicemailGreetingFace::savedGreetingUrl() const {
    const auto& state = greetingState();
    if (state.kind != GreetingKind::loaded)
        return {};
    return QString::fromStdString(state.generatedGreetingUrl.empty() ? state.uploadedGreetingUrl
                                                                     : state.generatedGreetingUrl);
}

int VoicemailGreetingFace::maxMessageLength() const {
    return VoicemailGreetingBloc::kMaxMessageLength;
}

void VoicemailGreetingFace::setVoicemailToEmail(bool enabled) {
    // A toggle during a running update is dropped, not queued.
    if (!ready() || updating())
        return;
    if (_scope && _scope->hooks().trackToggle)
        _scope->hooks().trackToggle("Toggle OnVoicemailToEmail", enabled);
    _bloc->add(greeting::ToggleVoicemailToEmailEvent{enabled});
}

void VoicemailGreetingFace::selectVariant(int index) {
    // Choosing the current variant again changes nothing, so a running recording survives it.
    if (!ready() || index == variantIndex())
        return;
    _scope->track("Change OnVoicemailSetup");
    // Each choice of the record variant starts with a fresh recorder.
    dropRecorder();
    _bloc->add(greeting::SelectVoicemailGreetingVariantEvent{index});
}

// Unchanged text adds no event, so a view that writes back what it read from message() does not
// start a loop.
void VoicemailGreetingFace::setMessage(const QString& text) {
    if (ready() && text.toStdString() != _bloc->message())
        _bloc->add(greeting::TTSMessageChangedEvent{text.toStdString()});
}

void VoicemailGreetingFace::generate() {
    if (!ready() || !canGenerate())
        return;
    _scope->track("Click OnGenerateAndSave Voicemail");
    _bloc->add(greeting::GenerateTTSEvent{});
}

void VoicemailGreetingFace::upload() {
    if (!ready() || !_scope->hooks().chooseAudioFile)
        return;
    _scope->track("Click OnUploadAndSave Voicemail");
    // The chooser may answer after the page is gone: the guard is then null, and ready() covers a
    // scope that went first.
    QPointer<VoicemailGreetingFace> guard(this);
    _scope->hooks().chooseAudioFile([guard](std::string path) {
        if (guard && guard->ready())
            guard->_bloc->add(greeting::PickAudioFileEvent{std::move(path)});
    });
}

void VoicemailGreetingFace::recorded(std::string path) {
    if (ready())
        _bloc->add(greeting::AudioRecordedEvent{std::move(path)});
}

// reset() is silent, so whether it recorded is read beforehand and the change announced here.
void VoicemailGreetingFace::dropRecorder() {
    const bool wasRecording = _take.recording();
    _take.reset();
    if (wasRecording)
        Q_EMIT recordingChanged();
}

void VoicemailGreetingFace::saveRecording() {
    if (ready() && hasRecording())
        _bloc->add(greeting::SaveRecordedAudioEvent{});
}

void VoicemailGreetingFace::cancelRecording() {
    // Done before the ready() check, so the microphone stops even when the scope is gone.
    dropRecorder();
    if (ready())
        _bloc->add(greeting::DeleteRecordedFileEvent{});
}

void VoicemailGreetingFace::askDelete() {
    if (!ready() || !hasSavedGreeting())
        return;
    _scope->track("Click OnDeleteVoicemail");
    _confirmingDelete = true;
    Q_EMIT stateChanged();
}

void VoicemailGreetingFace::confirmDelete() {
    if (!ready() || !_confirmingDelete)
        return;
    // Cleared before the event is added, so a second confirm finds no open question and cannot
    // delete twice.
    _confirmingDelete = false;
    Q_EMIT stateChanged();
    _bloc->add(greeting::DeleteVoicemailGreetingEvent{});
}

void VoicemailGreetingFace::dismissDelete() {
    if (!_confirmingDelete)
        return;
    _confirmingDelete = false;
    Q_EMIT stateChanged();
}

}  // namespace vennari
