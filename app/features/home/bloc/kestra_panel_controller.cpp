#include "app/features/home/bloc/kestra_panel_controller.h"

#include <cmath>
#include <utility>

#include "app/bloc/kestra_panel_visibility.h"
#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/features/assistant/domain/entities/call_plan_form_data.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

const char* phaseName(KestraPhase phase) {
    switch (phase) {
        case KestraPhase::closed:
            return "_KestraPhase.closed";
        case KestraPhase::opening:
            return "_KestraPhase.opening";
        case KestraPhase::open:
            return "_KestraPhase.open";
        case KestraPhase::closing:
            return "_KestraPhase.closing";
    }
    return "_KestraPhase.closed";
}

using callbloc::CallInfo;
using callbloc::Json;

std::string textOf(const Json& map, const char* key) {
    if (!map.is_object())
        return "";
    auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return "";
    if (it->is_string())
        return it->get<std::string>();
    return it->dump();
}

// The first party that is a contact or has a number longer than an extension.
std::optional<Json> firstExternalParticipant(const CallInfo& call) {
    for (const auto& p : call.participants) {
        const auto type = ascii::lower(textOf(p, "participantType"));
        if (type == "contact" || textOf(p, "number").size() > 6)
            return p;
    }
    return std::nullopt;
}

// A live call that was merged into a conference and is not being hung up.
bool isLiveConferenceCall(const CallInfo& call) {
    return call.isInConference && !call.isHangingUp && !call.isEnded;
}

}  // namespace

KestraPanelController::KestraPanelController(AppBloc& appBloc, Clock& clock, WindowControl* window,
                                             std::function<bool()> inActiveCall,
                                             callbloc::KestraCallFacts* facts)
    : Cubit("KestraPanel", KestraPanelState{}),
      _appBloc(appBloc),
      _clock(clock),
      _window(window),
      _inActiveCall(std::move(inActiveCall)),
      _facts(facts) {
    if (_window)
        _animator.emplace(clock, *_window);
    kestra_panel_visibility::setVisible(false);
    _appStates = appBloc.listen([this](const AppState& s) { onAppState(s); });
    if (_facts)
        _recordingBegan = _facts->onRecordingBegan([this] { retryConferenceOpening(); });
}

KestraPanelController::~KestraPanelController() {
    kestra_panel_visibility::setVisible(false);
}

bool KestraPanelController::panelVisible() {
    return kestra_panel_visibility::visible();
}

bool KestraPanelController::keepOpen() const {
    const auto* held = state().shown ? &*state().shown : _pending ? &*_pending : nullptr;
    const auto* request = held ? held->as<appstate::Assistant>() : nullptr;
    return request && request->keepOpenOnCallStart;
}

const AppState* KestraPanelController::heldState() const {
    if (state().shown)
        return &*state().shown;
    return _pending ? &*_pending : nullptr;
}

std::vector<std::string> KestraPanelController::conferenceKeysOf(const CallInfo& call) {
    std::vector<std::string> keys{"obj:" + call.id};
    auto cdr = ascii::trim(call.cdrCallId);
    if (!cdr.empty())
        keys.push_back("cdr:" + cdr);
    return keys;
}

bool KestraPanelController::boundToLiveMergedConference() const {
    if (!_facts || !heldState() || _revealedConferenceKeys.empty())
        return false;
    for (const auto& call : _facts->liveCalls()) {
        if (!isLiveConferenceCall(call))
            continue;
        for (const auto& key : conferenceKeysOf(call))
            if (_revealedConferenceKeys.count(key))
                return true;
    }
    return false;
}

bool KestraPanelController::isEngagedCallState(const callbloc::CallState& state) {
    using Kind = callbloc::CallState::Kind;
    switch (state.kind) {
        case Kind::Conference:
        case Kind::Confirmed:
        case Kind::Accepted:
        case Kind::Connected:
            return true;
        case Kind::Connecting:
            return !(state.call && state.call->isIncoming() && !state.call->isEstablished);
        default:
            return false;
    }
}

void KestraPanelController::callStateChanged(const callbloc::CallState& next) {
    bool wasEngaged = std::exchange(_callEngaged, isEngagedCallState(next));
    if (wasEngaged || !_callEngaged)
        return;
    auto phase = state().phase;
    if (phase != KestraPhase::open && phase != KestraPhase::opening)
        return;
    std::string line =
        std::string("[KestraToggle] Call engaged while panel phase=") + phaseName(phase);
    if (keepOpen()) {
        Log::d(line + " — keepOpenOnCallStart set, leaving panel open");
        reportAppEvent("assistant kept open for the call");
        return;
    }
    if (boundToLiveMergedConference()) {
        Log::d(line + " — merged conference still live, leaving panel open");
        return;
    }
    Log::d(line + " → auto-dismissing Kestra panel");
    _appBloc.add(AppDismissKestraInsightsEvent{});
}

