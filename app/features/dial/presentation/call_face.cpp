/*
 * Turns the call state holder's current state into what the dial pad and the in-call screens show,
 * and turns taps and typing back into events for that holder. The getters read the holder's state
 * afresh through state(), and while there is no scope they fall back to empty or default values.
 * The face itself keeps only small things such as the typed number, the timer seconds, the tones
 * sent and the calls that once offered a voicemail drop; onState brings these up to date before it
 * signals stateChanged. Several call controls are carried out a little later, so they take the
 * call's id at the press instead of looking the call up again.
 */
#include "app/features/dial/presentation/call_face.h"

#include <QMetaObject>
#include <QPointer>
#include <QQmlEngine>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "app/core/navigation/phone_number_copy.h"
#include "app/core/state/run_detached.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/bloc/mwb/mwb_bloc.h"
#include "app/features/dial/presentation/call_button_bloc.h"
#include "app/features/dial/presentation/call_face_support.h"
#include "app/features/dial/presentation/call_screen_rules.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/models/participant.h"
#include "app/sip/call_layer/call_types.h"
#include "app/utils/ascii_text.h"
#include "app/utils/initial_util.h"
#include "app/utils/phone_number_formatter.h"
#include "kit/tone_clients.h"

namespace vennari::dial {

using Kind = callbloc::CallState::Kind;

namespace {
using call_face_support::declineLater;
using call_face_support::hasOtherLeg;
using call_face_support::nameOf;
using call_face_support::numberOf;
using call_face_support::partyOf;
using call_face_support::q;
using call_face_support::runLater;
using call_face_support::shownName;
using call_face_support::shownParty;

// Every edit of the number uses this one key, so a newer edit takes the place of the search still
// waiting under it.
constexpr const char* kNameSearch = "name_search_debounce";
constexpr auto kNameSearchDelay = std::chrono::milliseconds(400);

// A party's avatar letters: the Latin first letters of the names it would be drawn with, else
// the fallback label, else from its number (a name like "<Sam>" gives no letter, not "<").
std::string avatarInitialsOf(const Participant& party, std::string_view fallback) {
    // Without a placeholder contact both names go in empty, which leaves the fallback, or the
    // number when the fallback is empty too, as it is for conferenceInitials.
    const auto contact = party.asPlaceholderContact();
    const std::string number =
        party.formattedPhoneNumber.empty() ? party.number : party.formattedPhoneNumber;
    return entityInitials(contact ? contact->firstName.value_or("") : std::string(),
                          contact ? contact->lastName.value_or("") : std::string(), number,
                          fallback);
}

// A supervisor's call's context (the queue or campaign of the monitored agent's call, and its
// number) as the party's data carries it; empty for any other call.
std::string mwbContext(const callbloc::CallState& state, const char* key) {
    if (!state.call || !state.call->isMwb())
        return {};
    // The monitored agent's party, which the state holds (the call's own is the service's leg).
    const callbloc::Json* party = nullptr;
    // The state's participant wins as soon as it carries a data entry; otherwise the first of the
    // call's own participants is tried and has to pass the same checks below.
    if (state.participantJson.is_object() && state.participantJson.contains("data"))
        party = &state.participantJson;
    else if (!state.call->participants.empty())
        party = &state.call->participants.front();
    if (!party || !party->is_object() || !party->contains("data"))
        return {};
    const auto& data = (*party)["data"];
    // The contains test must come before data[key]: on a const JSON object, indexing a key that is
    // not there is undefined behaviour. A value of another type, such as a number or null, reads
    // as no context.
    if (!data.is_object() || !data.contains(key) || !data[key].is_string())
        return {};
    return ascii::trim(data[key].get<std::string>());
}

// The kinds of state at which onState wipes the typed number: from the start of connecting through
// to the call's end or failure, and on a reset.
bool clearsNumber(Kind kind) {
    return kind == Kind::Connecting || kind == Kind::Connected || kind == Kind::Confirmed ||
           kind == Kind::Ended || kind == Kind::Failed || kind == Kind::Reset;
}

}  // namespace

// ---- scope ---------------------------------------------------------------------------------

CallScope::CallScope(Parts parts) : _parts(std::move(parts)) {
    // Checked once here because build and the event senders use calls() and clock() without
    // testing for them.
    if (!_parts.calls || !_parts.clock)
        throw std::logic_error("CallScope: a call state holder and a clock are needed");
}

namespace {
// A function-local static is built on first use, so the lookup can be set during start-up whatever
// the order in which other statics are initialised. All scopes share the one lookup.
std::function<bool(const QString&)>& panelLookup() {
    static std::function<bool(const QString&)> lookup;
    return lookup;
}
}  // namespace

// Replaces the lookup set before; an empty function makes hasPanel answer false again.
void CallScope::setPanelLookup(std::function<bool(const QString& view)> lookup) {
    panelLookup() = std::move(lookup);
}

// Calling an empty std::function throws, so it is tested first; until a lookup is set, every panel
// counts as absent.
bool CallScope::hasPanel(const QString& view) {
    return panelLookup() && panelLookup()(view);
}

// Without a clipboard function nothing happens, neither toast nor tracking; without a toast
// function the copy still goes ahead silently. The call below is qualified with the namespace
// because the bare name would find this member instead.
void CallScope::copyPhoneNumber(const std::string& number, const std::string& pageSource) {
    if (!_parts.copyText)
        return;
    vennari::copyPhoneNumber(
        number, pageSource,
        {_parts.copyText,
         [this](const std::string& text) {
             if (_parts.toast)
                 _parts.toast(text, std::chrono::seconds(2));
         },
         [this](const std::string& event, const std::string& source) { track(event, source); }});
}

// The banner needs all its parts: the readers to decide, markAudioSetupSeen so that it can be put
// away for good, and settings that can be opened, as that is what its OK button does.
bool CallScope::audioSetupBannerDue() const {
    if (!_parts.audioRecord || !_parts.audioSetupSeen || !_parts.markAudioSetupSeen ||
        !canOpenAudioSettings())
        return false;
    return dial::audioSetupBannerDue(_parts.audioRecord(), _parts.audioSetupSeen());
}

// The banner is marked seen and hidden before the settings open, so whatever reads the face during
// that last call finds it gone. A second tap finds _shown false and does nothing.
void AudioSetupBannerFace::proceed() {
    if (!_shown || !_scope)
        return;
    Log::d("AudioSetupBanner: User tapped OK — opening audio settings");
    _scope->markAudioSetupSeen();
    _shown = false;
    Q_EMIT stateChanged();
    _scope->openAudioSettings();
}

// Dismissing counts as seen just as proceeding does; the settings simply stay closed.
void AudioSetupBannerFace::dismiss() {
    if (!_shown || !_scope)
        return;
    _scope->markAudioSetupSeen();
    _shown = false;
    Q_EMIT stateChanged();
}

// ---- call face -----------------------------------------------------------------------------

CallFace::CallFace(QObject* parent) : ScopedFace(parent) {}

// The callbacks capture this, so the streams are cut and the debouncer dropped before the members
// they touch are destroyed.
CallFace::~CallFace() {
    _states.cancel();
    _timer.cancel();
    _debounce.reset();
}

// The debouncer is made here because it needs the scope's clock; until then numberEdited returns
// without searching.
void CallFace::build(CallScope& scope) {
    _debounce = std::make_unique<Debouncer>(scope.clock());
    auto& calls = scope.calls();
    _states = calls.listen([this](const callbloc::CallState& s) { onState(s); });
    // A tick has a signal of its own, so the properties notified by stateChanged are not read
    // again with each tick.
    _timer = calls.callTimerSeconds().listen([this](const int& seconds) {
        _seconds = seconds;
        Q_EMIT timerChanged();
    });
    _microphone = scope.microphoneChanges([this] { Q_EMIT stateChanged(); });
    _tabs = scope.tabChanges([this] { Q_EMIT stateChanged(); });
    Log::d("Dial: LayoutBuilder rebuilding with state: " + callbloc::kindName(calls.state().kind));
    // The name under the field starts empty.
    calls.add(callbloc::OnContactNameSearchEvent{""});
}

// Points into the holder's live state and is meant for use at once. Code that acts later copies
// the call's id out of it, as answer and hangUp do.
const callbloc::CallState* CallFace::state() const {
    return _scope ? &_scope->calls().state() : nullptr;
}

// Runs for each state the holder sends. The face's own fields are settled before the closing
// stateChanged, so a binding that reads dropCallId on that signal already sees the new set of
// calls.
void CallFace::onState(const callbloc::CallState& s) {
    Log::d("Dial: LayoutBuilder rebuilding with state: " + callbloc::kindName(s.kind));
    reportAppEvent("call screen " + callbloc::kindName(s.kind));
    // The shown call may be another one now, with tones of its own (or none).
    Q_EMIT tonesSentChanged();
    // This state brings its number with it. It is stored directly, not through setNumber, so it is
    // not masked again and starts no name search.
    if (s.kind == Kind::EmptyInput) {
        _number = s.number;
        Q_EMIT numberChanged();
    } else if (clearsNumber(s.kind) && !_number.empty()) {
        // The last searched number is forgotten together with the field. Otherwise a number typed,
        // called and then typed again would equal it, and numberEdited would skip the search.
        _number.clear();
        _lastSearchedNumber.clear();
        Q_EMIT numberChanged();
    }
    // A call that has offered the drop button once stays in the set by its id, even if later
    // states no longer raise the flag or show another call. The set is emptied when no call is in
    // progress, so no id carries over.
    if (!s.isInCall())
        _vmDropCalls.clear();
    else if (s.showVMDropButton && s.call)
        _vmDropCalls.insert(s.call->id);
    // Without this the seconds of the last call would stay in timerText until the next call's
    // first tick.
    if (!s.isInCall() && _seconds != 0) {
        _seconds = 0;
        Q_EMIT timerChanged();
    }
    // Each new text of the status line, for the binary's tests: a reconnection may be over
    // between two of their looks at the screen.
    if (const std::string status = statusText().toStdString(); status != _reportedStatus) {
        // The empty text is remembered although it is not reported. After a return to the dial
        // pad, the CONNECTING... of a second call therefore differs from the remembered text and
        // is reported again.
        _reportedStatus = status;
        if (!status.empty())
            reportAppEvent("call status " + status);
    }
    Q_EMIT stateChanged();
}

// A plain cast, so Body and CallBody must keep the same numeric values; a value added to one has
// to be added to the other in the same place.
CallFace::Body CallFace::body() const {
    const auto* s = state();
    return static_cast<Body>(s ? bodyFor(*s) : CallBody::DialPad);
}

QString CallFace::stateName() const {
    const auto* s = state();
    return q(callbloc::kindName(s ? s->kind : Kind::Initial));
}

bool CallFace::dark() const {
    const auto* s = state();
    return s && bodyFor(*s) != CallBody::DialPad;
}

bool CallFace::incoming() const {
    const auto* s = state();
    return s && s->call && s->call->isIncoming();
}

// Queue calls and supervisor sessions count here. decline relies on it to do nothing for such a
// call when it is not incoming.
bool CallFace::ignoreOnly() const {
    const auto* s = state();
    return s && s->call && (!s->call->queueName.empty() || s->call->isMwb());
}

// The campaign's name is tried first, then the fixed text of the body. For an in-progress call of
// a campaign "Renewals" this gives Renewals, on hold CALL ON HOLD, and during a reconnection
// RECONNECTING.... A name made of spaces counts as none.
QString CallFace::statusText() const {
    const auto* s = state();
    if (!s)
        return {};
    const auto body = bodyFor(*s);
    // A dialler call is named by its campaign in place of the plain status; a reconnection or a
    // hold still says so, and the waiting view has a header of its own.
    if (body != CallBody::DialPad && body != CallBody::InboundWhileInCall && s->call &&
        s->call->campaignName && !ascii::trim(*s->call->campaignName).empty() &&
        !s->call->isReconnecting && !(body == CallBody::InCall && s->call->isOnHold))
        return q(ascii::trim(*s->call->campaignName));
    switch (body) {
        case CallBody::Connecting:
            // A direct call ringing in is not being connected: it waits to be answered. Queue
            // and supervisor sessions keep the connecting text.
            if (s->call && s->call->isIncoming() && s->call->queueName.empty() && !s->call->isMwb())
                return QStringLiteral("INBOUND DIRECT CALL");
            return QStringLiteral("CONNECTING...");
        case CallBody::DeskPhoneConnecting:
            return QStringLiteral("CONNECTING...");
        case CallBody::Voicemail:
            return QStringLiteral("VOICEMAIL");
        case CallBody::InCall:
            // Reconnecting is tested before hold, so a held call that loses its connection reads
            // RECONNECTING... until it is back.
            if (s->call && s->call->isReconnecting)
                return QStringLiteral("RECONNECTING...");
            return s->call && s->call->isOnHold ? QStringLiteral("CALL ON HOLD")
                                                : QStringLiteral("CALL IN PROGRESS");
        case CallBody::InboundWhileInCall:
            return QStringLiteral("CALL IN PROGRESS");
        // The dial pad has no status and falls out to the empty text. There is no default case, so
        // a compiler that checks enum switches can point out a new CallBody value left out here.
        case CallBody::DialPad:
            break;
    }
    return {};
}

QString CallFace::displayName() const {
    const auto* s = state();
    if (!s)
        return {};
    return shownName(*s);
}

QString CallFace::displayNumber() const {
    const auto* s = state();
    if (!s)
        return {};
    if (auto p = shownParty(*s)) {
        // One line only when the name is the number itself.
        const auto number = numberOf(*p);
        return number == nameOf(*p) ? QString() : q(number);
    }
    return {};
}

QString CallFace::contextLine() const {
    const auto* s = state();
    return s ? q(mwbContext(*s, "mwbContextName")) : QString();
}

// The icon depends on the context's name: without a name there is none, whatever the kind says. A
// kind other than queue or campaign leaves the line standing without an icon.
QString CallFace::contextIcon() const {
    const auto* s = state();
    if (!s || contextLine().isEmpty())
        return {};
    const auto kind = mwbContext(*s, "mwbContextKind");
    if (kind == "queue")
        return QStringLiteral("calls");
    if (kind == "campaign")
        return QStringLiteral("campaigns");
    return {};
}

QString CallFace::contextNumber() const {
    const auto* s = state();
    if (!s || contextLine().isEmpty())
        return {};
    return q(mwbContext(*s, "mwbContextNumber"));
}

int CallFace::nameMaxLines() const {
    const auto* s = state();
    return s && s->call && s->call->isMwb() ? 4 : 2;
}

QString CallFace::initials() const {
    const auto* s = state();
    // The fallback follows the direction: IB for an incoming call, OB otherwise, which includes
    // having no call at all.
    const char* fallback = incoming() ? "IB" : "OB";
    if (s)
        if (auto p = shownParty(*s))
            return q(avatarInitialsOf(*p, fallback));
    return QString::fromLatin1(fallback);
}

bool CallFace::muted() const {
    const auto* s = state();
    return s && s->call && s->call->isMuted;
}

// The shown call's hold flag whatever the body; onHold gives the same flag limited to the in-call
// body.
bool CallFace::held() const {
    const auto* s = state();
    return s && s->call && s->call->isOnHold;
}

bool CallFace::onHold() const {
    const auto* s = state();
    return s && s->call && bodyFor(*s) == CallBody::InCall && s->call->isOnHold;
}

// The other live call that waits on hold behind the shown one (the call in progress when a
// party was added or consulted); none while the shown call is the only one, or a merged call
// (its other leg is one of its parties, which the caller section lists).
const callbloc::CallInfo* CallFace::heldCall() const {
    const auto* s = state();
    if (!s || !s->call || bodyFor(*s) != CallBody::InCall || s->call->isInConference)
        return nullptr;
    // The first match in list order wins. With A shown, and B and C both live and on hold behind
    // it, B is returned. The pointer leads into the holder's state, so callers use it at once and
    // do not store it.
    for (const auto& c : s->calls)
        if (c.id != s->call->id && !c.isEnded && c.isOnHold)
            return &c;
    return nullptr;
}

QString CallFace::heldCallName() const {
    const auto* held = heldCall();
    if (!held)
        return {};
    if (!held->participants.empty())
        if (auto p = partyOf(held->participants.front()))
            return q(nameOf(*p));
    // Reached when the held call has no participants or its first one cannot be read as a party;
    // the remote identity then stands in for the name.
    return q(PhoneNumberFormatter::formatPhoneNumber(held->remoteIdentity));
}

void CallFace::swapToHeldCall() {
    if (const auto* held = heldCall())
        _scope->calls().add(callbloc::OnSwapCallEvent{held->id});
}

QString CallFace::otherName() const {
    const auto* s = state();
    if (!s || s->participants.empty())
        return {};
    // The last of the state's participants is taken here, while the contact sheet goes by the
    // first.
    auto p = partyOf(s->participants.back());
    return p ? q(ascii::trim(p->firstName + " " + p->lastName)) : QString();
}

QString CallFace::otherNumber() const {
    const auto* s = state();
    if (!s || s->participants.empty())
        return {};
    auto p = partyOf(s->participants.back());
    return p ? q(numberOf(*p)) : QString();
}

// The campaign's name is shown to agents; an unknown role counts as AGENT. Other roles, and calls
// without a campaign, get the plain text.
QString CallFace::waitingHeader() const {
    const auto* s = state();
    const auto role = _scope ? _scope->userRole().value_or("AGENT") : std::string("AGENT");
    if (s && s->call && s->call->campaignName && !s->call->campaignName->empty() && role == "AGENT")
        return q(*s->call->campaignName).toUpper();
    return QStringLiteral("CALL IN PROGRESS");
}

// Looks at the shown call's own participants, not at the state's list that otherName and
// otherNumber read.
bool CallFace::waitingHasName() const {
    const auto* s = state();
    if (!s || !s->call || s->call->participants.empty())
        return false;
    auto p = partyOf(s->call->participants.back());
    return p && !ascii::trim(p->fullName()).empty();
}

CallFace::Consent CallFace::consentBadge() const {
    const auto* s = state();
    // recordingConsent is an optional bool: testing it asks whether there is an answer,
    // dereferencing it gives the answer. Unset is therefore NoConsent, while a stored false is
    // ConsentDeclined.
    if (!s || !s->call || !s->call->recordingConsent)
        return NoConsent;
    return *s->call->recordingConsent ? ConsentReceived : ConsentDeclined;
}

QString CallFace::copyNumber() const {
    const auto* s = state();
    if (!s || !_scope || !_scope->canCopy())
        return {};
    auto p = shownParty(*s);
    if (!p)
        return {};
    // The party's unformatted number is preferred for the clipboard; the displayed form is used
    // when that one is blank after trimming.
    const auto raw = ascii::trim(p->number);
    return q(raw.empty() ? ascii::trim(numberOf(*p)) : raw);
}

// A non-empty copyNumber already implies a scope, which is why _scope is used below without a
// test.
void CallFace::copyPartyNumber() {
    const auto number = copyNumber().toStdString();
    if (number.empty())
        return;
    _scope->copyPhoneNumber(number, "keypad");
}

namespace {

// The parties of a merged call, as the caller section lists them.
std::vector<Participant> conferenceOf(const callbloc::CallState& s) {
    std::vector<Participant> out;
    if (!s.call || !s.call->isInConference)
        return out;
    for (const auto& party : s.participants)
        if (auto p = partyOf(party))
            out.push_back(*p);
    // Entries that cannot be read as a party have been left out by now, and fewer than two
    // remaining counts as no conference. conferenceCount is thus 0 or at least 2, and
    // conferenceLines need not handle a single party.
    return out.size() >= 2 ? out : std::vector<Participant>{};
}

}  // namespace

int CallFace::conferenceCount() const {
    const auto* s = state();
    return s ? int(conferenceOf(*s).size()) : 0;
}

// Two parties give four lines: name, number, name, number. More give two: with four parties, the
// first one's name and number, then "& 3 others". No conference gives an empty list.
QStringList CallFace::conferenceLines() const {
    const auto* s = state();
    const auto parties = s ? conferenceOf(*s) : std::vector<Participant>{};
    QStringList lines;
    if (parties.size() == 2) {
        for (const auto& p : parties) {
            lines << q(nameOf(p)) << q(numberOf(p));
        }
    } else if (parties.size() > 2) {
        const auto& first = parties.front();
        const auto name = nameOf(first), number = numberOf(first);
        lines << q(name == number ? name : name + " " + number)
              << QStringLiteral("& %1 others").arg(parties.size() - 1);
    }
    return lines;
}

QStringList CallFace::conferenceInitials() const {
    const auto* s = state();
    QStringList out;
    if (s)
        for (const auto& p : conferenceOf(*s))
            out << q(avatarInitialsOf(p, {}));
    return out;
}

QString CallFace::timerText() const {
    return q(callTimeText(_seconds));
}

QString CallFace::timerBadgeText() const {
    return q(callTimerBadgeText(_seconds));
}

// A found name is shown only while the holder is in the state that reports it; any other state
// leaves the line empty. makeCall takes the name under the same condition.
QString CallFace::contactName() const {
    const auto* s = state();
    return s && s->kind == Kind::ContactNameSearched ? q(s->contactName) : QString();
}

// Keys, erasing, typing and clearing all pass through here, so the mask and the delayed name
// search apply to them alike. Text that masks to the number already held starts no search.
void CallFace::setNumber(const QString& text) {
    const auto typed = text.toStdString();
    const auto next = maskedNumber(typed);
    if (next == _number) {
        // The field shows the masked form again.
        if (typed != next)
            Q_EMIT numberChanged();
        return;
    }
    _number = next;
    Q_EMIT numberChanged();
    numberEdited();
}

void CallFace::pressKey(const QString& key) {
    const auto typed = key.toStdString();
    // Applying the key to an empty number tests whether it is a dial key: one that adds nothing
    // plays no tone. The plus has no tone of its own and sounds as the 0 it shares a key with.
    if (_scope && _scope->keyTones() && !applyKey("", typed).empty()) {
        // The plug-in plays a tone of fixed length; its reply is only logged.
        runDetached(_scope->keyTones()->startDTMFTone(typed == "+" ? "0" : typed));
    }
    setNumber(q(applyKey(_number, typed)));
}

void CallFace::erase() {
    eraseBefore(-1);
}

// The caret is returned after setNumber has signalled the new text, so that the field can place it
// in the text it now shows.
int CallFace::eraseBefore(int caret) {
    auto next = eraseBeforeCaret(_number, caret);
    setNumber(q(next));
    return caret;
}

// The text is the field's whole content, not just the piece typed: the new number is built from it
// without looking at _number.
int CallFace::typeNumber(const QString& text, int caret) {
    auto next = typedBeforeCaret(text.toStdString(), caret);
    setNumber(q(next));
    return caret;
}

void CallFace::clearNumber() {
    setNumber({});
}

// Only the last change within 400 ms searches, and only a number not searched already.
void CallFace::numberEdited() {
    if (!_debounce)
        return;
    _debounce->run(kNameSearch, kNameSearchDelay, [this] {
        // The scope can be gone by the time the delay is over, so it is tested when the search
        // runs and not when the edit is made.
        if (!_scope)
            return;
        // The number is read when the delay ends and compared in its numeric form. A digit typed
        // and erased again within 400 ms leaves the number as it was, so nothing is searched.
        const auto numeric = numericNumber(_number);
        if (numeric == _lastSearchedNumber)
            return;
        _lastSearchedNumber = numeric;
        _scope->calls().add(callbloc::OnContactNameSearchEvent{numeric});
    });
}

void CallFace::makeCall(bool fromButton) {
    if (!_scope)
        return;
    if (fromButton)
        _scope->track("Initiate Call", "keypad");
    // s refers to the holder's live state, so the name is copied out of it before the event that
    // may change that state is added.
    const auto& s = _scope->calls().state();
    const std::string name = s.kind == Kind::ContactNameSearched ? s.contactName : "";
    auto party = dialPadParticipant(_number, name, _scope->userRole(), _scope->clock().now());
    _scope->calls().add(callbloc::OnMakeCallEvent{std::move(party)});
}

// runLater gets a check that the scope is still there along with the action, which is why the
// actions passed in below use _scope without testing it.
void CallFace::later(std::function<void()> action) {
    runLater(
        this, [this] { return _scope != nullptr; }, std::move(action));
}

// Each control acts on the call shown when it was pressed: a call that rings in before the
// press is carried out takes the screen, and must not be answered or ended in its place.
void CallFace::answer() {
    const auto* s = state();
    if (!s || !s->call)
        return;
    later([this, id = s->call->id] { _scope->calls().add(callbloc::OnAcceptCallEvent{id}); });
}

void CallFace::decline() {
    // The call shown when the control was pressed, even if another one is shown by then.
    const auto* s = state();
    if (!s || !s->call)
        return;
    // IGNORE acts on an incoming call only.
    if (ignoreOnly() && !s->call->isIncoming())
        return;
    // The helper is handed this face's later as its way to run, so its actions get the same scope
    // check as those of the other controls.
    declineLater(_scope, *s->call, [this](std::function<void()> run) { later(std::move(run)); });
}

void CallFace::endConnecting() {
    const auto* s = state();
    if (!s || !s->call)
        return;
    later([this, id = s->call->id] {
        // The text names the control that ended the call; hangUp sends a different one, so the two
        // buttons can be told apart.
        _scope->calls().add(callbloc::OnHangupCallEvent{id, "dial.connectingEndButton"});
    });
}

// A supervisor's session ends through the service, which takes the leg down; never by a
// hang-up of the call state holder.
void CallFace::hangUp() {
    const auto* s = state();
    if (!s || !s->call)
        return;
    // The call's id and the supervisor's participant are read at the press, the session holder
    // when the action runs. Both the holder and the participant must be there for the route
    // through the service; an ordinary call has no such participant and takes the hang-up below.
    later([this, id = s->call->id, supervisor = supervisorParticipantOf(*s)] {
        if (auto* sessions = _scope->supervisor(); sessions && supervisor) {
            sessions->add(MWBHangUpEvent{*supervisor});
            return;
        }
        _scope->calls().add(callbloc::OnHangupCallEvent{id, "dial.inCallEndButton"});
    });
}

// The flag is only read here. The button changes its look when the holder sends a state with the
// new value, not at the press.
void CallFace::toggleMute() {
    const auto* s = state();
    if (!s || !s->call)
        return;
    if (s->call->isMuted)
        _scope->calls().add(callbloc::OnUnmuteCallEvent{s->call->id});
    else
        _scope->calls().add(callbloc::OnMuteCallEvent{s->call->id});
}

// Works as toggleMute does: the event is chosen from the state shown at the press, and the face
// does not flip the hold flag itself.
void CallFace::toggleHold() {
    const auto* s = state();
    if (!s || !s->call)
        return;
    if (s->call->isOnHold)
        _scope->calls().add(callbloc::OnUnholdCallEvent{s->call->id});
    else
        _scope->calls().add(callbloc::OnHoldCallEvent{s->call->id});
}

void CallFace::endAndAccept() {
    const auto* s = state();
    if (s && s->call)
        _scope->calls().add(callbloc::OnEndCallAndAcceptCallEvent{s->call->id});
}

void CallFace::holdAndAccept() {
    later([this] {
        const auto& s = _scope->calls().state();
        if (s.call)
            _scope->calls().add(callbloc::OnHoldCallAndAcceptCallEvent{s.call->id});
    });
}

void CallFace::sendTone(const QString& key) {
    const auto* s = state();
    // The plus is valid in a typed number but is not a touch tone, so it is refused apart from the
    // keys that applyKey rejects.
    if (!s || !s->call || key == "+" || applyKey("", key.toStdString()).empty())
        return;
    // Tones are kept for one call at a time. After "12" on call A, pressing 3 on call B leaves
    // "3"; back on A, tonesSent is empty because _tonesCall now names B.
    if (_tonesCall != s->call->id) {
        _tonesCall = s->call->id;
        _tones.clear();
    }
    _tones += key.toStdString();
    _scope->calls().add(callbloc::OnSendTouchToneEvent{s->call->id, key.toStdString()});
    Q_EMIT tonesSentChanged();
}

QString CallFace::tonesSent() const {
    const auto* s = state();
    if (!s || !s->call || s->call->id != _tonesCall)
        return {};
    return QString::fromStdString(_tones);
}

// The shared condition for adding a party, merging and transferring: an established, unended call
// in the in-call body that is no supervisor session.
bool CallFace::canAddOrTransfer() const {
    const auto* s = state();
    return s && bodyFor(*s) == CallBody::InCall && s->call && s->call->isEstablished &&
           !s->call->isEnded && !s->call->isMwb();
}

// canAddOrTransfer has to stay first: it is what proves that s and its call exist before the tests
// after it dereference them.
bool CallFace::canMerge() const {
    const auto* s = state();
    return canAddOrTransfer() && s->call->isAddToCall && !s->call->isInConference &&
           hasOtherLeg(*s);
}

bool CallFace::canCompleteTransfer() const {
    const auto* s = state();
    return canAddOrTransfer() && s->call->isAttemptingTransfer && hasOtherLeg(*s);
}

void CallFace::openAdd2Call() {
    if (canAddOrTransfer())
        _scope->calls().add(callbloc::OnOpenAdd2CallEvent{state()->call->id});
}

void CallFace::openTransfer() {
    if (canAddOrTransfer())
        _scope->calls().add(callbloc::OnOpenTransferCallEvent{state()->call->id});
}

// A panel of the shown call, once it is in the call layer's tables.
bool CallFace::hasNotesPanel() const {
    return CallScope::hasPanel(QStringLiteral("NotesPanel"));
}

bool CallFace::hasAiAssistPanel() const {
    return CallScope::hasPanel(QStringLiteral("AiAssistPanel"));
}

bool CallFace::hasAudioPanel() const {
    return _scope && _scope->canOpenAudioSettings();
}

QString CallFace::dropCallId() const {
    const auto* s = state();
    if (!s || !s->isInCall())
        return {};
    // The id handed out is the call's lumoraCallId, while _vmDropCalls is keyed by the call's own
    // id. A call whose lumoraCallId is still empty is not eligible yet.
    const auto eligible = [this](const callbloc::CallInfo& call) {
        return !call.isEnded && !call.lumoraCallId.empty() && _vmDropCalls.count(call.id) > 0;
    };
    // The shown call comes first, then the other calls in list order, so the drop stays available
    // for a call waiting behind one that was added or consulted.
    if (s->call && eligible(*s->call))
        return QString::fromStdString(s->call->lumoraCallId);
    for (const auto& call : s->calls)
        if (eligible(call))
            return QString::fromStdString(call.lumoraCallId);
    return {};
}

bool CallFace::showVMDropButton() const {
    const auto* s = state();
    return s && bodyFor(*s) == CallBody::InCall && !dropCallId().isEmpty();
}

bool CallFace::hasParticipantsPanel() const {
    return CallScope::hasPanel(QStringLiteral("ParticipantsPanel"));
}

void CallFace::openNotes() {
    const auto* s = state();
    if (hasNotesPanel() && s && s->call)
        _scope->calls().add(callbloc::OnOpenNotePanelCallEvent{s->call->id});
}

void CallFace::openAiAssist() {
    const auto* s = state();
    if (hasAiAssistPanel() && s && s->call)
        _scope->calls().add(callbloc::OnOpenAiAssistCallEvent{s->call->id});
}

void CallFace::openAudioSettings() {
    if (_scope)
        _scope->openAudioSettings();
}

CallFace::ContactSheet CallFace::contactSheetKind() const {
    const auto* s = state();
    if (!_scope || !s || !s->call || s->participants.empty())
        return NoContactSheet;
    const auto& party = s->participants.front();
    // The call's id and the whole first party form the key of a one-entry cache, so the lookups
    // below are not repeated at each read of the property. The kind is worked out again when
    // either part changes; a contact stored meanwhile does not change it by itself.
    std::string key = s->call->id + "\n" + party.dump();
    if (key == _sheetParty)
        return _sheetKind;
    _sheetParty = std::move(key);
    // A stored contact wins over a colleague when the party matches both.
    if (_scope->storedContact(party))
        _sheetKind = ContactSheetContact;
    else if (_scope->storedTeammate(party))
        _sheetKind = ContactSheetColleague;
    else
        _sheetKind = NoContactSheet;
    return _sheetKind;
}

void CallFace::closeContactSheet() {
    if (!_contactSheetShown)
        return;
    _contactSheetShown = false;
    Q_EMIT stateChanged();
}

// The tap is tracked whenever there is a call, even if nothing opens afterwards. A contact sheet
// takes precedence and is just a flag of this face; the participants panel is opened through the
// call state holder.
void CallFace::openParticipants() {
    const auto* s = state();
    if (s && s->call)
        _scope->track("Click OnCall Info", std::string(), Json{{"vennCallId", s->call->id}});
    if (hasContactSheet()) {
        _contactSheetShown = true;
        Q_EMIT stateChanged();
        return;
    }
    if (!hasParticipantsPanel() || !s || !s->call)
        return;
    _scope->calls().add(callbloc::OnOpenParticipantsCallEvent{s->call->id});
}

// True means that the request was sent, not that the panel is open yet; false means that there is
// no such panel or no call.
bool CallFace::openKeypad() {
    const auto* s = state();
    if (!CallScope::hasPanel(QStringLiteral("KeypadPanel")) || !s || !s->call)
        return false;
    _scope->calls().add(callbloc::OnOpenKeypadCallEvent{s->call->id});
    return true;
}

// The condition is tested again at the press, as the state may have moved on since the button was
// drawn. It also guarantees the call that is dereferenced below.
void CallFace::merge() {
    if (canMerge())
        _scope->calls().add(callbloc::OnMergeCallEvent{state()->call->id});
}

void CallFace::completeTransfer() {
    if (canCompleteTransfer())
        _scope->calls().add(callbloc::OnCompleteCallAttendedTransferCallEvent{state()->call->id});
}

// The order of the list is the contract with the caller, who reads by position: tile padding, gap
// between icon and label, gap between rows.
QList<qreal> CallFace::gridLengths(qreal maxHeight) const {
    const auto lengths = actionGridLengths(maxHeight);
    return {lengths.tilePadding, lengths.iconLabelGap, lengths.rowGap};
}

}  // namespace vennari::dial
