/*
 * Turns the state of one call into the values a QML page binds to, and the page's taps into bloc
 * events and hook calls. build() makes the data source and the bloc, connects the listeners and
 * then loads the route's map; from there on state changes drive the page. The getters store
 * nothing: they read the bloc's current state through shown() and shownCall(), and give a neutral
 * value while there is no call. The actions repeat the checks of the matching can..., ...Enabled
 * or ...Offered getters, so a tap that comes too early does nothing. The free functions at the top
 * build copied texts and event properties from plain values and need no page.
 */
#include "app/features/call_details/presentation/call_details_faces.h"

#include <QPointer>
#include <QQmlEngine>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "app/core/navigation/phone_number_copy.h"
#include "app/core/state/run_detached.h"
#include "app/features/call_details/bloc/assistant_row_cubit.h"
#include "app/features/call_details/bloc/call_details_bloc.h"
#include "app/features/call_details/bloc/call_summary_feedback_repository.h"
#include "app/features/call_details/data/call_details_remote_datasource.h"
#include "app/features/call_details/presentation/call_details_faces_support.h"
#include "app/features/call_details/presentation/call_details_scope.h"
#include "app/features/call_details/presentation/historical_summary_face.h"
#include "app/features/history/presentation/history_actions.h"
#include "app/features/history/presentation/history_rows.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/formatter.h"
#include "app/utils/phone_number_formatter.h"
#include "platform/device_info/device_info.h"

namespace vennari::call_details {
namespace {
using faces_support::dateText;
using faces_support::initialsOf;
using faces_support::paragraphTime;
using faces_support::q;
using faces_support::sectionOf;
using faces_support::sentenceText;
using faces_support::shownNumber;
using faces_support::speakerLine;
}  // namespace

HistoricalSummary historicalSummaryOf(const EarlierSummary& earlier) {
    HistoricalSummary entry;
    entry.createdAt = earlier.createdAt;
    // An empty agent leaves entry.agent as it was made, so the entry doesn't carry a contact with
    // a blank name.
    if (!earlier.agent.empty())
        entry.agent = historical_summary::Contact{earlier.agent, std::nullopt};
    entry.summary = earlier.summary;
    return entry;
}

// Each earlier summary as its date line, its time-and-agent line and its text; one empty line
// between two of them.
std::string earlierCallsText(const std::vector<EarlierSummary>& summaries) {
    std::string out;
    for (std::size_t i = 0; i < summaries.size(); ++i) {
        const auto lines = historicalSummaryLines(historicalSummaryOf(summaries[i]));
        out += lines.date + "\n" + lines.timeAndAgent + "\n" + lines.summary;
        // Comparing i + 1 with the size puts the gap between entries and never after the last.
        // With two summaries, i = 0 adds it (1 < 2) and i = 1 doesn't (2 < 2). An empty list gives
        // an empty string.
        if (i + 1 < summaries.size())
            out += "\n\n";
    }
    return out;
}

// The "call_summary_feedback" event's properties: only those with a value, in this order.
nlohmann::ordered_json summaryFeedbackProperties(const Call& call, bool positive,
                                                 const std::string& userId,
                                                 const std::string& appVersion) {
    // An ordered_json keeps its keys in the order they are inserted, while nlohmann's plain json
    // sorts them by name. The order of the statements below is therefore the order of the
    // properties.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // Stores the trimmed text, and leaves the key out when the value is missing or only blanks: "
    // 42 " is stored as "42", and "  " adds no key.
    const auto put = [&](const char* key, const std::optional<std::string>& value) {
        const std::string t = ascii::trim(value.value_or(""));
        if (!t.empty())
            out[key] = t;
    };
    out["feedback"] = positive ? "positive" : "negative";
    put("call_id", call.callId);
    put("user_data_call_id", call.id);
    // A blank userId falls back to the user id in the call's record. The test trims but hands on
    // the untrimmed text, since put() trims it anyway.
    put("user_id", !ascii::trim(userId).empty() ? std::optional<std::string>(userId) : call.userId);
    // The call's own contact id wins unless it is missing or blank; then the mapping's id is used.
    // With contactId "  " and a mapping to "c7", the property is "c7". With neither, put() gets
    // nullopt and adds no key.
    put("contact_id", call.contactId && !ascii::trim(*call.contactId).empty() ? call.contactId
                      : call.contactMapping ? call.contactMapping->contactId
                                            : std::nullopt);
    put("interaction_id", call.interactionId);
    // Tests that a duration is there, not that it is above zero, so a call of 0 seconds still
    // reports 0.
    if (call.duration)
        out["call_duration_sec"] = *call.duration;
    out["from_call_details"] = true;
    out["platform"] = "Windows";
    put("app_version", appVersion);
    return out;
}

// The copied transcription: "Speaker N,  HH:mm:ss", a line break, the body; paragraphs apart
// by one empty line.
std::string transcriptionText(const std::vector<TranscribedParagraph>& paragraphs,
                              DateTime callStart) {
    std::string out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        out += speakerLine(paragraphs[i]) + ",  " + paragraphTime(callStart, paragraphs[i]) + "\n";
        out += sentenceText(paragraphs[i]);
        // Leaves no line feeds after the last paragraph, so a single paragraph ends with its own
        // text and no paragraphs give an empty string.
        if (i + 1 < paragraphs.size())
            out += "\n\n";
    }
    return out;
}

