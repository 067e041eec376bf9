/*
 * Connects the call layer to the assistant's plan registry and to the saver of post-call insights.
 * The registry methods pass the call's id on to one shared instance and keep nothing themselves.
 * The insights binding either borrows a saver or, through forApplication(), owns one with the
 * event view it reads. Its saves are started and left to run, so the caller gets no result.
 */
#include "app/features/dial/bloc/call/assistant_bindings.h"

#include "app/app_storage/app_storage.h"
#include "app/features/assistant/data/post_call_insights_saver.h"
#include "app/features/assistant/data/subscription_call_plan_events.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/managers/subscription_manager.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari::callbloc {

namespace {
// Every AssistantPlanRegistry works on this one instance, so a mark set through one object is seen
// through any other.
vennari::ExecutedCallPlanRegistry& registry() {
    return vennari::ExecutedCallPlanRegistry::instance();
}
}  // namespace

void AssistantPlanRegistry::markRecordingStartedForCall(const std::string& cdrCallId) {
    registry().markRecordingStartedForCall(cdrCallId);
}

void AssistantPlanRegistry::markCallEndedWithoutRecording(const std::string& cdrCallId) {
    registry().markCallEndedWithoutRecording(cdrCallId);
}

void AssistantPlanRegistry::clearRecordingConsentDeniedForCall(const std::string& cdrCallId) {
    registry().clearRecordingConsentDeniedForCall(cdrCallId);
}

void AssistantPlanRegistry::markRecordingConsentDeniedForCall(const std::string& cdrCallId) {
    registry().markRecordingConsentDeniedForCall(cdrCallId);
}

bool AssistantPlanRegistry::wasRecordingConsentDeniedForCall(const std::string& cdrCallId) const {
    return registry().wasRecordingConsentDeniedForCall(cdrCallId);
}

bool AssistantPlanRegistry::wasRecordingStartedForCall(const std::string& cdrCallId) const {
    return registry().wasRecordingStartedForCall(cdrCallId);
}

void AssistantPlanRegistry::openSummaryEditWindow(const std::string& cdrCallId) {
    registry().openSummaryEditWindow(cdrCallId);
}
void AssistantPlanRegistry::grantPostCallDetailsEdit(const std::string& cdrCallId) {
    registry().grantPostCallDetailsEdit(cdrCallId);
}

// The event view is declared first: the saver reads it to its end.
struct AssistantInsightsSaver::Owned {
    SubscriptionCallPlanEvents events{SubscriptionManager::instance()};
    std::unique_ptr<vennari::PostCallInsightsSaver> saver;
};

// The saver is borrowed: whoever calls this constructor must keep it alive as long as the binding.
// forApplication() does so by giving the binding the owner as well.
AssistantInsightsSaver::AssistantInsightsSaver(vennari::PostCallInsightsSaver& saver)
    : _saver(&saver) {}

// Defaulted here, below the definition of Owned, because destroying _owned needs the complete
// type.
AssistantInsightsSaver::~AssistantInsightsSaver() = default;

std::unique_ptr<AssistantInsightsSaver> AssistantInsightsSaver::forApplication() {
    // Owned is on the heap because the saver keeps a pointer to its events member; that address
    // must not change when ownership moves to the binding.
    auto owned = std::make_unique<Owned>();
    auto& clock = QtClock::instance();
    owned->saver =
        std::make_unique<vennari::PostCallInsightsSaver>(vennari::PostCallInsightsSaver::Parts{
            .clock = &clock,
            .dataSource = std::make_unique<AiInsightsGraphqlDataSource>(clock),
            .repository = std::make_unique<CallPlanRepositoryImpl>(clock),
            .markers = std::make_unique<KestraAiInsightRepository>(AppStorage::instance()),
            .events = &owned->events});
    auto binding = std::make_unique<AssistantInsightsSaver>(*owned->saver);
    // Only the pointer to Owned moves, so the reference to the saver taken on the line before
    // stays valid.
    binding->_owned = std::move(owned);
    return binding;
}

void AssistantInsightsSaver::ensureSavedForEndedCall(EndedCall call) {
    // An empty id is passed on as no id at all, so the saver gets nullopt and not an empty string.
    std::optional<std::string> interactionId;
    if (!call.interactionId.empty())
        interactionId = call.interactionId;
    // The task is not awaited: a QCoro coroutine starts at once and goes on after its Task object
    // is gone. The strings are moved into the call because this function's own copy of them ends
    // on return.
    QCoro::Task<> running = _saver->ensureSavedForEndedCall(
        call.recorded, std::move(call.cdrCallId), std::move(call.userId), std::move(call.contactId),
        std::move(interactionId), std::move(call.phoneNumber),
        std::move(call.executePlanContactId));
}

void AssistantInsightsSaver::resaveForMergedConference(std::string contactId, std::string phone) {
    // Started and left to run in the same way, so returning does not mean that the insights are
    // saved.
    QCoro::Task<> running =
        _saver->resaveForMergedConference(std::move(contactId), std::move(phone));
}

}  // namespace vennari::callbloc