void KestraPanelController::followCallState(const callbloc::CallState& next) {
    callStateChanged(next);
    if (next.kind == callbloc::CallState::Kind::Conference && next.call)
        maybeOpenForMergedConference(*next.call);
}

// Outbound as the user sees it: dialled out, a campaign call, a desk-phone click-to-call, or
// the live feed's ongoing outbound call of the user.
bool KestraPanelController::isLogicallyOutboundCall(const CallInfo& call) const {
    if (call.isOutgoing() || call.isCampaignCall)
        return true;
    if (!_facts)
        return false;
    if (!ascii::trim(_facts->clickToCallContactId()).empty())
        return true;
    auto ongoing = ascii::trim(_facts->ongoingOutboundCallId());
    return !ongoing.empty() &&
           (ongoing == ascii::trim(call.lumoraCallId) || ongoing == ascii::trim(call.cdrCallId));
}

void KestraPanelController::recordingStarted(const std::string& callId) {
    if (!_facts)
        return;
    std::optional<CallInfo> call;
    for (auto& live : _facts->liveCalls())
        if (live.id == callId)
            call = std::move(live);
    if (!call)
        return;
    if (!isLogicallyOutboundCall(*call)) {
        Log::d("[KestraAutoOpen] call is not (logically) outbound — skipping sipDirection=" +
               sip::toString(call->direction));
        return;
    }
    if (!_facts->isKestraCallEnabled())
        return;
    std::optional<Json> external =
        call->isInConference ? firstExternalParticipant(*call) : std::nullopt;
    std::optional<Json> party = external;
    if (!party && !call->participants.empty())
        party = call->participants.front();
    auto contactId = ascii::trim(party ? textOf(*party, "id") : "");
    auto phone = ascii::trim(external ? textOf(*external, "number") : call->remoteIdentity);
    if (contactId.empty() && phone.empty())
        return;
    auto key = !call->id.empty() ? call->id : contactId + "|" + phone;
    if (_lastSavedPlanKey == key)
        return;
    _lastSavedPlanKey = key;
    runDetached(openForSavedPlan(contactId, phone));
}

QCoro::Task<> KestraPanelController::openForSavedPlan(std::string contactId, std::string phone) {
    auto token = lifeToken();
    bool active = false;
    try {
        auto lookup = _facts->hasActiveCallPlan(contactId, phone);
        active = co_await std::move(lookup);
    } catch (const std::exception& error) {
        if (token.alive())
            Log::d("[KestraAutoOpen] plan lookup failed contactId=" + contactId +
                   " phone=" + phone + " error=" + error.what());
        co_return;
    }
    if (!token.alive())
        co_return;
    if (!active) {
        Log::d("[KestraAutoOpen] no active plan for contactId=" + contactId + " phone=" + phone +
               " — panel stays closed");
        co_return;
    }
    auto phase = state().phase;
    if (phase == KestraPhase::open || phase == KestraPhase::opening) {
        Log::d("[KestraAutoOpen] panel already open/opening — skipping");
    } else if (isInActiveCall()) {
        Log::d("[KestraAutoOpen] active plan found — auto-opening panel contactId=" + contactId +
               " phone=" + phone);
        AppShowKestraInsightsEvent show{contactId, phone, true};
        show.freshCallOpen = true;
        _appBloc.add(std::move(show));
    } else {
        Log::d("[KestraAutoOpen] call ended before plan lookup resolved — skipping");
    }
}

