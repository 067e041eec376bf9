// The application state holder's deep links: dialling, answering, declining and ending a call,
// opening a text thread, a conversation, a call's details, and bringing the window forward.
#include "app/bloc/app_bloc.h"

#include <chrono>
#include <string>

#include "app/bloc/app_bloc_support.h"
#include "app/bloc/kestra_panel_visibility.h"
#include "app/core/state/delay.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

// A link's text trimmed; none when it is missing or blank.
std::optional<std::string> present(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    auto value = ascii::trim(*text);
    return value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
}

// The link's name for an owned thread: its own contact name when it has one, else `fallback`.
Thread withNameFromLink(Thread thread, const std::string& fallback) {
    // An empty fallback is not stored, so a thread without a name stays unnamed and never gets a
    // blank name from the link.
    if ((!thread.contactName || thread.contactName->empty()) && !fallback.empty())
        thread.contactName = fallback;
    return thread;
}

}  // namespace

// Goes through the overload that unpacks the variant, so the sign-in check and the panel dismissal
// run for each link's concrete type. The callback captures this holder, which is why the
// subscription is kept in a member.
void AppBloc::listenToDeepLinks(BroadcastStream<AppRouteDeepLinkEvent>& stream) {
    _deepLinkSubscription =
        stream.listen([this](const AppRouteDeepLinkEvent& event) { addDeepLink(event); });
}

void AppBloc::logLinkDropped() {
    Log::d("AppBloc: link dropped, no user is signed in");
}

// Chosen over the template for dial links. The plan test has to agree with executePlan in
// openAssistantForDialLink, or the panel would be closed just before that method wants it open. A
// callPlanId of only spaces, with both flags false, counts as no plan, and the panel closes.
void AppBloc::dismissKestraForDeeplink(const AppRouteDeepLinkDialEvent& event) {
    bool planDue = !ascii::trim(event.callPlanId.value_or("")).empty() || event.executeCallPlan;
    if (planDue || event.openInsightSummary) {
        Log::d(std::string("AppBloc: keeping the assistant panel for the dial link (plan=") +
               (planDue ? "true" : "false") +
               " openInsightSummary=" + (event.openInsightSummary ? "true" : "false") + ")");
        return;
    }
    dismissKestraInsightsIfOpen();
}

// addDeepLink calls this before it adds the link, so the dismissal comes ahead of the link's own
// event and cannot close a panel that the link opens.
void AppBloc::dismissKestraInsightsIfOpen() {
    if (!kestra_panel_visibility::visible())
        return;
    Log::d("AppBloc: dismissing the assistant panel for an incoming link");
    reportAppEvent("assistant dismissed for a link");
    add(AppDismissKestraInsightsEvent{});
}

// Polls the call manager every 500 ms for up to 15 seconds and returns true at the first check
// that finds it registered. False means either a timeout or that the holder went away, so the
// caller has to check its emitter before touching members.
QCoro::Task<bool> AppBloc::waitForRegistration() {
    using namespace std::chrono;
    Log::d("AppBloc: Waiting for SIP registration to complete...");
    // Taken before the first suspension, while the holder is certainly alive.
    auto token = lifeToken();
    auto start = _clock.monotonic();
    auto elapsedMs = [&] {
        return std::to_string(duration_cast<milliseconds>(_clock.monotonic() - start).count());
    };
    while (_clock.monotonic() - start < seconds(15)) {
        auto* calls = _ports.callManager;
        if (calls && calls->hasUserAgent() && calls->isRegistered()) {
            Log::d("AppBloc: SIP registration complete after " + elapsedMs() + "ms");
            co_return true;
        }
        co_await delay(_clock, milliseconds(500));
        // The holder may have gone during the delay. This test must come before the loop condition
        // and the log lines, since both read _clock through this.
        if (!token.alive())
            co_return false;
    }
    Log::d("AppBloc: SIP registration timed out after " + elapsedMs() + "ms");
    co_return false;
}