// --- The page --------------------------------------------------------------------------

CallDetailsFace::CallDetailsFace(QObject* parent) : ScopedFace(parent) {}

// The callbacks behind these subscriptions capture this, so they are cancelled before the objects
// they use go away. The assistant's row is closed ahead of the bloc whose call it is fed.
CallDetailsFace::~CallDetailsFace() {
    _notesSaved.cancel();
    _assistantCall.cancel();
    _assistantStates.cancel();
    if (_assistant)
        _assistant->close();
    _linkPanel.cancel();
    _askedAgain.cancel();
    _voicemailRead.cancel();
    Log::d("CallDetailsScreen DISPOSED -> " +
           std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    // The scope holds the bloc by plain pointer as the panels' host, so it has to let go of it
    // while the bloc still exists.
    if (_scope)
        _scope->clearHost(_bloc.get());
    if (_bloc)
        _bloc->close();
}

void CallDetailsFace::build(CallDetailsScope&) {
    Log::d("CallDetailsScreen CREATED -> " +
           std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    reportAppEvent("call details shown");
    _data = _scope->makeData();
    CallDetailsDeps deps;
    // The bloc gets plain pointers to the data source and the clock and owns neither. _data is
    // declared before _bloc in the class, so it is destroyed after it; swapping the two members
    // would leave the bloc with a dangling pointer during teardown.
    deps.data = _data.get();
    deps.clock = &_scope->clock();
    if (_scope->hooks().autoNotes)
        deps.getAutonote = _scope->hooks().autoNotes->getAutonote;
    deps.rights = _scope->hooks().rights;
    deps.summaryUserIds = _scope->hooks().summaryUserIds;
    deps.liveCalls = _scope->hooks().liveCalls;
    deps.ownUserId = _scope->hooks().ownUserId;
    _bloc = std::make_unique<CallDetailsBloc>(std::move(deps));
    follow(*_bloc);
    // Registered before load() runs, so the panels already have a host when a link's map asks for
    // one of them to open.
    _scope->setHost(_bloc.get());
    const auto& hooks = _scope->hooks();
    // Without a routeExtra hook the page loads an empty JSON object rather than a null value.
    const Json arguments = hooks.routeExtra ? hooks.routeExtra() : Json::object();
    // The page is asked for again (the same call with other inputs, or the same link once
    // more): the same page loads the new map.
    if (hooks.listenAskedAgain)
        _askedAgain = hooks.listenAskedAgain(arguments, [this](const Json& again) { load(again); });
    if (hooks.listenNoteSaved)
        _notesSaved =
            hooks.listenNoteSaved([this](const PanelSavedNote& saved) { noteSaved(saved); });
    // The row needs both hooks: the ports to work with and a way to open the assistant. Without
    // either, _assistant stays null and assistantPhase() reports AssistantHidden. The call has to
    // come after _bloc is made, because startAssistantRow() listens to it.
    if (hooks.assistantPorts && hooks.openAssistant)
        startAssistantRow();
    if (hooks.contactEntity)
        _entityLookup = _bloc->listen([this](const CallDetailsState& s) {
            if (s.status != CallDetailsStatus::loaded || !s.call)
                return;
            // A call without a mapping and a mapping without an id both give an empty id, which
            // means there is no entity to look up.
            const std::string id = s.call->contactMapping
                                       ? s.call->contactMapping->contactId.value_or("")
                                       : std::string();
            // The listener runs for each state, and many states concern the same contact. Without
            // this test each of them would clear the type and start another lookup.
            if (id == _entityContactId)
                return;
            // The new id is stored before the lookup starts, because lookUpEntity() compares it
            // with its own id after its wait. Clearing the type makes the page read "Call
            // Participant" until the answer comes, instead of showing the former contact's type.
            _entityContactId = id;
            _entityType.clear();
            if (!id.empty()) {
                runDetached(lookUpEntity(id));
            }
        });
    // Comes after the listeners are connected, so they see the states this first load brings.
    load(arguments);
    if (hooks.screen)
        hooks.screen("View Call Details");
}

// A note saved in the notes panel for the shown call, or the panel closed after it without a
// save: the page shows the note, reads the AI AutoNote again, closes the panel and offers the
// call's rating, which the note's prompt took the place of.
void CallDetailsFace::noteSaved(const PanelSavedNote& saved) {
    const auto* s = shown();
    if (!_bloc || !_scope || !s || !s->call)
        return;
    // Either id is enough to match the note to the shown call. An empty id never matches,
    // otherwise a note without a session id would be taken for one of a call that has none either.
    // A note for another call is ignored.
    const bool samePlatformCall = !saved.sessionId.empty() && saved.sessionId == s->call->callId;
    const bool sameRecord = !saved.cdrCallId.empty() && saved.cdrCallId == s->call->id;
    if (!samePlatformCall && !sameRecord)
        return;
    // A copy, because the events added below may change the state that s points into, while the
    // ids are still needed for the rating at the end.
    const Call call = *s->call;
    Log::d("CallDetailsScreen: note saved for " + call.id +
           (saved.note ? std::string() : std::string(" (the panel held no note)")) +
           ", the rating follows");
    reportAppEvent("call details note saved " + call.id);
    _bloc->add(LoadNoteFromNotesBottomSheetEvent{saved.note, saved.autoNote});
    _bloc->add(LoadAutoNoteEvent{});
    const auto& hooks = _scope->hooks();
    if (hooks.dismissPanel)
        hooks.dismissPanel();
    if (hooks.offerRatingAfterNote)
        hooks.offerRatingAfterNote(call.callId, call.id);
}

// Points into the bloc's own state, so the result is for immediate use and not to be kept across
// an event. It is null until build() has made the bloc.
const CallDetailsState* CallDetailsFace::shown() const {
    return _bloc ? &_bloc->state() : nullptr;
}

const Call* CallDetailsFace::shownCall() const {
    const auto* s = shown();
    return s && s->call ? &*s->call : nullptr;
}

CallDetailsFace::Status CallDetailsFace::status() const {
    const auto* s = shown();
    if (!s)
        return Loading;
    switch (s->status) {
        case CallDetailsStatus::loaded:
            // A loaded status without a call still reads as Loading, so the view can rely on a
            // call being there whenever it sees Loaded.
            return s->call ? Loaded : Loading;
        case CallDetailsStatus::error:
            return Error;
        case CallDetailsStatus::denied:
            return Denied;
        default:
            return Loading;
    }
}

QString CallDetailsFace::errorText() const {
    const auto* s = shown();
    // The general sentence is returned whenever the state has no message, also when there is no
    // error at all, so the text says nothing about the status.
    return s && s->errorMessage ? q(*s->errorMessage) : QStringLiteral("An error occurred");
}

QString CallDetailsFace::title() const {
    const Call* call = shownCall();
    return call && call->isQueueCall() ? QStringLiteral("QUEUE CALL DETAILS")
                                       : QStringLiteral("CALL DETAILS");
}

QString CallDetailsFace::dateLine() const {
    const Call* call = shownCall();
    return call ? q(dateText(toIso8601String(call->createdAt))) : QString();
}

// For a queue call the order is mapped contact, callee, caller, then "Unknown". For other calls
// the caller is never used, since it is the agent. An internal call also passes over its mapping:
// with a mapped "Sam Lee" and the callee name "Desk 4" it shows "Desk 4", where an external call
// shows "Sam Lee".
QString CallDetailsFace::participantName() const {
    const Call* call = shownCall();
    if (!call)
        return {};
    const Call& c = *call;
    const std::string mapped =
        c.contactMapping ? ascii::trim(c.contactMapping->contactName.value_or("")) : std::string();
    if (c.isQueueCall()) {
        if (!mapped.empty())
            return q(mapped);
        if (c.calleeName && !c.calleeName->empty())
            return q(*c.calleeName);
        if (c.callerName && !c.callerName->empty())
            return q(*c.callerName);
        return QStringLiteral("Unknown");
    }
    if (!c.isInternalCall() && !mapped.empty())
        return q(mapped);
    return c.calleeName && !c.calleeName->empty() ? q(*c.calleeName) : QStringLiteral("Unknown");
}

QString CallDetailsFace::participantInitials() const {
    return initialsOf(participantName().toStdString());
}

namespace {
// "ClientContact" reads "Client Contact": a blank between a lower-case letter and the capital
// after it.
std::string spacedEntityType(const std::string& entity) {
    std::string out;
    for (size_t i = 0; i < entity.size(); ++i) {
        // The i > 0 test guards the look at the letter before. In "ClientContact" only the "tC"
        // pair matches; in "CRMContact" the "MC" pair is two capitals, so the text stays as it is.
        if (i > 0 && entity[i - 1] >= 'a' && entity[i - 1] <= 'z' && entity[i] >= 'A' &&
            entity[i] <= 'Z')
            out += ' ';
        out += entity[i];
    }
    return ascii::trim(out);
}
}  // namespace

QString CallDetailsFace::participantType() const {
    return _entityType.empty() ? QStringLiteral("Call Participant") : q(_entityType);
}

// The id is taken by value because the coroutine's frame has to keep it across the wait, when the
// caller's string may be gone.
QCoro::Task<> CallDetailsFace::lookUpEntity(std::string contactId) {
    // The page can be destroyed during the wait. After co_await, self has to be tested before any
    // member is touched.
    QPointer<CallDetailsFace> self(this);
    auto pending = _scope->hooks().contactEntity(contactId);
    const auto entity = co_await std::move(pending);
    // Dropped when the page has gone or shows another participant by now.
    if (!self || _entityContactId != contactId)
        co_return;
    // No entity gives an empty type, which participantType() shows as "Call Participant".
    _entityType = entity ? spacedEntityType(*entity) : std::string();
    Q_EMIT stateChanged();
}

// The number behind calling, copying, messaging and assigning; their can... getters are false
// while it is empty. A queue call falls back to the caller's number when the callee's is missing
// or blank. Other calls use the callee's number as stored, with no trimming and no fallback.
std::string CallDetailsFace::participantDial() const {
    const Call* call = shownCall();
    if (!call)
        return {};
    const Call& c = *call;
    if (c.isQueueCall()) {
        const std::string callee = ascii::trim(c.calleePhoneNumber.value_or(""));
        return callee.empty() ? ascii::trim(c.callerPhoneNumber.value_or("")) : callee;
    }
    return c.calleePhoneNumber.value_or("");
}

// The display counterpart of participantDial(). A queue call without a number shows nothing, while
// other calls without a callee number show "Unknown". An internal call's number skips the phone
// formatting, since it may be an extension.
QString CallDetailsFace::participantNumber() const {
    const Call* call = shownCall();
    if (!call)
        return {};
    const Call& c = *call;
    std::string text;
    if (c.isQueueCall()) {
        const std::string number = participantDial();
        text =
            number.empty() ? std::string() : PhoneNumberFormatter::formatStaticPhoneNumber(number);
    } else if (c.isInternalCall()) {
        text = c.calleePhoneNumber.value_or("Unknown");
    } else {
        text = c.calleePhoneNumber
                   ? PhoneNumberFormatter::formatStaticPhoneNumber(*c.calleePhoneNumber)
                   : std::string("Unknown");
    }
    return q(shownNumber(text));
}

QString CallDetailsFace::callType() const {
    const Call* call = shownCall();
    return call && call->isInternalCall() ? QStringLiteral("INTERNAL") : QStringLiteral("EXTERNAL");
}

CallDetailsFace::Direction CallDetailsFace::direction() const {
    const Call* call = shownCall();
    if (!call)
        return NoDirection;
    if (call->isMissed())
        return Missed;
    return call->isInbound() ? Inbound : Outbound;
}

QString CallDetailsFace::directionIcon() const {
    // Indexed by the Direction enum: NoDirection is 0, Missed 1, Inbound 2 and Outbound 3. This
    // table and the one in directionText() have to follow any change to the enum's order.
    static const char* const icons[] = {"", "missed", "inbound", "outbound"};
    return QString::fromLatin1(icons[direction()]);
}

QString CallDetailsFace::directionText() const {
    static const char* const words[] = {"", "Missed", "Inbound", "Outbound"};
    return QString::fromLatin1(words[direction()]);
}

QString CallDetailsFace::durationText() const {
    const Call* call = shownCall();
    if (!call)
        return {};
    // A missed queue call shows the word instead of a length, even if its record has one. For
    // other calls a missing duration is formatted as 0 seconds.
    if (call->isQueueCall() && call->isMissed())
        return QStringLiteral("ABANDONED");
    return q(Formatter::formatCallDurationShort(std::chrono::seconds(call->duration.value_or(0))));
}

QString CallDetailsFace::agentName() const {
    const Call* call = shownCall();
    if (!call)
        return {};
    // The agent is the record's caller. A name with "null" anywhere in it, in any case, such as
    // "null null", counts as no name and becomes "Unknown". A missing name gives an empty text,
    // and agentShown() then hides the agent.
    const std::string name = call->callerName.value_or("");
    return ascii::lower(name).find("null") != std::string::npos ? QStringLiteral("Unknown")
                                                                : q(name);
}

bool CallDetailsFace::agentShown() const {
    const Call* call = shownCall();
    if (!call || (call->isQueueCall() && call->isMissed()))
        return false;
    const std::string name = call->callerName.value_or("");
    const std::string low = ascii::lower(ascii::trim(name));
    // Stricter than agentName(): it also refuses a blank name and the literal "unknown", so the
    // page leaves the agent out instead of showing a placeholder. Trimming and lower-casing first
    // makes " Unknown " match too.
    return !low.empty() && low.find("null") == std::string::npos && low != "unknown";
}

QString CallDetailsFace::agentInitials() const {
    return initialsOf(agentName().toStdString());
}

QString CallDetailsFace::agentNumber() const {
    const Call* call = shownCall();
    return call ? q(shownNumber(call->callerPhoneNumber.value_or(""))) : QString();
}

QString CallDetailsFace::identifier() const {
    const Call* call = shownCall();
    if (!call)
        return {};
    // Trimmed here, so copyIdentifier() can tell a blank id from a real one with a plain empty
    // test.
    return q(ascii::trim(call->isQueueCall() ? *call->interactionId : call->id));
}

QString CallDetailsFace::identifierLabel() const {
    const Call* call = shownCall();
    return call && call->isQueueCall() ? QStringLiteral("Interaction ID")
                                       : QStringLiteral("Call ID");
}

QString CallDetailsFace::copyIdentifierName() const {
    const auto* s = shown();
    return s && s->call && s->call->isQueueCall() ? QStringLiteral("Copy interaction ID")
                                                  : QStringLiteral("Copy call ID");
}

QString CallDetailsFace::queueChip() const {
    const Call* call = shownCall();
    if (!call || !call->isQueueCall())
        return {};
    return q(ascii::trim(call->queueName.value_or(""))).toUpper();
}

bool CallDetailsFace::deskphoneShown() const {
    const Call* call = shownCall();
    // Only a missing duration hides the pill; a recorded length of 0 still counts as one.
    return call && call->isDeviceTypeDeskPhone() && call->duration.has_value();
}

// "polycom" shows as "Polycom".
QString CallDetailsFace::phoneTypeText() const {
    const Call* call = shownCall();
    // deskphoneShown() is true only with a call, so call can be used below without a test of its
    // own.
    if (!deskphoneShown())
        return {};
    QString type = q(call->phoneType.value_or("")).toLower();
    // An empty string has no first character to raise, hence the test before type[0].
    if (!type.isEmpty())
        type[0] = type[0].toUpper();
    return type;
}

bool CallDetailsFace::canCall() const {
    return _scope && _scope->hooks().call && !participantDial().empty();
}

bool CallDetailsFace::canCopyNumber() const {
    return _scope && _scope->hooks().copyText && !participantDial().empty();
}

bool CallDetailsFace::canMessage() const {
    const Call* call = shownCall();
    // Without a scope this is an empty set of hooks, so the checks below fail and the answer is
    // false. The const reference keeps a temporary alive to the end of the function.
    const auto& hooks = _scope ? _scope->hooks() : CallDetailsHooks{};
    return call && hooks.openConversation && hooks.hasSmsPermission && hooks.hasSmsPermission() &&
           call->isMessageableCallType() && !participantDial().empty();
}

// A missing call, mapping or id all come back as an empty string, so callers need only one test.
std::string CallDetailsFace::mappedContactId() const {
    const Call* call = shownCall();
    if (!call || !call->contactMapping)
        return {};
    return call->contactMapping->contactId.value_or("");
}

bool CallDetailsFace::canOpenContact() const {
    return _scope && _scope->hooks().push && !mappedContactId().empty();
}

bool CallDetailsFace::canAssign() const {
    const auto* s = shown();
    if (!s || !s->call || !_scope || !_scope->hooks().openDefaultContact)
        return false;
    const auto& hooks = _scope->hooks();
    // A queue call (even one with an empty interaction id) is matched by the queue, not here.
    const bool restricted = hooks.crmContactsRestricted && hooks.crmContactsRestricted();
    // Tests whether an interaction id is present, not whether it has text, so an empty one also
    // rules out assigning. When there is no crmContactsRestricted hook, the contacts count as
    // unrestricted.
    return !restricted && !s->call->interactionId && !participantDial().empty();
}

bool CallDetailsFace::feedbackShown() const {
    const Call* call = shownCall();
    // Checks both hooks before asking feedbackOffered about the call. submitFeedback() relies on
    // this result for its own use of the call, the scope and submitFeedback.
    return call && _scope && _scope->hooks().feedbackOffered && _scope->hooks().submitFeedback &&
           _scope->hooks().feedbackOffered(*call);
}

void CallDetailsFace::submitFeedback() {
    const Call* call = shownCall();
    if (!feedbackShown())
        return;
    _scope->hooks().submitFeedback(*call);
}

// Every call but an abandoned queue call (whose voicemail section takes their place): a missed
// call's rows that need a recording stay greyed, its earlier calls' summaries can still be read.
bool CallDetailsFace::insightsShown() const {
    const Call* call = shownCall();
    return call && !abandonedQueueCall(*call);
}

namespace {
// An insights row's state: a spinner while asked for (also while the service is still
// producing it), else a pill ("View" once it is there, "Request" before it was asked for or
// when the service had none).
constexpr faces_support::ShownByStatus<CallDetailsFace::RowStatus> rowStatus{
    .initial = CallDetailsFace::RowRequest,
    .loading = CallDetailsFace::RowLoading,
    .producing = CallDetailsFace::RowLoading,
    .ready = CallDetailsFace::RowReady,
    .unavailable = CallDetailsFace::RowRequest};
}  // namespace

CallDetailsFace::RowStatus CallDetailsFace::summaryStatus() const {
    const auto* s = shown();
    return s ? rowStatus(s->summary) : RowLoading;
}

CallDetailsFace::RowStatus CallDetailsFace::transcriptionStatus() const {
    const auto* s = shown();
    return s ? rowStatus(s->transcription) : RowLoading;
}

bool CallDetailsFace::recordingReady() const {
    const auto* s = shown();
    // A ready recording isn't enough: its length also has to be known and above zero. Until then
    // summaryEnabled() and transcriptionEnabled() are false, whatever the user's rights are.
    return s && s->call && !s->call->isMissed() && s->recording == SectionStatus::ready &&
           s->audioDuration > 0;
}

bool CallDetailsFace::summaryEnabled() const {
    const auto* s = shown();
    if (!s || !recordingReady())
        return false;
    // A summary that is already there can be opened without the rights; they matter only for
    // asking for a new one. A new one needs both the user's permission and the company's.
    return s->summary == SectionStatus::ready ||
           (s->rights.summaryAllowed() && s->rights.companySummary);
}

bool CallDetailsFace::transcriptionEnabled() const {
    const auto* s = shown();
    if (!s || !recordingReady())
        return false;
    return s->transcription == SectionStatus::ready || s->rights.callTranscription;
}

bool CallDetailsFace::summaryPlanRestricted() const {
    const auto* s = shown();
    // Without a state the answer is restricted, so the rows aren't offered before the rights are
    // known.
    return !s || s->rights.summaryPlanRestricted;
}

bool CallDetailsFace::earlierAllowed() const {
    const auto* s = shown();
    return s && s->rights.earlierAllowed();
}

bool CallDetailsFace::earlierOffered() const {
    const Call* call = shownCall();
    if (!call || !panelsOffered())
        return false;
    const Call& c = *call;
    const bool contact =
        c.contactMapping && c.contactMapping->contactId && !c.contactMapping->contactId->empty();
    // Earlier calls can be found by contact or by number, so either one is enough.
    return contact || !participantDial().empty();
}

bool CallDetailsFace::panelsOffered() const {
    return _scope && bool(_scope->hooks().openPanel);
}

CallDetailsFace::AssistantPhase CallDetailsFace::assistantPhase() const {
    if (!_assistant)
        return AssistantHidden;
    switch (_assistant->state().phase) {
        case AssistantRowPhase::hidden:
            return AssistantHidden;
        case AssistantRowPhase::inert:
            return AssistantInert;
        case AssistantRowPhase::analyzing:
            return AssistantAnalyzing;
        case AssistantRowPhase::ready:
            return AssistantReady;
        case AssistantRowPhase::failed:
            return AssistantFailed;
    }
    // Reached only by a value outside the phases listed above, which then hides the row.
    return AssistantHidden;
}

QString CallDetailsFace::assistantFailure() const {
    return _assistant ? QString::fromUtf8(assistantFailureText(_assistant->state().failure))
                      : QString();
}

void CallDetailsFace::startAssistantRow() {
    auto ports = _scope->hooks().assistantPorts();
    ports.clock = &_scope->clock();
    // The recording counts as missing only when it is unavailable and has no address either. One
    // that is still loading or being produced is not missing. The cubit calls this later, so it
    // reads the state at that moment rather than now.
    ports.recordingMissing = [this] {
        const auto* s = shown();
        return s && s->recording == SectionStatus::unavailable &&
               (!s->audioUrl || s->audioUrl->empty());
    };
    _assistant = std::make_unique<AssistantRowCubit>(std::move(ports));
    // The row has its own state apart from the bloc's, so its changes have to be passed on to the
    // view as stateChanged.
    _assistantStates =
        _assistant->listen([this](const AssistantRowState&) { Q_EMIT stateChanged(); });
    // Runs for each loaded state with a call, so show() can get the same call several times, each
    // time with a freshly built row.
    _assistantCall = _bloc->listen([this](const CallDetailsState& s) {
        if (s.status != CallDetailsStatus::loaded || !s.call || !_assistant)
            return;
        const Call& c = *s.call;
        AssistantRowCall row;
        row.cdrCallId = c.id;
        row.contactId = c.contactId.value_or("");
        // Both numbers are trimmed before the choice below, so a callee of blanks gives way to the
        // caller just as a missing one does.
        const auto caller = ascii::trim(c.callerPhoneNumber.value_or(""));
        const auto callee = ascii::trim(c.calleePhoneNumber.value_or(""));
        // A call's record names the user (a queue call's: the agent who took it) as the caller,
        // whatever the direction; its party is the contact, the callee.
        // The record holds its numbers as shown ("Ext: 2000"): the panel gets one it can dial and
        // format itself, or an extension reads as "+12000" there.
        row.phoneNumber = PhoneNumberFormatter::cleanNumberAndProcessNumberForDestination(
            callee.empty() ? caller : callee);
        row.durationSeconds = c.duration;
        row.interactionId = c.interactionId.value_or("");
        row.createdAt = c.createdAt;
        row.missed = c.isMissed();
        row.recorded = c.isRecorded;
        _assistant->show(row);
    });
}

CallDetailsFace::Section CallDetailsFace::noteStatus() const {
    const auto* s = shown();
    if (!s || !s->call || s->call->isMissed())
        return SectionHidden;
    // The bloc's ready status says only that the note was read. Whether there is text decides
    // between SectionReady and SectionEmpty, and a note of blanks is empty. The other statuses go
    // through sectionOf(). A missed call has left above, whatever its note's status.
    if (s->note == SectionStatus::ready)
        return ascii::trim(s->noteText).empty() ? SectionEmpty : SectionReady;
    return sectionOf(s->note);
}

QString CallDetailsFace::noteText() const {
    const auto* s = shown();
    return s ? q(s->noteText) : QString();
}

void CallDetailsFace::back() {
    // The reset goes to the bloc before the hook runs, since leaving the page may end this object.
    if (_bloc)
        _bloc->add(ResetCallDetailsEvent{});
    if (_scope && _scope->hooks().back)
        _scope->hooks().back();
}

void CallDetailsFace::retry() {
    // Loads again from the kept JSON text of the last route map. With the last argument false,
    // nlohmann's parse returns a discarded value for malformed text instead of throwing.
    if (_bloc)
        _bloc->add(LoadCallDetailsEvent{Json::parse(_arguments.toStdString(), nullptr, false)});
}

void CallDetailsFace::makeCall() {
    const auto* s = shown();
    // canCall() covers the scope, the hook and the number; the state is tested as well because the
    // hook is given the whole call.
    if (!canCall() || !s || !s->call)
        return;
    // The call state holder's make-call places the call beside a live one; nothing resets it.
    _scope->hooks().call(history::directCallParticipant(*s->call, _scope->clock().now()));
    _scope->track("Initiate Call");
}

// Copies the number that would be dialled, not the formatted text that participantNumber() shows.
void CallDetailsFace::copyNumber() {
    if (!canCopyNumber())
        return;
    // The page's own track adds its page source.
    copyPhoneNumber(
        participantDial(), "callDetails",
        {.copyText = _scope->hooks().copyText,
         .notice = _scope->hooks().toast,
         .track = [this](const std::string& event, const std::string&) { _scope->track(event); }});
}

void CallDetailsFace::sendMessage() {
    const Call* call = shownCall();
    if (!_scope || !call || !call->isMessageableCallType())
        return;
    // Comes before canMessage(), which also checks the permission but only answers false; in the
    // other order the user would never see this notice. A missing permission hook counts as no
    // permission.
    if (!_scope->hooks().hasSmsPermission || !_scope->hooks().hasSmsPermission()) {
        if (_scope->hooks().toast)
            _scope->hooks().toast("You do not have permission to send messages.");
        return;
    }
    if (!canMessage())
        return;
    _scope->hooks().openConversation(participantDial(), mappedContactId(),
                                     ascii::trim(participantName().toStdString()));
    _scope->track("Send Message");
}

void CallDetailsFace::openContact() {
    const Call* call = shownCall();
    // canOpenContact() checks the push hook and the mapped id.
    if (!canOpenContact() || !call)
        return;
    _scope->hooks().push("/contacts/contacts-details", history::directCallContactExtra(*call));
}

void CallDetailsFace::assignContact() {
    if (!canAssign())
        return;
    _scope->track("Click OnSelectContactForCRMSync");
    _scope->hooks().openDefaultContact(participantDial(), mappedContactId());
}

void CallDetailsFace::copyIdentifier() {
    const std::string id = identifier().toStdString();
    // Without a call identifier() is empty, so the test of id covers that case too. The notice
    // takes its words from identifierLabel(), for example "Interaction ID copied to clipboard".
    if (!_scope || !_scope->hooks().copyText || id.empty())
        return;
    _scope->hooks().copyText(id);
    if (_scope->hooks().toast)
        _scope->hooks().toast(identifierLabel().toStdString() + " copied to clipboard");
}

// The panel opens either way; without a summary yet it is asked for again and the panel
// waits for it.
void CallDetailsFace::openSummary() {
    const auto* s = shown();
    if (!panelsOffered() || !s || !s->call || s->rights.summaryPlanRestricted || !summaryEnabled())
        return;
    _scope->track("View Call Summary");
    // The panel is opened with this copy, because the request below may change the state that s
    // points into.
    const Call call = *s->call;
    if (s->summary != SectionStatus::ready && _bloc)
        _bloc->add(AskCallSummaryEvent{});
    _scope->hooks().openPanel(CallDetailsPanel::summary, call);
}

QString CallDetailsFace::summaryButton() const {
    const auto* s = shown();
    // Any status but ready reads "Request", also while the summary is being loaded or produced;
    // summaryStatus() is what tells the view to show a spinner then.
    return s && s->summary == SectionStatus::ready ? QStringLiteral("View")
                                                   : QStringLiteral("Request");
}

QString CallDetailsFace::transcriptionButton() const {
    const auto* s = shown();
    return s && s->transcription == SectionStatus::ready ? QStringLiteral("View")
                                                         : QStringLiteral("Request");
}

QString CallDetailsFace::earlierButton() const {
    const auto* s = shown();
    // A finished read that found no earlier calls stays on "Request", so the button reads "View"
    // only when there is something to see.
    return s && s->earlier == SectionStatus::ready && !s->earlierCalls.empty()
               ? QStringLiteral("View")
               : QStringLiteral("Request");
}

void CallDetailsFace::openTranscription() {
    const auto* s = shown();
    if (!panelsOffered() || !s || !s->call || !transcriptionEnabled())
        return;
    _scope->track("View Transcription");
    // Asks only when there is no transcription yet; a ready one is opened as it is.
    if (s->transcription != SectionStatus::ready && _bloc)
        _bloc->add(AskTranscriptionEvent{});
    _scope->hooks().openPanel(CallDetailsPanel::transcription, *s->call);
}

void CallDetailsFace::openEarlierCalls() {
    const Call* call = shownCall();
    if (!earlierOffered() || !earlierAllowed() || !call)
        return;
    _scope->track("View Historical Summary");
    // Read again at each opening, even if the summaries are already there, unlike the summary and
    // the transcription. The bloc needs no test here, because shownCall() gives a call only when
    // there is one.
    _bloc->add(LoadEarlierCallsEvent{});
    _scope->hooks().openPanel(CallDetailsPanel::earlierCalls, *call);
}

void CallDetailsFace::openAssistant() {
    if (!_assistant || !_assistant->call() || !_scope || !_scope->hooks().openAssistant)
        return;
    const auto& row = _assistant->state();
    // The panel is opened on the record, so the ready phase alone doesn't do.
    if (row.phase != AssistantRowPhase::ready || !row.record)
        return;
    // With the assistant off for the account: the notice that says so, and no panel.
    if (_scope->hooks().assistantEnabled && !_scope->hooks().assistantEnabled()) {
        // Reached only when the assistantEnabled hook exists and answers false; without the hook
        // the assistant counts as enabled.
        Q_EMIT assistantDisabled();
        return;
    }
    // A copy, so that filling in the number below doesn't alter the row's own call.
    auto call = *_assistant->call();
    // The call's own number is preferred; the record's is used only when that one is blank.
    if (ascii::trim(call.phoneNumber).empty())
        call.phoneNumber = row.record->phoneNumber;
    _scope->hooks().openAssistant(*row.record, call);
}

void CallDetailsFace::played() {
    // Only reports the event; it changes neither the bloc's state nor the recording's.
    if (_scope)
        _scope->track("Play Recording");
}

}  // namespace vennari::call_details
