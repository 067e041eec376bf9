// Small services of the contacts feature, the assistant and the notes panel: the company's
// teams, the AI call-plan templates, the call categories and the company's CRM integration
// name, the category chosen for a call, the AI auto note of a call and the recording address of
// a call (kept for 9 minutes). No state except the recording cache; callers create instances
// freely. UI thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/graphql/generated/schema_types.h"

namespace vennari {

class TeammateService {
public:
    struct Team {
        std::string id;
        std::string name;
        bool operator==(const Team&) const = default;
    };
    // One page of the users list and how many users match at the service.
    struct UsersPage {
        std::vector<graphql::UserV2> users;
        int64_t totalCount = 0;
    };
    virtual ~TeammateService() = default;
    // Empty while signed out (nothing sent) and on a failed request (printed).
    virtual QCoro::Task<std::vector<Team>> fetchTeams();
    // Active users of the company, sorted by first name. Signed out: an empty page with total 0.
    // A failed request is logged ("[TeammateService] Error fetching teammates: ") and rethrown.
    // Roles are the service's role names in any letter case; unknown names are not sent.
    virtual QCoro::Task<UsersPage> fetchTeammates(int64_t limit, std::optional<std::string> search,
                                                  int64_t offset,
                                                  std::optional<std::vector<std::string>> teamIds,
                                                  std::optional<std::vector<std::string>> roles);
};

struct CallPlanTemplate {
    std::string id;
    std::string name;
    std::string callType;
    std::string callTypeLabel;
    std::string teach;
    std::string learn;
    std::string desiredOutcome;
    bool operator==(const CallPlanTemplate&) const = default;
};

// "general" → "General Call", "sales" → "Sales Call", ...; any other key is its own label.
std::string callPlanCallTypeLabel(const std::string& key);

class CallPlanTemplateService {
public:
    // The first page of at most 50 templates; empty on any failure (printed).
    QCoro::Task<std::vector<CallPlanTemplate>> fetchTemplates();
    // Nothing for a template without id or name (after trimming).
    static std::optional<CallPlanTemplate> toTemplate(
        const std::optional<graphql::CallPlanTemplateAiInsight>& entry);
};

class CategoryService {
public:
    // The categories the user may pick; filtered by entity only for the Vincere integration.
    QCoro::Task<std::vector<graphql::Category>> fetchCategories(std::optional<std::string> entity);
    // The integration name of the company's first CRM connector; nothing without a customer id.
    QCoro::Task<std::optional<std::string>> getCrmIntegrationName();
    QCoro::Task<std::optional<std::string>> getCrmConfiguration(std::string customerId);
};

class CallCategoryService {
public:
    using Answer = std::pair<std::string, bool>;  // (message, success)
    QCoro::Task<Answer> createCallCategory(std::string callId, std::optional<std::string> category);
    QCoro::Task<Answer> createQueueCategory(std::optional<std::string> category,
                                            std::string interactionId);
};

// Recording addresses by call id, each kept 9 minutes from its store; process-wide.
class RecordingUrlCache {
public:
    static constexpr std::chrono::seconds kLifetime{540};
    using Clock = std::chrono::steady_clock;
    static std::optional<std::string> get(const std::string& callId);
    static void put(const std::string& callId, const std::string& url);
    // Tests move time on.
    static inline std::function<Clock::time_point()> now;
    static void clearForTesting();
};

class AutoNoteService {
public:
    // Each gives the operation's result as it comes; none on any failure (printed).
    QCoro::Task<std::optional<graphql::CreateAutonoteResult>> createAutonote(
        std::optional<std::string> contactId, std::string templateId, std::string userCallDataId);
    QCoro::Task<std::optional<graphql::AutonoteResult>> getAutonote(std::string userCallDataId);
    QCoro::Task<std::optional<graphql::UpdateAutonoteResult>> updateAutonote(
        std::string autonote, std::string status, std::string userCallDataId);
    // The published templates, first 100, ascending; none without a customer id.
    QCoro::Task<std::optional<graphql::ListAutonoteTempResult>> fetchAutoNoteTemplate();
    // The cached address, else the service's (stored when not empty); none on failure.
    QCoro::Task<std::optional<std::string>> getCallRecordingUrl(std::string callId);
};

}  // namespace vennari