// The event is taken by value because its fields are read after the wait, which can last about 15
// seconds. The soft phone, the desk phone and the assistant are then handled in turn, each under
// its own conditions, so one being skipped does not stop the next.
QCoro::Task<> AppBloc::onDialLink(AppRouteDeepLinkDialEvent e, Emitter<AppState> emit) {
    Log::printWrapped("Handling dial deep link: " + e.number.value_or(""));
    bool registered = co_await waitForRegistration();
    if (emit.isDone())
        co_return;
    // A sign-out may have happened during the wait: a call is placed only for a signed-in user.
    if (!ServiceClient::isLoggedIn)
        co_return;
    // The attached holders are read only now, after the wait, because they can attach or detach
    // while it runs.
    if (registered && _ports.shell && _ports.shell->mounted() && _attached->calls)
        _attached->calls->placeClickToCall(appbloc::C2CSoftPhoneCallEvent{
            // The fields are positional: here extensionC2cMode comes before crmContactId, while
            // the desk phone event below has them the other way round. Keep each list in the order
            // of its own event.
            e.number, e.contactId, e.contactFullName, e.contactFirstName, e.contactLastName,
            e.bullhornContactId, e.vincereContactId, e.salesForceContactId, e.contactDeepLinkUrl,
            e.extensionC2cMode, e.crmContactId, e.callPlanId, e.executeCallPlan});
    // Also without a registration: the desk phone may take the call.
    if (_ports.shell && _ports.shell->mounted() && _attached->deskPhone)
        _attached->deskPhone->clickToCall(appbloc::DeskPhoneC2CCallEvent{
            e.number, e.contactId, e.contactFullName, e.contactFirstName, e.contactLastName,
            e.bullhornContactId, e.vincereContactId, e.salesForceContactId, e.contactDeepLinkUrl,
            e.crmContactId, e.extensionC2cMode});
    // openAssistantForDialLink uses the shell without a null check, so this test is its
    // precondition.
    if (_ports.shell && _ports.shell->mounted())
        openAssistantForDialLink(e);
}

// Whether or not the call was placed: a link that runs a plan opens the assistant on the
// keypad, kept open once the call starts; one that asks for the summary resets an open panel.
void AppBloc::openAssistantForDialLink(const AppRouteDeepLinkDialEvent& e) {
    auto contactId = ascii::trim(e.contactId.value_or(""));
    auto planId = ascii::trim(e.callPlanId.value_or(""));
    // The contact id wins over the plan id: contact "c1" with plan "p7" gives "c1", and a blank
    // contact gives "p7". With neither the key is empty, and the phone number alone must identify
    // the call.
    auto planKey = !contactId.empty() ? contactId : planId;
    auto phone = ascii::trim(e.number.value_or(""));
    bool executePlan = !planId.empty() || e.executeCallPlan;
    bool visible = kestra_panel_visibility::visible();
    // A plan takes precedence over the summary, and a summary request never opens a closed panel.
    bool summaryWanted = e.openInsightSummary && !executePlan && visible;
    bool enabled = _attached->user && _attached->user->isKestraCallEnabled();
    auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    if (enabled && (executePlan || summaryWanted) && (!planKey.empty() || !phone.empty())) {
        // Done before the panel event is added, and only with a real key; a plan link that carries
        // just a number skips it and still opens the panel.
        if (executePlan && !planKey.empty() && _ports.assistant)
            _ports.assistant->clearExecutedPlan(planKey);
        _ports.shell->navigateToKeypad();
        if (executePlan && _ports.assistant)
            _ports.assistant->trackOpenedFromClickToCall(planKey);
        AppShowKestraInsightsEvent show{planKey, phone, true};
        // Tells the two cases apart: true when a plan is to run, false when an open panel is only
        // reset for the summary.
        show.freshCallOpen = executePlan;
        add(std::move(show));
        Log::d(std::string("[KestraExtensionDial] ") +
               (executePlan ? "opened insights panel" : "reset already-open insights panel") +
               " contactId=" + planKey + " phone=" + phone + " executeCallPlan=" +
               flag(e.executeCallPlan) + " openInsightSummary=" + flag(summaryWanted));
    } else if (e.openInsightSummary && !executePlan) {
        Log::d("[KestraExtensionDial] openInsightSummary=1 ignored — panel not open (visible=" +
               flag(visible) + ", kestraEnabled=" + flag(enabled) + ")");
    }
}

// Answering, declining or ending a call from a link needs a signed-in user, also when the
// link was admitted earlier and handled later.
void AppBloc::onCallAction(const std::string& callId, int action) {
    if (!ServiceClient::isLoggedIn || !_ports.shell || !_ports.shell->mounted())
        return;
    // Without a call manager the result is the same as for an unknown id, and the user sees the
    // warning below.
    auto call =
        _ports.callManager ? _ports.callManager->findCallByLumoraCallId(callId) : std::nullopt;
    if (!call) {
        _ports.shell->showToast("Can not complete operation, Call not found", "warning");
        return;
    }
    if (!_attached->calls)
        return;
    // Any value other than accept or decline hangs up, so a new action needs its own case here.
    switch (action) {
        case app_bloc_detail::kAccept:
            _attached->calls->accept(*call);
            break;
        case app_bloc_detail::kDecline:
            _attached->calls->decline(*call);
            break;
        default:
            _attached->calls->hangUp(*call, "deeplink.end");
            break;
    }
}

