/*
 * Domain services that fetch teams, teammates, call plan templates, categories, autonotes and
 * recording addresses over GraphQL. A typical method builds its request, awaits it inside a try
 * block, logs a failure and gives an empty answer; fetchTeammates logs and rethrows instead.
 * Methods that need a customer id ask ServiceClient for it first. The changing state kept here is
 * a process-wide map of recording addresses, which getCallRecordingUrl consults before asking the
 * service and fills after a usable answer.
 */
#include "app/services/domain/small_services.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

#include "app/core/state/process_state_resets.h"
#include "app/features/assistant/domain/entities/call_plan_form_data.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/simdjson.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/answer_or_none.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"

namespace vennari {

namespace {}  // namespace

// Signed out, after a failure, or when the answer has no data, the list is empty, so callers
// cannot tell these cases from an account without teams.
QCoro::Task<std::vector<TeammateService::Team>> TeammateService::fetchTeams() {
    std::vector<Team> out;
    if (!ServiceClient::isLoggedIn)
        co_return out;
    std::optional<graphql::TeamListResult> result;
    try {
        // No fetch policy of its own: the query default (cache first) applies.
        auto pending = graphql::Query::teams(graphql::InputTeamFilterInput(),
                                             selectionFromText("data { id name }"));
        // A failure leaves `result` unset, and the loop after the try block is then skipped.
        result = co_await std::move(pending);
    } catch (...) {
        Log::printWrapped("error fetching teams " + errorText(std::current_exception()));
    }
    if (result && result->data)
        for (const auto& t : *result->data)
            out.push_back({t.id, t.name});
    co_return out;
}

// Signed out this gives a default page without a request, but a failed request throws, so a caller
// must handle both. Null entries in the answer are skipped, which means `users` can be shorter
// than the page the service sent.
QCoro::Task<TeammateService::UsersPage> TeammateService::fetchTeammates(
    int64_t limit, std::optional<std::string> search, int64_t offset,
    std::optional<std::vector<std::string>> teamIds,
    std::optional<std::vector<std::string>> roles) {
    UsersPage page;
    if (!ServiceClient::isLoggedIn)
        co_return page;
    std::optional<std::vector<std::optional<graphql::UserRole>>> roleValues;
    if (roles) {
        static const std::map<std::string, graphql::UserRole> known = {
            {"admin", graphql::UserRole::ADMIN},
            {"user", graphql::UserRole::USER},
            {"manager", graphql::UserRole::MANAGER},
            {"agent", graphql::UserRole::AGENT},
            {"supervisor", graphql::UserRole::SUPERVISOR}};
        // Engaged even when no given role is known: roles {"Admin", "guest"} become {ADMIN}, while
        // {"guest"} alone becomes an empty list, which is not the same as the absent filter sent
        // when `roles` is not given.
        roleValues.emplace();
        for (const auto& r : *roles)
            if (const auto it = known.find(ascii::lower(r)); it != known.end())
                roleValues->push_back(it->second);
    }
    try {
        auto pending = graphql::Query::usersV2List(
            graphql::InputUsersV2FilterInput({.search = std::move(search),
                                              .teamIds = std::move(teamIds),
                                              .roles = std::move(roleValues),
                                              .includeSupervisedTeams = std::nullopt}),
            std::nullopt, offset, limit,
            selectionFromText(
                "items { __typename id firstName lastName email role extension timezone presence "
                "image { url } defaultPhoneNumber { id active name number routingType routingData "
                "routingLocationName createdAt updatedAt } createdAt updatedAt teamIds "
                "supervisedTeamIds } totalCount"));
        auto result = co_await std::move(pending);
        if (result) {
            if (result->items)
                for (auto& user : *result->items)
                    if (user)
                        page.users.push_back(std::move(*user));
            // Taken from the service's total, not from the number of users collected above; a
            // missing total counts as 0.
            page.totalCount = result->totalCount.value_or(0);
        }
    } catch (...) {
        Log::printWrapped("[TeammateService] Error fetching teammates: " +
                          errorText(std::current_exception()));
        // Rethrown after logging so that the caller can tell a failed load from a page without
        // users.
        throw;
    }
    co_return page;
}

std::string callPlanCallTypeLabel(const std::string& key) {
    return call_plan_call_type::label(key);
}

// Gives none for a null entry and for one whose id or name is empty after trimming, so
// fetchTemplates drops it. The call plan itself is optional: without it the text fields keep their
// defaults and the label stays empty.
std::optional<CallPlanTemplate> CallPlanTemplateService::toTemplate(
    const std::optional<graphql::CallPlanTemplateAiInsight>& entry) {
    if (!entry)
        return std::nullopt;
    CallPlanTemplate t;
    t.id = ascii::trim(entry->id.value_or(""));
    t.name = ascii::trim(entry->name.value_or(""));
    if (t.id.empty() || t.name.empty())
        return std::nullopt;
    if (entry->call_plan) {
        t.callType = ascii::trim(entry->call_plan->call_type.value_or(""));
        t.teach = ascii::trim(entry->call_plan->teach.value_or(""));
        t.learn = ascii::trim(entry->call_plan->learn.value_or(""));
        t.desiredOutcome = ascii::trim(entry->call_plan->desired_outcome.value_or(""));
    }
    // An empty call type skips the label lookup, so a template without a type shows no label at
    // all.
    t.callTypeLabel = t.callType.empty() ? "" : callPlanCallTypeLabel(t.callType);
    return t;
}

// Entries that toTemplate refuses are left out, so the list can be shorter than the service's.
// There is no signed-in test here; the request is made in any case.
QCoro::Task<std::vector<CallPlanTemplate>> CallPlanTemplateService::fetchTemplates() {
    std::vector<CallPlanTemplate> out;
    try {
        auto pending = graphql::Query::callPlanAiInsightTemplates(
            graphql::InputCallPlanAiInsightTemplatesInput(),
            selectionFromText("call_plan_templates { id name call_plan { call_type teach learn "
                              "desired_outcome } }"),
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
        const auto result = co_await std::move(pending);
        if (!result || !result->call_plan_templates)
            co_return out;
        for (const auto& entry : *result->call_plan_templates)
            if (auto t = toTemplate(entry))
                out.push_back(std::move(*t));
    } catch (...) {
        Log::printWrapped("CallPlanTemplateService.fetchTemplates error: " +
                          errorText(std::current_exception()));
        // Discards templates already converted, so a failure part way through gives an empty list
        // and not a partial one.
        out.clear();
    }
    co_return out;
}

// Uses only the first connector in the answer. No connectors, a first connector without a
// configuration, and a failed request all give none; only the failure is logged. Cache first means
// a stored answer can be used without asking the network.
QCoro::Task<std::optional<std::string>> CategoryService::getCrmConfiguration(
    std::string customerId) {
    try {
        auto pending = graphql::Query::clientConnector(
            customerId,
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::cacheFirst}));
        const auto connectors = co_await std::move(pending);
        if (connectors.empty() || !connectors.front().clientConfiguration)
            co_return std::nullopt;
        co_return connectors.front().clientConfiguration->integrationName;
    } catch (...) {
        Log::printWrapped("Error fetching CRM configuration: " +
                          errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

// Without a customer id there is nothing to look up and the answer is none. Errors of the
// configuration query are already turned into none by getCrmConfiguration, but an exception from
// the customer id lookup reaches the caller, as there is no try block here.
QCoro::Task<std::optional<std::string>> CategoryService::getCrmIntegrationName() {
    auto idTask = ServiceClient::customerId();
    const auto customerId = co_await std::move(idTask);
    if (!customerId)
        co_return std::nullopt;
    auto pending = getCrmConfiguration(*customerId);
    co_return co_await std::move(pending);
}

// The entity filter is sent only for one particular CRM integration, compared without regard to
// letter case. For another integration, an unknown one or a missing customer id, `input` stays
// absent and the given entity is ignored, so categories are asked for without that filter.
QCoro::Task<std::vector<graphql::Category>> CategoryService::fetchCategories(
    std::optional<std::string> entity) {
    try {
        auto idTask = ServiceClient::customerId();
        const auto customerId = co_await std::move(idTask);
        bool keep = false;
        if (customerId) {
            auto configTask = getCrmConfiguration(*customerId);
            const auto name = co_await std::move(configTask);
            keep = name && ascii::lower(*name) == "vincere" && entity;
        }
        std::optional<graphql::InputCategoryInput> input;
        if (keep)
            input = graphql::InputCategoryInput({.entity = *entity});
        auto pending = graphql::Query::categories(
            input, selectionFromText("id name createdAt externalId entity"),
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::cacheAndNetwork}));
        // Awaited inside the try block so that a failure of the query is caught here and becomes
        // an empty list; returning the task unawaited would let it pass the handler.
        co_return co_await std::move(pending);
    } catch (...) {
        Log::printWrapped(errorText(std::current_exception()));
        co_return {};
    }
}

namespace {

// Parsed once, on first use, and shared by both category mutations, so a change to the text
// affects both.
const graphql::Json& categorySelection() {
    static const graphql::Json selection =
        selectionFromText("__typename success errors { code message details } value { Message }");
    return selection;
}

// Awaits either category mutation and reduces it to a text and a success flag. An answer gives
// "true" or "false" with the matching flag; a null answer or an exception gives an error text with
// false. The parameters are taken by value because they must outlive the suspension: the handler
// still needs the id and category for its log line.
QCoro::Task<CallCategoryService::Answer> saveCategory(
    QCoro::Task<std::optional<graphql::MutationCreateCategoryForCall>> pending, std::string what,
    std::string idLabel, std::string id, std::optional<std::string> category) {
    try {
        const auto result = co_await std::move(pending);
        if (!result)
            co_return CallCategoryService::Answer{"Error in saving " + what + " null", false};
        Log::printWrapped(std::string(result->success ? "true" : "false"));
        co_return CallCategoryService::Answer{result->success ? "true" : "false", result->success};
    } catch (...) {
        Log::printWrapped("Unknown Error in " + what + ": " + idLabel + ": " + id +
                          ", category: " + category.value_or("null"));
        co_return CallCategoryService::Answer{"Error in " + what, false};
    }
}

// A category request's input as the log shows it before it is sent: the category when there is
// one, then the call's or queue call's id.
void printCategoryInput(const char* what, const char* idKey, const std::string& id,
                        const std::optional<std::string>& category) {
    graphql::Json input = graphql::Json::object();
    if (category)
        input["category_name"] = *category;
    input[idKey] = id;
    Log::printWrapped(std::string("CallCategoryService: ") + what + ": " + input.dump());
}

}  // namespace

// Logs the input before the mutation is started, so the attempt is on record whatever its outcome.
// `callId` and `category` are copied into the input, not moved, because saveCategory needs them
// afterwards.
QCoro::Task<CallCategoryService::Answer> CallCategoryService::createCallCategory(
    std::string callId, std::optional<std::string> category) {
    printCategoryInput("createCallCategory", "call_id", callId, category);
    auto pending = graphql::Mutation::createCallCategory(
        graphql::InputCallCategoryInput({.category_name = category, .call_id = callId}),
        categorySelection());
    auto saving =
        saveCategory(std::move(pending), "createCallCategory", "interactionId", callId, category);
    co_return co_await std::move(saving);
}

// Same path as createCallCategory, with the queue mutation and its own id field. The parameters
// come in the opposite order here, category before id.
QCoro::Task<CallCategoryService::Answer> CallCategoryService::createQueueCategory(
    std::optional<std::string> category, std::string interactionId) {
    printCategoryInput("createQueueCategory", "interaction_id", interactionId, category);
    auto pending = graphql::Mutation::createQueueCategory(
        graphql::InputQueueCategoryInput(
            {.category_name = category, .interaction_id = interactionId}),
        categorySelection());
    auto saving = saveCategory(std::move(pending), "createQueueCategory", "interactionId",
                               interactionId, category);
    co_return co_await std::move(saving);
}

namespace {
// `fetchedAt` is the time of the put, and the entry's age is counted from it; reading an entry
// does not renew it.
struct UrlEntry {
    RecordingUrlCache::Clock::time_point fetchedAt;
    std::string url;
};
// Function-local, so the map is built on first use and does not depend on the initialisation order
// of other globals. No lock guards it, so its users must stay on one thread.
std::map<std::string, UrlEntry>& urls() {
    static std::map<std::string, UrlEntry> entries;
    return entries;
}
// Uses the replaceable clock RecordingUrlCache::now when one is set, else the real one. Both put
// and get go through here, so stored times and ages come from the same source as long as the
// setting is not changed between them.
RecordingUrlCache::Clock::time_point cacheNow() {
    return RecordingUrlCache::now ? RecordingUrlCache::now() : RecordingUrlCache::Clock::now();
}
}  // namespace

// An entry whose age equals kLifetime already counts as expired, since the test is strictly less.
// Expired entries are removed only when their own call id is looked up, so ones never asked for
// again stay in the map.
std::optional<std::string> RecordingUrlCache::get(const std::string& callId) {
    auto it = urls().find(callId);
    if (it == urls().end())
        return std::nullopt;
    if (cacheNow() - it->second.fetchedAt < kLifetime)
        return it->second.url;
    urls().erase(it);
    Log::d("[RecordingUrlCache] expired callId=" + callId + " — refetching");
    return std::nullopt;
}

// An empty id or address is ignored and leaves an existing entry as it was. Putting a known call
// id again replaces the address and restarts its lifetime.
void RecordingUrlCache::put(const std::string& callId, const std::string& url) {
    if (callId.empty() || url.empty())
        return;
    urls()[callId] = {cacheNow(), url};
}

void RecordingUrlCache::clearForTesting() {
    urls().clear();
}
// The lambda reaches the map only when it is run, so creating this object during static
// initialisation does not touch the cache.
const process_state::Reset kRecordingUrlsReset{"the recording address cache",
                                               process_state::Between::kCase,
                                               [] { RecordingUrlCache::clearForTesting(); }};

namespace {
// Shared by creating and reading an autonote so that both select the same fields. Keep the space
// at the end of each joined literal: without it "createdBy" and "createdOn" would fuse into one
// name, which the selection parser accepts without an error.
constexpr const char* kAutonoteFields =
    "autonote { userCallDataId accountId templateId transcriptId status autonote createdBy "
    "createdOn updatedBy updatedOn }";
}  // namespace

// The lambda captures the parameters by reference; they stay valid because this coroutine's frame
// holds them until `asking` has been awaited. The new autonote is selected under "value", next to
// the success flag and errors.
QCoro::Task<std::optional<graphql::CreateAutonoteResult>> AutoNoteService::createAutonote(
    std::optional<std::string> contactId, std::string templateId, std::string userCallDataId) {
    auto asking = answerOrNone("", [&] {
        return graphql::Mutation::createAutonote(
            graphql::InputCreateAutonoteInput({.templateId = templateId,
                                               .userCallDataId = userCallDataId,
                                               .contactId = contactId}),
            selectionFromText(std::string("__typename success errors { code message details } "
                                          "value { ") +
                              kAutonoteFields + " }"),
            graphql::CustomMutationOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
    });
    co_return co_await std::move(asking);
}

// Selects the shared fields at the top level, without the "value" wrapper that createAutonote
// adds. Network-only, so a status that has changed at the service is not hidden by a cached
// answer.
QCoro::Task<std::optional<graphql::AutonoteResult>> AutoNoteService::getAutonote(
    std::string userCallDataId) {
    auto asking = answerOrNone("", [&] {
        return graphql::Query::autonote(
            userCallDataId, selectionFromText(std::string("__typename ") + kAutonoteFields),
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
    });
    co_return co_await std::move(asking);
}

// All three parameters are strings, so the compiler cannot catch swapped arguments: the order is
// text, status, then call data id, while the input lists them the other way round.
QCoro::Task<std::optional<graphql::UpdateAutonoteResult>> AutoNoteService::updateAutonote(
    std::string autonote, std::string status, std::string userCallDataId) {
    auto asking = answerOrNone("", [&] {
        return graphql::Mutation::updateAutonote(
            graphql::InputUpdateAutonoteInput(
                {.userCallDataId = userCallDataId, .status = status, .autonote = autonote}),
            selectionFromText(
                "__typename success errors { code message details } value { message }"),
            graphql::CustomMutationOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
    });
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<graphql::ListAutonoteTempResult>>
AutoNoteService::fetchAutoNoteTemplate() {
    try {
        auto idTask = ServiceClient::customerId();
        const auto customerId = co_await std::move(idTask);
        // Thrown to reach the handler below, so a missing customer id is logged and answered with
        // none just like a failed request.
        if (!customerId)
            throw std::runtime_error("Customer ID not found");
        // The input's fixed part asks for the first 100 published templates, ascending.
        auto pending = graphql::Query::listAutonoteTemplates(
            graphql::InputListAutonoteTempInput({.customerId = *customerId}),
            selectionFromText("__typename autonoteTemplates { templateId name description prompt "
                              "status accountId createdBy createdOn updatedBy updatedOn } "
                              "pagination { totalCount hasNext hasPrev offset limit totalPages }"),
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
        co_return co_await std::move(pending);
    } catch (...) {
        Log::printWrapped(errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

// A fresh cached address is returned without a request. Otherwise the service is asked, and a
// failure is logged and gives none; nothing is cached then, so the next call asks again.
QCoro::Task<std::optional<std::string>> AutoNoteService::getCallRecordingUrl(std::string callId) {
    if (auto hit = RecordingUrlCache::get(callId))
        co_return hit;
    std::optional<graphql::CallRecordingUrl> answer;
    try {
        auto pending = graphql::Query::getCallRecordingUrl(
            callId,
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
        answer = co_await std::move(pending);
    } catch (...) {
        Log::d("Get call recording for id: " + callId + ", error " +
               errorText(std::current_exception()));
    }
    const auto url = answer ? answer->url : std::nullopt;
    // Only a non-empty address is cached. An empty one is still returned as received, so callers
    // must test for emptiness as well as for none.
    if (url && !url->empty())
        RecordingUrlCache::put(callId, *url);
    co_return url;
}

}  // namespace vennari
