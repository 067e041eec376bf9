// CallManager's operations on two or more calls: hold-and-accept, end-and-accept, exclusive
// retrieve, consultation calls, the attended transfer with its join-REFER fall-back, and the
// merges into the platform's conference.
//
// The REFER callbacks hold the legs weakly: a leg's session keeps its REFER's handlers, so a
// strong hold there would keep the call alive through its own session.

#include "app/core/state/delay.h"
#include "app/core/state/liveness.h"
#include "app/core/state/run_detached.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/timers/timers.h"

#include <functional>
#include <memory>

namespace vennari::sip {

namespace {

using Json = nlohmann::ordered_json;

// Asks the session's own status rather than the call's isEnded flag. The merges and the hang-ups
// after a REFER test both, so that either sign is enough to leave the leg alone.
bool sessionEnded(const Call& call) {
    return isEnded(call.session->status());
}

// Connected and not on hold: a call that hold may take.
bool holdable(const Call& call) {
    return call.isActive() && !call.isOnHold();
}

// Gives an empty text when the session knows no remote identity yet, so the log details built from
// it can be composed at any stage of a call.
std::string remoteUri(const Call& call) {
    auto identity = call.session->remoteIdentity();
    return identity ? identity->uri().toString() : "";
}

// Leaves isMergingConference alone: the merges set that flag themselves and reset it in their
// REFER callbacks.
void clearTransferMarks(Call& call) {
    call.isAttemptingTransfer = false;
    call.isAttemptingBlindTransfer = false;
}

// What the transferee tells of its call to the target after a REFER: any report marks the
// REFER as heard from, an accepted one ends our side through `end` (saying `acceptedWhy`), a
// failed one goes to `failed`. `whenTaken`, run once the REFER's 202 came, ends our side as
// well when no report followed within `reportMs`.
struct TransferReportWatch {
    // These must be in the REFER's options before it is sent, whereas whenTaken belongs in the
    // path of its success callback.
    std::shared_ptr<EventManager> handlers;
    std::function<void()> whenTaken;
};

// The clock is kept by address in whenTaken, so it must outlive the REFER. The functions passed in
// must cope with legs that have gone meanwhile, since the handlers check nothing themselves.
TransferReportWatch watchTransferReports(Clock& clock, LifeToken token, int reportMs,
                                         std::function<void(const char*)> end,
                                         const char* acceptedWhy, std::function<void()> failed) {
    // Shared on the heap because the four handlers and the timer outlive this function and must
    // see one flag. A mere trying report sets it too: if one arrives before reportMs is over, the
    // timer does nothing and the final report decides.
    auto reported = std::make_shared<bool>(false);
    auto handlers = std::make_shared<EventManager>();
    handlers->on<EventReferTrying>([reported](const EventReferTrying&) { *reported = true; });
    handlers->on<EventReferProgress>([reported](const EventReferProgress&) { *reported = true; });
    handlers->on<EventReferAccepted>([reported, end, acceptedWhy](const EventReferAccepted&) {
        *reported = true;
        end(acceptedWhy);
    });
    handlers->on<EventReferFailed>([reported, failed](const EventReferFailed&) {
        *reported = true;
        failed();
    });
    auto whenTaken = [clock = &clock, token, reportMs, reported, end] {
        // The wait counts from the REFER's acceptance, not from its sending. The timer is never
        // cancelled; when it fires, the token and the flag decide whether it still has anything to
        // do.
        setTimeout(
            *clock,
            [token, reported, end] {
                if (token.alive() && !*reported)
                    end("no report from the transferee after its 202");
            },
            reportMs);
    };
    return {std::move(handlers), std::move(whenTaken)};
}

// The joined leg's parties join the host's.
void appendParticipants(Call& host, const Call& joined) {
    // Participants that are not an array, such as null, count as an empty list. The host's entries
    // come first and duplicates stay: [A, B] joined by [B, C] gives [A, B, B, C].
    Json all =
        host.session->participants().is_array() ? host.session->participants() : Json::array();
    for (const auto& p :
         joined.session->participants().is_array() ? joined.session->participants() : Json::array())
        all.push_back(p);
    host.session->setParticipants(std::move(all));
}

std::string conferenceDetails(const Call& joining, const Call& host) {
    return "call " + joining.lumoraCallId() + " " + remoteUri(joining) + " attempting to join twc" +
           host.lumoraCallId() + "  " + remoteUri(host);
}

SessionOptions forConference(bool value) {
    SessionOptions options;
    options.forConference = value;
    return options;
}

// Unholds a leg after its merge and refreshes its audio tracks (the far end's media changed).
void unholdAfterMerge(const std::shared_ptr<Call>& call) {
    call->unholdAfterMerge(forConference(true));
}

}  // namespace

// The order of the stack carries meaning: transfers and merges take the front as the newest leg
// and the back as the oldest, so a move here changes which leg they act on.
void CallManager::moveToFront(const std::shared_ptr<Call>& call) {
    std::erase(_callStack, call);
    _callStack.insert(_callStack.begin(), call);
}

// Builds an event for a change that comes from our own REFER handling, so the originator is local
// and there is no cause. The move text lets the same two states serve both merges and transfers.
void CallManager::notifyConferenceState(const Call& call, CallStateEnum state, std::string move) {
    CallManagerEvent e;
    e.type = state;
    e.id = call.id;
    e.session = call.session;
    e.originator = Originator::local;
    e.move = std::move(move);
    notifyCallState(e, {state, std::nullopt});
}

// ---- accepting and retrieving ---------------------------------------------------------------

void CallManager::holdAndAccept(Call& call) {
    // At most one other call is put on hold: the loop stops at the first holdable one it meets.
    for (const auto& [id, other] : _calls) {
        if (other.get() != &call && holdable(*other)) {
            other->hold();
            break;
        }
    }
    // An outbound call has nothing to answer, so for one of those the method ends after the hold.
    if (call.direction == CallDirectionEnum::INBOUND)
        runDetached(call.answer(answerOptions()));
}

void CallManager::endAndAccept(Call& call) {
    for (const auto& [id, other] : _calls) {
        // The test is isActive() alone, without the on-hold check that holdAndAccept makes. The
        // loop again stops at the first match.
        if (other.get() != &call && other->isActive()) {
            Log::d("CallManager endAndAccept - hanging up active callId=" + other->id +
                   " to accept " + call.id);
            // The hang-up runs detached, so the answer below does not wait for it to finish.
            runDetached(other->hangup());
            break;
        }
    }
    if (call.direction == CallDirectionEnum::INBOUND)
        runDetached(call.answer(answerOptions()));
}

void CallManager::unholdCallExclusive(Call& target) {
    auto it = std::find_if(_callStack.begin(), _callStack.end(),
                           [&](const auto& c) { return c.get() == &target; });
    Log::d("CallManager: unholdCallExclusive - retrieving " + target.id +
           " (lumoraCallId=" + target.lumoraCallId() + " uuid5=" + target.uuid5 +
           "), total calls=" + std::to_string(_calls.size()));
    // Legs of a conference are meant to be live together, so retrieving one of them must not park
    // the others. A leg whose merge is still under way counts as well.
    if (target.isInConference || target.isMergingConference) {
        Log::d("CallManager: unholdCallExclusive - " + target.id +
               " is in a conference, leaving sibling legs active");
    } else {
        for (const auto& [id, other] : _calls) {
            // Siblings in a conference, or on their way into one, are passed over even when the
            // target is an ordinary call. With A active, B in a conference and C the target, A is
            // held, B is untouched and C is retrieved.
            if (other.get() == &target || !holdable(*other) || other->isInConference ||
                other->isMergingConference)
                continue;
            Log::d("CallManager: unholdCallExclusive - parking active sibling " + other->id +
                   " (uuid5=" + other->uuid5 + ") before retrieving " + target.id);
            other->hold();
        }
    }
    // Comes after the loop so that the siblings have been told to hold before the target is
    // retrieved.
    target.unhold();
    if (it != _callStack.end())
        moveToFront(*it);
}

// ---- consultation calls ---------------------------------------------------------------------

QCoro::Task<bool> CallManager::transferCall(Json participant) {
    // Frees the line for the consultation call by holding the first holdable call, then dials. The
    // result is that of call() itself; the transfer follows separately through attendedTransfer.
    if (hasActiveCalls()) {
        for (const auto& [id, other] : _calls) {
            if (holdable(*other)) {
                other->hold();
                break;
            }
        }
    }
    // Built before the wait: the compiler mishandles a braced initialiser inside a co_await.
    Json custom = {{"isAttemptingTransfer", true}};
    co_return co_await call(std::move(participant), std::move(custom));
}

QCoro::Task<bool> CallManager::add2Call(Json participant) {
    if (hasActiveCalls()) {
        for (const auto& [id, other] : _calls) {
            if (holdable(*other)) {
                other->hold();
                break;
            }
        }
    }
    // These marks set the new call apart from a transfer's consultation call; the holding above is
    // the same as in transferCall.
    Json custom = {{"isAttemptingConference", true}, {"add2Call", true}};
    co_return co_await call(std::move(participant), std::move(custom));
}

// ---- attended transfer ----------------------------------------------------------------------

void CallManager::attendedTransfer(Call& call, bool mark) {
    // The call passed in serves for this check alone. The two legs of the transfer are taken from
    // the ends of the stack.
    if (sessionEnded(call)) {
        Log::d("CallManager: Call has already ended, cannot perform attended transfer");
        return;
    }
    if (_callStack.empty())
        return;
    // With the consultation call B placed after A, the stack is [B, A]: A is the leg to be
    // transferred and B the one whose party is to receive it.
    auto oldest = _callStack.back();
    auto newest = _callStack.front();
    oldest->isAttemptingTransfer = mark;
    newest->isAttemptingTransfer = mark;
    Log::d("CallManager: Performing attended transfer from " + oldest->lumoraCallId() + " to " +
           newest->remote_identity());
    attemptSipStandardTransfer(oldest, newest, mark);
}

// Describes the consultation leg's dialog, so that the transferee's new call can replace it. Any
// missing part gives none, which sends the caller to the join-REFER instead of a REFER with an
// incomplete Replaces.
std::optional<CallManager::ReferPlan> CallManager::buildReferOptions(const Call& leg) {
    const std::string target = leg.remote_identity();
    if (target.empty()) {
        Log::d("CallManager: Cannot determine target extension for attended transfer");
        return std::nullopt;
    }
    const auto& session = *leg.session;
    std::string callId;
    // The dialog's Call-ID is that of the INVITE which opened it: our own request for an outbound
    // leg, the received one for an inbound leg. If neither is at hand it stays empty and is caught
    // below.
    if (leg.direction == CallDirectionEnum::OUTBOUND && session.initialRequest())
        callId = session.initialRequest()->call_id;
    else if (leg.direction == CallDirectionEnum::INBOUND && leg.invite())
        callId = std::string(leg.invite()->call_id.value_or(""));
    // The session's side of the dialog decides which tag is ours.
    const auto direction = session.direction();
    auto tag = [&](bool local, const char* name) -> std::optional<std::string> {
        if (!direction) {
            Log::d(std::string("CallManager: Error extracting ") + name +
                   " tag: the call's direction is not known");
            return std::nullopt;
        }
        const bool outgoing = *direction == Direction::outgoing;
        // The From tag belongs to whoever sent the INVITE. Outgoing: local true gives fromTag,
        // local false gives toTag. Incoming: local true gives toTag, local false gives fromTag.
        return local == outgoing ? session.fromTag() : session.toTag();
    };
    // Here From means our tag and To the far end's, whoever placed the call. Replaces is matched
    // from its recipient's side, where the to-tag is the recipient's own; that recipient is the
    // far end of this leg, so its tag has to be the to-tag.
    const auto fromTag = tag(true, "From");
    const auto toTag = tag(false, "To");
    if (callId.empty() || !fromTag || !toTag) {
        Log::d("CallManager: Missing required tags for Replaces header. CallID: " + callId +
               ", ToTag: " + toTag.value_or("null") + ", FromTag: " + fromTag.value_or("null"));
        return std::nullopt;
    }
    Log::d("CallManager: Using SIP Call-ID: " + callId + " (vs session.id: " + session.id() + ")");
    return ReferPlan{target, ReferReplaces{callId, *toTag, *fromTag}};
}

// Sends the REFER on the oldest leg's session, asking its party to call the newest leg's party
// with a Replaces for the consultation dialog.
void CallManager::attemptSipStandardTransfer(std::shared_ptr<Call> oldest,
                                             std::shared_ptr<Call> newest, bool mark) {
    const auto options = buildReferOptions(*newest);
    if (!options) {
        Log::d("CallManager: SIP standard transfer failed, falling back to TWC method");
        attemptTwcTransfer(oldest, newest, mark);
        return;
    }
    const ReferReplaces& replaces = options->replaces;
    const std::string& target = options->target;
    Log::d("CallManager: Attempting SIP standard transfer to: " + target + " with Replaces: " +
           replaces.call_id + ";to-tag=" + replaces.to_tag + ";from-tag=" + replaces.from_tag);
    const auto token = lifeToken();
    std::weak_ptr<Call> weakOld = oldest, weakNew = newest;
    // Runs when the REFER itself is refused, and then the join-REFER is tried. A failure reported
    // after the REFER was accepted goes to failedAtTransferee instead, which tries nothing
    // further.
    auto onFailure = [this, token, weakOld, weakNew, mark] {
        auto o = weakOld.lock();
        auto n = weakNew.lock();
        if (!token.alive() || !o || !n)
            return;
        Log::d(
            "CallManager: SIP standard transfer failed with status: refused, falling back to "
            "TWC method");
        attemptTwcTransfer(o, n, mark);
    };
    // The transferee's NOTIFYs tell how its call to the target went: once the target answered,
    // both our legs have done their part and end here (a target that honours Replaces ends the
    // consultation leg itself, one that does not would leave it up), as they do when no report
    // at all follows the REFER's 202; a target that could not be reached leaves both legs to
    // the user, told that the transfer failed.
    auto endBoth = [token, weakOld, weakNew](const char* why) {
        if (!token.alive())
            return;
        Log::d(std::string("CallManager: attended transfer done (") + why + ") - ending both legs");
        for (const auto& weak : {weakOld, weakNew})
            if (auto leg = weak.lock(); leg && !leg->isEnded && !sessionEnded(*leg))
                runDetached(leg->hangup());
    };
    auto failedAtTransferee = [this, token, weakOld, weakNew] {
        // The oldest leg must still be up, since the failure is told on it. The consultation leg
        // may have gone already, in which case its mark is simply skipped.
        auto o = weakOld.lock();
        if (!token.alive() || !o || o->isEnded)
            return;
        Log::d("CallManager: attended transfer failed at the transferee - both legs stay");
        o->isAttemptingTransfer = false;
        if (auto n = weakNew.lock())
            n->isAttemptingTransfer = false;
        notifyConferenceState(*o, CallStateEnum::CALL_CONFERENCED_FAIL, kMoveTransfer);
    };
    auto watch = watchTransferReports(clock(), token, kTransferReportMs, endBoth,
                                      "the transferee reached the target", failedAtTransferee);
    // Acceptance means that the transferee took the request, not that it reached the target. The
    // marks are cleared and the move announced now, but the legs stay up until a report or the
    // timer ends them. A CALL_CONFERENCED_FAIL can therefore still follow this CALL_CONFERENCED.
    auto onSuccess = [this, token, weakOld, weakNew, whenTaken = watch.whenTaken] {
        auto o = weakOld.lock();
        auto n = weakNew.lock();
        if (!token.alive() || !o)
            return;
        Log::d("CallManager: SIP standard attended transfer REFER accepted");
        o->isAttemptingTransfer = false;
        if (n)
            n->isAttemptingTransfer = false;
        notifyConferenceState(*o, CallStateEnum::CALL_CONFERENCED, kMoveTransfer);
        whenTaken();
    };
    // A REFER that throws while being sent is treated like a refused one and leads to the same
    // fall-back.
    try {
        SessionOptions referOptions;
        referOptions.replaces = replaces;
        referOptions.eventHandlers = watch.handlers;
        oldest->session->refer(target, referOptions, onSuccess, onFailure);
    } catch (const std::exception& error) {
        Log::d(std::string("CallManager: Error sending SIP standard REFER: ") + error.what() +
               ", falling back to TWC method");
        attemptTwcTransfer(oldest, newest, mark);
    }
}

void CallManager::attemptTwcTransfer(std::shared_ptr<Call> oldest, std::shared_ptr<Call> newest,
                                     bool mark) {
    Log::d("CallManager: Attempting TWC-based attended transfer");
    oldest->isAttemptingTransfer = mark;
    newest->isAttemptingTransfer = mark;
    // The roles are the reverse of the standard transfer: the newest leg gets the REFER and is
    // sent to the oldest leg's platform call. A lumoraCallId of 123 gives the target "twc123".
    const std::string target = "twc" + oldest->lumoraCallId();
    Log::d("CallManager: Sending TWC REFER to: " + target);
    const auto token = lifeToken();
    std::weak_ptr<Call> weakOld = oldest, weakNew = newest;
    auto clear = [weakOld, weakNew] {
        if (auto o = weakOld.lock())
            o->isAttemptingTransfer = false;
        if (auto n = weakNew.lock())
            n->isAttemptingTransfer = false;
    };
    auto onSuccess = [this, token, weakOld, clear] {
        auto o = weakOld.lock();
        if (!token.alive() || !o)
            return;
        Log::d("CallManager: TWC attended transfer REFER accepted");
        clear();
        // Must be set before afterJoin starts, because the listener in waitForInviteAfterRefer
        // ignores every INVITE while this flag is false.
        o->isInConference = true;
        notifyConferenceState(*o, CallStateEnum::CALL_CONFERENCED, kMoveTransfer);
        // With false, afterJoin just waits and unholds; the outcome has been announced above and
        // must not be told again as a merge.
        runDetached(afterJoin(o, false));
    };
    // There is no further method to fall back on, so a refusal here is reported to the user as a
    // failed transfer.
    auto onFailure = [this, token, weakOld, clear] {
        auto o = weakOld.lock();
        if (!token.alive() || !o)
            return;
        Log::d("CallManager: TWC attended transfer also failed with status: refused");
        clear();
        notifyConferenceState(*o, CallStateEnum::CALL_CONFERENCED_FAIL, kMoveTransfer);
    };
    try {
        newest->session->refer(target, {}, onSuccess, onFailure);
    } catch (const std::exception& error) {
        Log::d(std::string("CallManager: Error sending TWC REFER: ") + error.what());
        clear();
        notifyConferenceState(*oldest, CallStateEnum::CALL_CONFERENCED_FAIL, kMoveTransfer);
    }
}

// ---- blind transfer -------------------------------------------------------------------------

void CallManager::blindTransfer(const std::shared_ptr<Call>& call, const std::string& target) {
    const auto token = lifeToken();
    std::weak_ptr<Call> weak = call;
    // Uses nothing of the manager, so the weak hold is enough here and no token is needed. A call
    // that is already over is left alone, as the far end may hang up first.
    auto end = [weak](const char* why) {
        auto c = weak.lock();
        if (!c || c->isEnded || sessionEnded(*c))
            return;
        Log::d("CallManager: blind transfer of " + c->id + " done (" + why + ") - ending our call");
        runDetached(c->hangup());
    };
    // Serves three cases: a refused REFER, a failure reported by the transferee and an exception
    // on sending. It uses the manager through this, hence the token check.
    auto failed = [this, token, weak] {
        auto c = weak.lock();
        if (!token.alive() || !c || c->isEnded || sessionEnded(*c))
            return;
        Log::d("CallManager: blind transfer of " + c->id + " failed - the call goes on");
        notifyConferenceState(*c, CallStateEnum::CALL_CONFERENCED_FAIL, kMoveTransfer);
    };
    auto watch =
        watchTransferReports(clock(), token, kTransferReportMs, end, "the target answered", failed);
    SessionOptions options;
    options.eventHandlers = watch.handlers;
    try {
        // The 202 only starts the report timer; no listener is told of it. The call stays up until
        // the transferee reports success or the timer finds that no report came.
        call->session->refer(target, options, watch.whenTaken, failed);
    } catch (const std::exception& error) {
        Log::d(std::string("CallManager: Error sending blind transfer REFER: ") + error.what());
        failed();
    }
}

// ---- after an accepted join -----------------------------------------------------------------

QCoro::Task<> CallManager::waitForInviteAfterRefer(std::shared_ptr<Call> call) {
    // The listener and the timer hold copies of this one completion. Whichever comes first
    // completes it, and the isCompleted() checks keep the other from completing it again.
    Completion<Nothing> done;
    std::weak_ptr<Call> weak = call;
    auto subscription = _callEventStream.listen([weak, done](const CallManagerEvent& e) mutable {
        auto c = weak.lock();
        // The event's session is not compared with the call: a CALL_INITIATION with any session
        // ends the wait, as long as the call still exists and is marked as in a conference.
        if (done.isCompleted() || e.type != CallStateEnum::CALL_INITIATION || !e.session || !c ||
            !c->isInConference)
            return;
        Log::d("Detected incoming INVITE after REFER - conference setup in progress");
        done.complete({});
    });
    auto timer = setTimeout(
        clock(),
        [done]() mutable {
            if (done.isCompleted())
                return;
            Log::d("Timeout waiting for INVITE after REFER");
            // A timeout ends the wait just as an INVITE does, so the caller goes on either way and
            // cannot tell which it was.
            done.complete({});
        },
        kInviteAfterReferMs);
    co_await done;
    // One of the two is still pending at this point. Without this clean-up the listener would go
    // on hearing of later calls, and the timer would run on for nothing.
    subscription.cancel();
    clearTimeout(timer);
}

QCoro::Task<> CallManager::afterJoin(std::shared_ptr<Call> host, bool notifyConference) {
    // Taken before the first wait, because the manager may be gone after any of them; members may
    // be touched again only once the token has been checked. The host itself is kept alive by the
    // coroutine's parameter.
    const auto token = lifeToken();
    co_await waitForInviteAfterRefer(host);
    if (!token.alive())
        co_return;
    if (host->isOnHold())
        unholdAfterMerge(host);
    if (!notifyConference)
        co_return;
    // Refreshes whichever call is at the front after the wait, which need not be the host. The
    // session is a parameter and not a capture because the lambda object is a temporary:
    // parameters live on in the coroutine's frame, captures would not.
    if (!_callStack.empty())
        runDetached([](std::shared_ptr<RTCSession> session) -> QCoro::Task<> {
            co_await session->refreshAudioTracks();
        }(_callStack.front()->session));
    co_await delay(clock(), std::chrono::milliseconds(kConferenceNotifyMs));
    if (token.alive())
        notifyConferenceState(*host, CallStateEnum::CALL_CONFERENCED, kMoveMerge);
}

// ---- merges ---------------------------------------------------------------------------------

void CallManager::conferenceMade(const std::shared_ptr<Call>& host, const Call* merged,
                                 std::string discardReason, const std::string& details) {
    // Set before afterJoin is started below, whose wait for the INVITE depends on it.
    host->isInConference = true;
    ensureMediaStreamDiscarded(std::move(discardReason));
    host->conferenceCdrCallId = host->cdrCallId;
    // Null when the joined leg was gone by the time its REFER was accepted; the host then keeps
    // its own participants.
    if (merged)
        appendParticipants(*host, *merged);
    Log::printWrapped("Call Conference Success: " + details);
    reportAppEvent("calls merged");
    runDetached(afterJoin(host, true));
}

void CallManager::conferenceFailed(std::weak_ptr<Call> host, const std::string& details) {
    Log::printWrapped("CallManager: Call Conference Failed: " + details);
    // The log entry is written at once, but the listeners hear of the failure only after this
    // delay. If the host or the manager has gone by then, nothing is told.
    setTimeout(
        clock(),
        [this, token = lifeToken(), host] {
            if (auto c = host.lock(); c && token.alive())
                notifyConferenceState(*c, CallStateEnum::CALL_CONFERENCED_FAIL, kMoveMerge);
        },
        kMergeFailNotifyMs);
}

QCoro::Task<> CallManager::mergeToConference(std::shared_ptr<Call> call) {
    if (call->isEnded || sessionEnded(*call)) {
        Log::d("Call has already ended");
        co_return;
    }
    // An external number placed from here joins the host leg's platform call; anything else is
    // merged the other way round.
    const bool external = call->remote_identity().size() > 6 &&
                          call->direction != CallDirectionEnum::INBOUND && !_callStack.empty() &&
                          !_callStack.back()->isQueueCall();
    if (!external) {
        co_await mergeToExtension(call);
        co_return;
    }
    // Set before the delay so that an unholdCallExclusive arriving meanwhile already treats this
    // leg as part of a conference and does not park its siblings or the leg itself.
    call->isMergingConference = true;
    clearTransferMarks(*call);
    moveToFront(call);
    // After the move the front is the call passed in. With the stack [B, A] and B merging, B's
    // session gets the REFER to "twc" plus A's id, and A becomes the host.
    auto joining = _callStack.front();
    auto host = _callStack.back();
    const std::string details = conferenceDetails(*joining, *host);
    Log::d("CallManager: Call Conference: " + details);
    const auto token = lifeToken();
    co_await delay(clock(), std::chrono::milliseconds(kMergeReferDelayMs));
    if (!token.alive())
        co_return;
    std::weak_ptr<Call> weakJoin = joining, weakHost = host;
    auto onSuccess = [this, token, weakJoin, weakHost, details] {
        auto j = weakJoin.lock();
        auto h = weakHost.lock();
        if (!token.alive() || !j || !h)
            return;
        j->isMergingConference = false;
        conferenceMade(h, j.get(), "conference-join", details);
    };
    auto onFailure = [this, token, weakJoin, weakHost, details] {
        auto j = weakJoin.lock();
        if (!token.alive())
            return;
        // The joining leg may have gone, but the failure is still passed on, because it is the
        // host on which it is told.
        if (j) {
            j->isMergingConference = false;
            clearTransferMarks(*j);
        }
        conferenceFailed(weakHost, details);
    };
    joining->session->refer("twc" + host->lumoraCallId(), {}, onSuccess, onFailure);
}

QCoro::Task<> CallManager::mergeToExtension(std::shared_ptr<Call> call) {
    // Checked here as well, so the method does not depend on its caller having done so.
    if (call->isEnded || sessionEnded(*call)) {
        Log::d("Call has already ended");
        co_return;
    }
    call->isMergingConference = true;
    clearTransferMarks(*call);
    moveToFront(call);
    // The opposite of mergeToConference: the call passed in is the host and the oldest leg is sent
    // into it. With [B, A] and B merging, A's session gets the REFER to "twc" plus B's id.
    auto oldest = _callStack.back();
    const std::string details = conferenceDetails(*oldest, *call);
    Log::d("CallManager: Call Conference: " + details);
    const auto token = lifeToken();
    co_await delay(clock(), std::chrono::milliseconds(kMergeReferDelayMs));
    if (!token.alive())
        co_return;
    std::weak_ptr<Call> weakHost = call;
    std::weak_ptr<Call> weakOld = oldest;
    auto onSuccess = [this, token, weakHost, weakOld, details] {
        // Only the host is needed to complete the merge. If the oldest leg has gone,
        // conferenceMade gets a null pointer and adds no participants.
        auto h = weakHost.lock();
        auto o = weakOld.lock();
        if (!token.alive() || !h)
            return;
        h->isMergingConference = false;
        clearTransferMarks(*h);
        conferenceMade(h, o.get(), "conference-refer", details);
    };
    auto onFailure = [this, token, weakHost, details] {
        auto h = weakHost.lock();
        if (!token.alive() || !h)
            return;
        h->isMergingConference = false;
        clearTransferMarks(*h);
        conferenceFailed(weakHost, details);
    };
    oldest->session->refer("twc" + call->lumoraCallId(), {}, onSuccess, onFailure);
}

}  // namespace vennari::sip