void AppBloc::onSmsLink(AppRouteDeepLinkSmsEvent e, Emitter<AppState>) {
    if (!_ports.shell || !_ports.shell->ensureSmsPermission())
        return;
    // Added before the number is checked, so a permitted link without a number still closes the
    // sliding box.
    add(OnAppDismissSlidingBoxEvent{});
    const std::string number = e.number.value_or("");
    if (number.empty())
        return;
    // The outer trim removes the joining space when one part is missing: "Ann" and "" give "Ann".
    // Two blank parts give an empty name, and the full name is used instead.
    auto name = ascii::trim(ascii::trim(e.contactFirstName.value_or("")) + " " +
                            ascii::trim(e.contactLastName.value_or("")));
    std::optional<std::string> contactName =
        name.empty() ? present(e.contactFullName) : std::optional<std::string>(name);
    // The contact keys are left out when blank instead of being sent empty.
    nlohmann::ordered_json data = {{"messageFrom", number}};
    if (auto contactId = present(e.contactId))
        data["contactId"] = *contactId;
    if (contactName)
        data["contactName"] = *contactName;
    _ports.shell->navigateToSmsThread(std::move(data));
}

// Checks access first, then looks for the user's own thread. Without a date window the
// conversation opens either way; with one, an owned thread opens at that window and any other
// shows as a transcript.
QCoro::Task<> AppBloc::onConversationLink(AppRouteDeepLinkConversationEvent e,
                                          Emitter<AppState> emit) {
    if (!_ports.shell || !_ports.shell->ensureSmsPermission())
        co_return;
    // A link that names only a conversation id does nothing further.
    if (!e.channelId || e.channelId->empty())
        co_return;
    const std::string channelId = *e.channelId;
    // Access starts as denied, so a missing message port or a failed check ends in the alert.
    bool allowed = false;
    if (_ports.messages) {
        try {
            allowed = co_await _ports.messages->isAllowedToAccessSms(channelId);
        } catch (...) {
            allowed = false;
        }
    }
    // Tested after each await; isDone comes first so that the ports are not read once the emitter
    // has finished.
    if (emit.isDone() || !_ports.shell->mounted())
        co_return;
    if (!allowed) {
        add(AppShowModalEvent{AppModal::alert(
            "Access denied", "You do not have permissions to view details for this SMS.",
            {{.label = "OK", .primary = true}})});
        co_return;
    }
    const std::string from = e.messageFrom.value_or("");
    std::optional<Thread> owned;
    if (_ports.messages) {
        try {
            owned = co_await _ports.messages->findOwnedThread(channelId);
        } catch (...) {
            // A failed lookup is treated as a thread the user does not own.
            owned.reset();
        }
        if (emit.isDone() || !_ports.shell->mounted())
            co_return;
    }
    // One bound is enough: a link with only a start date counts as a window.
    const bool window = e.startDateInMs || e.endDateInMs;
    if (!window) {
        add(OnAppDismissSlidingBoxEvent{});
        Thread thread;
        if (owned) {
            thread = withNameFromLink(*owned, from);
            if ((!thread.phoneNumber || thread.phoneNumber->empty()) && !from.empty())
                thread.phoneNumber = from;
        } else {
            // Builds a thread from the link alone, so a permitted conversation that is not the
            // user's own still opens. Without a sender the phone number stays unset.
            thread.id = channelId;
            thread.name = from;
            if (!from.empty())
                thread.phoneNumber = from;
        }
        _ports.shell->navigateToMessageDetails(thread, std::nullopt, std::nullopt);
        co_return;
    }
    if (!owned) {
        // Not one of the user's threads: the transcript of that window over the shell.
        _ports.shell->popToShellRoute();
        add(AppShowSmsTranscriptionSlidingBoxEvent{channelId, e.startDateInMs, e.endDateInMs,
                                                   e.messageFrom});
        co_return;
    }
    add(OnAppDismissSlidingBoxEvent{});
    _ports.shell->navigateToMessageDetails(withNameFromLink(*owned, from), e.startDateInMs,
                                           e.endDateInMs);
}

void AppBloc::onCallDetailsLink(AppRouteDeepLinkCallDetailsEvent e, Emitter<AppState>) {
    // An autonote link leaves the sliding box as it is.
    if (!e.aiAutonote)
        add(OnAppDismissSlidingBoxEvent{});
    if (!_ports.shell)
        return;
    // The id key is always present, with JSON null when the link has none.
    nlohmann::ordered_json arguments = {{"id", e.id ? nlohmann::ordered_json(*e.id) : nullptr},
                                        {"loadTranscription", e.loadTranscription},
                                        {"loadSummary", e.loadSummary},
                                        {"isDeepLink", true},
                                        {"aiAutonote", e.aiAutonote}};
    _ports.shell->navigateToCallDetailsFromDeeplink(std::move(arguments));
}

QCoro::Task<> AppBloc::onForegroundLink(AppRouteDeepLinkForegroundEvent, Emitter<AppState> emit) {
    if (!_ports.shell)
        co_return;
    co_await _ports.shell->restoreWindow();
    if (emit.isDone())
        co_return;
    // Checked after the window is restored, so the calls active at that moment decide whether the
    // keypad opens.
    if (_ports.shell->mounted() && _ports.callManager && _ports.callManager->hasActiveCalls())
        _ports.shell->navigateToKeypad();
}

}  // namespace vennari
