// CallPlanCubit: the call plan of the assistant panel's contact (or of its bare number): loads
// it from the service, saves and deletes it. The service keeps the only lasting copy of a plan
// (the local store is switched off), so a save counts as saved only once the service accepted
// it; a refused save leaves the plan the user wrote in the error state. Created by the panel for
// one contact id and number; UI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/features/assistant/data/ai_insights_graphql_data_source.h"
#include "app/features/assistant/data/call_plan_repository.h"
#include "app/features/assistant/data/kestra_analytics.h"

namespace vennari {

struct CallPlanState {
    enum class Kind { initial, loading, loaded, saving, saved, error };
    Kind kind = Kind::initial;
    // loaded (none: no plan to show), saving, saved; error: the plan whose save failed, if any.
    std::optional<CallPlanFormData> plan;
    std::string message;  // error

    // Loaded, saving or saved with a plan.
    bool carriesPlan() const {
        return plan && (kind == Kind::loaded || kind == Kind::saving || kind == Kind::saved);
    }
    friend bool operator==(const CallPlanState&, const CallPlanState&) = default;
};

class CallPlanCubit : public Cubit<CallPlanState> {
public:
    static constexpr const char* kNoKeyMessage =
        "Cannot save a call plan without a contact or phone number.";
    // The service keeps plans for contacts only, and nothing else keeps them: a bare number's
    // plan would be stored nowhere.
    static constexpr const char* kNoContactMessage =
        "Call plans are saved for contacts only. Save this number as a contact to plan the call.";
    static constexpr const char* kSaveFailedMessage =
        "The call plan could not be saved. Please try again.";
    static constexpr const char* kDeleteNeedsContactMessage =
        "A contact is required to delete this call plan.";
    static constexpr const char* kDeleteFailedMessage =
        "The call plan could not be deleted. Please try again.";

    using Track = KestraAnalytics::Track;

    CallPlanCubit(std::string contactId, std::shared_ptr<AiInsightsGraphqlDataSource> dataSource,
                  std::string phoneNumber, std::unique_ptr<CallPlanRepository> repository,
                  Track track = &KestraAnalytics::trackRaw);

    QCoro::Task<> load();
    // Completes when the plan is saved (or the save failed). A call while a save runs is ignored.
    QCoro::Task<> save(std::optional<std::string> callType, std::optional<std::string> teach,
                       std::optional<std::string> learn, std::optional<std::string> desiredOutcome,
                       std::optional<std::string> templateId);
    // None when deleted, else the message to show.
    QCoro::Task<std::optional<std::string>> deletePlan();

    const std::string& key() const { return _key; }
    const std::vector<std::string>& legacyKeys() const { return _legacyKeys; }

private:
    std::string _contactId;
    std::string _phoneNumber;
    std::string _key;
    std::vector<std::string> _legacyKeys;
    std::shared_ptr<AiInsightsGraphqlDataSource> _dataSource;
    std::unique_ptr<CallPlanRepository> _repository;
    Track _track;
};

}  // namespace vennari
