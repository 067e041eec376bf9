// The service's side of a text thread's contact: saving the thread's contact and finding the
// default contact of a phone number.
#include "app/features/messages/data/repositories/message_repository_impl.h"

#include "app/features/messages/data/repositories/message_repository_support.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/subscription_services.h"

namespace vennari {
namespace {

using namespace message_repository_detail;

// Turns failures into plain results: an exception from the service becomes false or an empty
// contact, so callers await both methods without an error path.
class GraphqlChannelContactService final : public ChannelContactService {
public:
    QCoro::Task<bool> saveChannelContactMapping(std::string channelId, std::string contactId,
                                                std::string contactName) override {
        if (!ServiceClient::isLoggedIn)
            co_return false;
        // The selection of answer fields is parsed on the first call and shared by later ones.
        static const graphql::Json fields =
            graphql::Json::parse(R"({"__typename": true, "success": true})");
        try {
            // Built before the co_await: g++ 12 destroys braced temporaries of a co_await
            // expression twice (scripts/checks/co-await).
            auto saving = graphql::Mutation::saveChannelContactMapping(
                graphql::InputSaveChannelContactMappingInput(
                    {.channelId = channelId, .contactId = contactId, .contactName = contactName}),
                fields,
                graphql::CustomMutationOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
            auto answer = co_await std::move(saving);
            static_cast<void>(answer);
            // True means that the request came back without throwing; the content of the answer
            // plays no part.
            co_return true;
        } catch (...) {
            co_return false;
        }
    }

    // Picks the first contact marked as default, in the order the service lists them; a missing
    // mark counts as false. No default contact and a failed request both give an empty result, so
    // the caller can't tell them apart.
    QCoro::Task<std::optional<LookedUpContact>> fetchContactByPhoneNumber(
        std::string phoneNumber) override {
        std::optional<LookedUpContact> found;
        try {
            graphql::CustomQueryOptions options({.fetchPolicy = graphql::FetchPolicy::networkOnly});
            auto contacts = co_await graphql::Query::contactsByPhoneNumber(
                phoneNumber, std::nullopt, std::move(options));
            for (const auto& c : contacts) {
                if (c.defaultContact.value_or(false)) {
                    found = LookedUpContact{c.id, c.firstName, c.lastName};
                    break;
                }
            }
        } catch (...) {
            Log::d("GraphQL: fetchContactsByPhoneNumber Unable to fetch contact by phone number " +
                   errorText(std::current_exception()));
        }
        co_return found;
    }
};

}  // namespace

std::shared_ptr<ChannelContactService> makeGraphqlChannelContactService() {
    return std::make_shared<GraphqlChannelContactService>();
}

// Links a contact to the conversation a number already has: it finds the channel first, then saves
// the mapping for it. A number without a channel ends the work quietly, and exceptions go no
// further than the log.
QCoro::Task<> saveNumbersConversationContact(std::string contactId, std::string contactName,
                                             std::string phoneNumber) {
    if (contactId.empty() || phoneNumber.empty())
        co_return;
    try {
        auto finding = MessageService().findChannelIdByNumber(phoneNumber);
        const std::optional<std::string> channelId = co_await std::move(finding);
        if (!channelId || channelId->empty())
            co_return;
        // The service object is a temporary that is gone before the task is awaited. This works
        // because the coroutine keeps its own copies of the arguments and uses no member of the
        // object; a member read after a suspension would need a longer-lived object.
        auto saving = GraphqlChannelContactService().saveChannelContactMapping(
            *channelId, contactId, contactName);
        if (co_await std::move(saving))
            Log::d("SaveChannelContactMapping success: channelId=" + *channelId +
                   ", contactId=" + contactId + ", contactName=" + contactName);
    } catch (...) {
        Log::d("Error: " + errorText(std::current_exception()));
    }
}

}  // namespace vennari
