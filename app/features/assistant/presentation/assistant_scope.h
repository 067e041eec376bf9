// What the assistant's side panel is built from. AssistantScope holds the session's parts that
// every panel needs (the clock, the call state holder and the call layer's live calls, the
// call-plan events, the local insight records, the user's rights) and hands them to the
// window's QML engine (attach), where the panel's face finds them. Each opened panel gets its
// own AssistantPanelHolders: one data source, which keeps the conversation's session, and the
// prompt, history, call-plan and post-call state holders over it, with the call tracker that
// follows the contact's calls. UI thread only.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/state/engine_scope.h"
#include "app/entities/models/contact.h"
#include "app/features/assistant/bloc/ai_insights_cubit.h"
#include "app/features/assistant/bloc/call_plan_cubit.h"
#include "app/features/assistant/bloc/historical_signals_cubit.h"
#include "app/features/assistant/bloc/insights_panel_call_tracker.h"
#include "app/features/assistant/bloc/post_call_summary_cubit.h"
#include "app/features/assistant/data/kestra_analytics.h"
#include "app/services/domain/small_services.h"

class QQmlEngine;

namespace vennari {

namespace callbloc {
class CallBloc;
}
class CallPlanEventSource;
class KestraAiInsightRepository;

// A member left empty reads as false, none or does nothing.
struct AssistantParts {
    Clock* clock = nullptr;
    // The assistant is on for the user's account.
    std::function<bool()> enabled;
    // A new data source for each panel; none makes the panel answer nothing.
    std::function<std::shared_ptr<AiInsightsGraphqlDataSource>()> dataSource;
    callbloc::CallBloc* calls = nullptr;
    const PanelCallSource* liveCalls = nullptr;
    CallPlanEventSource* planEvents = nullptr;
    KestraAiInsightRepository* insightRecords = nullptr;
    std::function<std::string()> userId;
    // The stored contact's first and last name; "" when none is stored.
    std::function<std::string(const std::string& contactId)> contactName;
    // The stored contact, for the context strip; none: the strip names the number only.
    std::function<std::optional<Contact>(const std::string& contactId)> contact;
    // The live call is not being recorded (its recording is neither running, paused nor
    // unset), and the changes of that answer; none: the panel never says so.
    std::function<bool()> callNotRecorded;
    std::function<Subscription(std::function<void()>)> recordingChanges;
    // The service's real-time words that a call's insights were executed: the call's record id
    // and the word's message (a failure for good when not empty). None: the panel waits on its
    // own reads only.
    std::function<Subscription(std::function<void(std::string, std::string)>)> listenExecuted;
    // Closes the panel (the application state holder's dismissal).
    std::function<void()> dismiss;
    // The slash commands' actions; a command whose action is empty is not offered.
    std::function<void(const std::string& contactId, const std::string& number,
                       const std::string& name)>
        callContact;
    std::function<void(const std::string& contactId, const std::string& name,
                       const std::string& number, const std::string& draft)>
        messageContact;
    // /note: `cdrCallId` and `interactionId` name the call the panel shows (empty before the
    // panel knows its record).
    std::function<void(const std::string& contactId, const std::string& number,
                       const std::string& body, const std::string& cdrCallId,
                       const std::string& interactionId)>
        addNote;
    // Opens a past call's details page (by its record id, or its queue interaction when one is
    // given); none hides the footer's way there.
    std::function<void(const std::string& cdrCallId, const std::string& number,
                       const std::string& interactionId)>
        openCallDetails;
    // The call-plan form's assigned templates and call categories; empty ones load nothing.
    std::function<QCoro::Task<std::vector<CallPlanTemplate>>()> callPlanTemplates;
    std::function<QCoro::Task<std::vector<std::string>>(std::string contactId)> callCategories;
    // Where the panel's analytics events go; none: to the analytics service.
    KestraAnalytics::Track track;
    // The post-call Copy and Export; an empty one hides its button.
    std::function<void(const std::string& text)> copyText;
    std::function<QCoro::Task<std::optional<std::string>>(
        std::string title, std::string suggestedName, std::string extension)>
        chooseSavePath;
};

class AssistantPanelHolders {
public:
    AssistantPanelHolders(const AssistantParts& parts, std::string contactId,
                          std::string phoneNumber);
    ~AssistantPanelHolders();
    AssistantPanelHolders(const AssistantPanelHolders&) = delete;
    AssistantPanelHolders& operator=(const AssistantPanelHolders&) = delete;

    const std::string contactId;
    const std::string phoneNumber;
    std::shared_ptr<AiInsightsGraphqlDataSource> dataSource;
    std::unique_ptr<AiInsightsCubit> prompts;
    std::unique_ptr<HistoricalSignalsCubit> history;
    std::unique_ptr<CallPlanCubit> callPlan;
    std::unique_ptr<PostCallSummaryCubit> postCall;
    // Null without a call state holder (a view tested on its own).
    std::unique_ptr<InsightsPanelCallTracker> tracker;

private:
    Subscription _callStates;
    Subscription _timer;
};

class AssistantScope : public QObject, public EngineScope<AssistantScope> {
    Q_OBJECT
public:
    explicit AssistantScope(AssistantParts parts);

    bool enabled() const { return _parts.enabled && _parts.enabled(); }
    // The holders of a panel for this contact, started: the call plan loads, the history strip
    // refreshes and the tracker has read the current call state.
    std::unique_ptr<AssistantPanelHolders> openPanel(std::string contactId,
                                                     std::string phoneNumber) const;
    void dismiss() const;
    std::string contactName(const std::string& contactId) const {
        return _parts.contactName && !contactId.empty() ? _parts.contactName(contactId) : "";
    }
    const AssistantParts& parts() const { return _parts; }

private:
    AssistantParts _parts;
};

}  // namespace vennari