void KestraPanelController::maybeOpenForMergedConference(const CallInfo& call) {
    if (!_facts)
        return;
    const auto cdr = call.cdrCallId;
    const auto keys = conferenceKeysOf(call);
    for (const auto& key : keys) {
        if (_revealedConferenceKeys.count(key)) {
            Log::d(
                "[KestraConference] auto-open skipped — already revealed once for this "
                "conference (cdrCallId=" +
                cdr + ")");
            return;
        }
    }
    if (!_facts->isKestraCallEnabled()) {
        Log::d("[KestraConference] auto-open skipped — Kestra not enabled");
        return;
    }
    auto trimmedCdr = ascii::trim(cdr);
    if (!call.isRecorded && !_facts->wasRecordingStartedForCall(trimmedCdr)) {
        Log::d("[KestraConference] auto-open deferred — recording not started yet (cdrCallId=" +
               cdr + ")");
        return;
    }
    // A refusal on this call or on any other live call counts, as the call layer counts it.
    bool denied = call.recordingConsent == false;
    for (const auto& other : _facts->liveCalls())
        denied = denied || other.recordingConsent == false;
    if (denied || _facts->wasRecordingConsentDeniedForCall(trimmedCdr)) {
        Log::d("[KestraConference] auto-open skipped — recording consent denied (cdrCallId=" + cdr +
               ")");
        return;
    }
    auto participant = firstExternalParticipant(call);
    if (!participant) {
        Log::d("[KestraConference] auto-open skipped — all-internal conference (cdrCallId=" + cdr +
               ")");
        return;
    }
    _revealedConferenceKeys.insert(keys.begin(), keys.end());
    std::string contactId = textOf((*participant)["data"], "id");
    if (contactId.empty() && call.contact)
        contactId = call.contact->id;
    if (contactId.empty())
        contactId = textOf(*participant, "id");
    contactId = ascii::trim(contactId);
    const auto phone = textOf(*participant, "number");
    const auto shownId = contactId.empty() ? std::string("<none>") : contactId;
    auto phase = state().phase;
    const auto* held = heldState();
    const auto* heldRequest = held ? held->as<appstate::Assistant>() : nullptr;
    if ((phase == KestraPhase::open || phase == KestraPhase::opening) && heldRequest) {
        auto heldPhone = normalizePhoneKey(heldRequest->phoneNumber);
        bool sameContact = !contactId.empty() && contactId == heldRequest->contactId;
        bool samePhone = !heldPhone.empty() && heldPhone == normalizePhoneKey(phone);
        if (sameContact || samePhone) {
            Log::d(
                "[KestraConference] auto-open skipped — panel already open for this contact "
                "(contactId=" +
                shownId + " phone=" + phone + " phase=" + phaseName(phase) + ")");
            return;
        }
    }
    Log::d("[KestraConference] conference merged — auto-revealing RE Vuvoruzov cdrCallId=" + cdr +
           " contactId=" + shownId + " phone=" + phone + " phase=" + phaseName(phase));
    _facts->trackOpenedForConference(cdr, contactId);
    _appBloc.add(AppShowKestraInsightsEvent{contactId, phone, false});
}

void KestraPanelController::retryConferenceOpening() {
    if (!_facts)
        return;
    for (const auto& call : _facts->liveCalls())
        if (isLiveConferenceCall(call))
            maybeOpenForMergedConference(call);
}

void KestraPanelController::onAppState(const AppState& next) {
    auto phase = state().phase;
    if (next.kind == AppStateKind::ShowKestraInsights) {
        static const appstate::Assistant kNone;
        const auto* given = next.as<appstate::Assistant>();
        const auto& request = given ? *given : kNone;
        Log::d(std::string("[KestraToggle] HomeScreen listener received Show phase=") +
               phaseName(phase) + " contactId=" + request.contactId);
        if (phase == KestraPhase::closed || phase == KestraPhase::closing) {
            _pending = next;
            runDetached(runOpenSequence());
        } else {
            Log::d("[KestraToggle] Show ignored (already open/opening); swapping context only");
            _pending = next;
            auto swapped = state();
            swapped.shown = next;
            set(swapped);
            if ((_inActiveCall && _inActiveCall()) || request.keepOpenOnCallStart)
                runDetached(widenWindow());
        }
    } else if (next.kind == AppStateKind::DismissKestraInsights) {
        Log::d(std::string("[KestraToggle] HomeScreen listener received Dismiss phase=") +
               phaseName(phase));
        if (phase == KestraPhase::open || phase == KestraPhase::opening)
            runDetached(runCloseSequence());
        else
            Log::d("[KestraToggle] Dismiss ignored (panel already closed/closing)");
    }
}

QCoro::Task<> KestraPanelController::runOpenSequence() {
    auto token = lifeToken();
    Log::d(std::string("[KestraToggle] _runOpenSequence START phase=") + phaseName(state().phase) +
           " pendingNull=" + (_pending ? "false" : "true") +
           " currentStateNull=" + (state().shown ? "false" : "true"));
    auto next = state();
    next.phase = KestraPhase::opening;
    next.shown = _pending;
    next.dividerVisible = true;
    set(next);
    kestra_panel_visibility::setVisible(true);
    co_await delay(_clock, kFade);
    if (!token.alive())
        co_return;
    if (!_pending) {
        Log::d("[KestraToggle] _runOpenSequence: dismiss arrived during divider fade — reversing.");
        auto back = state();
        back.phase = KestraPhase::closing;
        back.dividerVisible = false;
        set(back);
        co_await delay(_clock, kFade);
        if (!token.alive())
            co_return;
        auto closed = state();
        closed.shown.reset();
        closed.phase = KestraPhase::closed;
        set(closed);
        kestra_panel_visibility::setVisible(false);
        co_return;
    }
    auto content = state();
    content.contentVisible = true;
    set(content);
    co_await widenWindow();
    if (!token.alive())
        co_return;
    if (!_pending) {
        Log::d(
            "[KestraToggle] _runOpenSequence: dismiss arrived during window resize — running "
            "close sequence");
        co_await runCloseSequence();
        co_return;
    }
    auto open = state();
    open.phase = KestraPhase::open;
    set(open);
    Log::d(std::string("[KestraToggle] _runOpenSequence DONE phase=") + phaseName(state().phase));
    reportAppEvent("assistant opened");
}

