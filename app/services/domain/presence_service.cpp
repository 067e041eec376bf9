/*
 * Sends the signed-in user's presence change and reads presence records by user id, each as one
 * network-only GraphQL request whose selection is parsed from text. Both methods test
 * ServiceClient::isLoggedIn before building a request, and the request is held in a local task
 * that is then awaited.
 */
#include "app/services/domain/presence_service.h"

#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/answer_or_none.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/service_errors.h"

namespace vennari {

QCoro::Task<bool> PresenceService::updateUserPresenceStatus(
    graphql::InputUpdateUserPresenceStatusInput input) {
    if (!ServiceClient::isLoggedIn)
        co_return false;
    // The lambda moves out of `input`, so it can run only once per call. It captures by reference,
    // which holds because `input` lives in this coroutine's frame until the await below has ended.
    auto updating = successOrFalse("Error updating user presence status: ", [&] {
        // Built before the await: g++ 12 cannot keep a braced list alive across one.
        std::vector<graphql::InputUpdateUserPresenceStatusInput> inputs;
        inputs.push_back(std::move(input));
        return graphql::Mutation::updateUserPresenceStatus(
            std::move(inputs), selectionFromText("success value { id status }"),
            graphql::CustomMutationOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
    });
    co_return co_await std::move(updating);
}

QCoro::Task<std::vector<graphql::UserPresenceStatus>> PresenceService::queryUserPresencesStatusPart(
    std::vector<std::string> ids) {
    if (!ServiceClient::isLoggedIn || ids.empty())
        co_return {};
    try {
        auto pending = graphql::Query::userPresenceStatus(
            std::move(ids), selectionFromText("id status userId customerId"),
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
        auto result = co_await std::move(pending);
        co_return result;
    } catch (...) {
        Log::d("PresenceService: Error querying presence status: " +
               errorText(std::current_exception()));
        co_return {};
    }
}

}  // namespace vennari