QCoro::Task<> KestraPanelController::runCloseSequence() {
    auto token = lifeToken();
    Log::d(std::string("[KestraToggle] _runCloseSequence START phase=") + phaseName(state().phase));
    auto next = state();
    next.phase = KestraPhase::closing;
    next.contentVisible = false;
    _pending.reset();
    set(next);
    kestra_panel_visibility::setVisible(false);
    co_await narrowWindow();
    if (!token.alive())
        co_return;
    if (state().phase != KestraPhase::closing) {
        Log::d(std::string("[KestraToggle] _runCloseSequence aborted after window resize — phase "
                           "changed to ") +
               phaseName(state().phase));
        co_return;
    }
    auto divider = state();
    divider.dividerVisible = false;
    set(divider);
    co_await delay(_clock, kFade);
    if (!token.alive())
        co_return;
    if (state().phase == KestraPhase::closing) {
        auto closed = state();
        closed.shown.reset();
        closed.phase = KestraPhase::closed;
        set(closed);
        Log::d(std::string("[KestraToggle] _runCloseSequence DONE phase=") +
               phaseName(state().phase));
        reportAppEvent("assistant closed");
    } else {
        Log::d(std::string("[KestraToggle] _runCloseSequence aborted after divider fade — phase "
                           "changed to ") +
               phaseName(state().phase));
    }
}

// Widened only during a call or when the request asks to stay open; the maximum goes up before
// the minimum, so the minimum never exceeds it. A failing window call is logged and skipped.
QCoro::Task<> KestraPanelController::widenWindow() {
    bool inCall = _inActiveCall && _inActiveCall();
    if (!_window || (!inCall && !keepOpen()))
        co_return;
    auto token = lifeToken();
    try {
        if (!_sizeBefore)
            _sizeBefore = _window->size();
    } catch (const std::exception& error) {
        Log::d(std::string("Kestra window size capture failed: ") + error.what());
    }
    try {
        _window->setMaximumSize(kOpenMaximum);
        _maxPushed = true;
    } catch (const std::exception& error) {
        Log::d(std::string("Kestra window max push failed: ") + error.what());
    }
    try {
        _window->setMinimumSize(kOpenMinimum);
        _minPushed = true;
    } catch (const std::exception& error) {
        Log::d(std::string("Kestra window min push failed: ") + error.what());
    }
    try {
        auto from = _sizeBefore ? *_sizeBefore : _window->size();
        if (from.width < kOpenMaximum.width) {
            auto widening = _animator->animateTo(from, {kOpenMaximum.width, from.height});
            co_await std::move(widening);
        }
    } catch (const std::exception& error) {
        if (token.alive())
            Log::d(std::string("Kestra window resize (open) failed: ") + error.what());
    }
}

// The minimum comes down before the narrowing, the maximum only after it.
QCoro::Task<> KestraPanelController::narrowWindow() {
    if (!_window)
        co_return;
    auto token = lifeToken();
    if (_minPushed) {
        _minPushed = false;
        try {
            _window->setMinimumSize(kClosedMinimum);
        } catch (const std::exception& error) {
            Log::d(std::string("Kestra window min restore failed: ") + error.what());
        }
    }
    auto before = std::exchange(_sizeBefore, std::nullopt);
    if (before) {
        try {
            auto current = _window->size();
            if (std::abs(current.width - before->width) >= 1) {
                auto back = _animator->animateTo(current, {before->width, current.height});
                co_await std::move(back);
            }
        } catch (const std::exception& error) {
            if (token.alive())
                Log::d(std::string("Kestra window resize (close) failed: ") + error.what());
        }
        if (!token.alive())
            co_return;
    }
    // A show that arrived during the narrowing widened the window again and pushed its own
    // maximum: lowering it now would squeeze the open panel; the next close lowers it.
    if (_maxPushed && state().phase == KestraPhase::closing) {
        _maxPushed = false;
        try {
            _window->setMaximumSize(kClosedMaximum);
        } catch (const std::exception& error) {
            Log::d(std::string("Kestra window max restore failed: ") + error.what());
        }
    }
}

}  // namespace vennari
