// Every document the domain services send through the generated operations, the real-time
// feeds' included, validates against the schema with graphql-js
// (tools/graphql_codegen/validate.js); a recording client answers nothing, so each service takes
// its failure path after recording its request.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/graphql_client.h"
#include "app/graphql/simdjson.h"
#include "app/services/client.h"
#include "app/services/domain/call_record_services.h"
#include "app/services/domain/campaign_service.h"
#include "app/services/domain/contact_services.h"
#include "app/services/domain/presence_service.h"
#include "app/services/domain/small_services.h"
#include "app/services/domain/subscription_services.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

class Recording final : public graphql::GraphQLClient {
public:
    std::vector<std::string> documents;
    QCoro::Task<graphql::OperationResult> query(graphql::CustomQueryOptions o) override {
        documents.push_back(o.document().text);
        co_return graphql::OperationResult{graphql::Json::object(), nullptr};
    }
    QCoro::Task<graphql::OperationResult> mutate(graphql::CustomMutationOptions o) override {
        documents.push_back(o.document().text);
        co_return graphql::OperationResult{graphql::Json::object(), nullptr};
    }
    // The generated subscription methods call this when they are called, before their stream
    // is read.
    QCoro::AsyncGenerator<graphql::OperationResult> subscribe(
        graphql::SubscriptionOptions o) override {
        documents.push_back(o.document.text);
        return nothing();
    }

private:
    static QCoro::AsyncGenerator<graphql::OperationResult> nothing() { co_return; }
};

template <class T>
void settle(QCoro::Task<T> task) {
    auto done = std::make_shared<bool>(false);
    auto wrap = [](QCoro::Task<T> t, std::shared_ptr<bool> d) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
        *d = true;
    };
    auto running = wrap(std::move(task), done);
    test::waitUntil([&] { return *done; }, std::chrono::seconds(2));
}

class FixedToken final : public AccessTokenSource {
public:
    std::string accessToken() const override {
        // {"alg":"none"} . {"userId":"u","customerId":"c","exp":4102444800} . sig
        return "eyJhbGciOiJub25lIn0."
               "eyJ1c2VySWQiOiJ1IiwiY3VzdG9tZXJJZCI6ImMiLCJleHAiOjQxMDI0NDQ4MDB9"
               ".sig";
    }
    void forceRefreshTokenInBackground() override {}
};

TEST(ServiceDocuments, EveryDocumentValidatesAgainstTheSchema) {
    FixedToken token;
    ServiceClient::setAccessTokenSource(&token);
    Recording client;
    graphql::resetClientBindingsForTesting();
    graphql::setClientInitialiser([&]() -> graphql::GraphQLClient& { return client; });
    ServiceClient::isLoggedIn = true;
    CallContext call;
    call.lumoraCallId = "l1";

    settle(UserService().fetchUser());
    settle(UserService().fetchCompany());
    settle(UserService().updateDefaultPhoneNumber(graphql::PhoneNumber{}));
    settle(PresenceService().updateUserPresenceStatus(graphql::InputUpdateUserPresenceStatusInput(
        {.id = "u", .status = graphql::UserPresenceStatusEnum::busy})));
    settle(PresenceService().queryUserPresencesStatusPart({"u"}));
    settle(ContactLookupService().fetchContactById("c1"));
    settle(ContactLookupService().fetchContactByPhoneNumber("+1555"));
    settle(ContactLookupService().queryContactIdWithCallId("cdr"));
    settle(CampaignService().getCampaigns(0));
    settle(CampaignService().getCampaignCallList("k", 0));
    settle(CampaignService().fetchCampaignUpcomingCallContacts("k", 0));
    settle(CampaignService().startCampaign("k"));
    settle(CampaignService().initiateMWB("x", "n", "+1", "Monitor"));
    settle(VoicemailService().syncVoicemails(std::nullopt));
    settle(VoicemailService().generateVoicemailLink("s"));
    settle(VoicemailService().markAsRead("v"));
    settle(VoicemailService().deleteVoicemail("v"));
    settle(LiveFeedService().fetchUser("u"));
    settle(LiveFeedService().fetchLiveFeed(1, std::nullopt, "u"));
    settle(TeammateService().fetchTeams());
    settle(CallPlanTemplateService().fetchTemplates());
    settle(CategoryService().getCrmConfiguration("cust"));
    settle(CategoryService().fetchCategories("Candidate"));
    settle(CallCategoryService().createCallCategory("c", "Sales"));
    settle(CallCategoryService().createQueueCategory("Sales", "i"));
    settle(AutoNoteService().getCallRecordingUrl("c"));
    settle(AutoNoteService().createAutonote("c", "t", "d"));
    settle(AutoNoteService().getAutonote("d"));
    settle(AutoNoteService().updateAutonote("a", "s", "d"));
    settle(CallIdService().queryCallData(call));
    settle(CallIdService().updateCallStateForPlugin(
        {"c", "c", "n", "+1", "cust", std::nullopt, "+2", "d", "u"}));
    settle(DeskPhoneService().createDeskPhoneCall("c", "n", "+1", "+2"));
    ASSERT_GE(client.documents.size(), 30u);
    const size_t beforeFeeds = client.documents.size();
    settle(VoicemailService().subscribeToVoicemails());
    settle(MessageService().subscribeToChannelMessageSubscription());
    settle(MessageService().subscribeToThreadDeleted());
    settle(MessageService().subscribeToMessagesDeleted());
    settle(UserService().subscribeToPresence());
    settle(UserService().subscribeToDDIUpdate());
    settle(CallParticipantService().subscribeToCallParticipantCreated());
    settle(CallAiInsightsService().subscribeToCallAiInsightInitiated());
    settle(CallAiInsightsService().subscribeToCallAiInsightExecuted());
    settle(CallAiInsightsService().subscribeToCallAiInsightSummary());
    settle(CallAiInsightsService().subscribeToCallTranscriptionCreated());
    // The live-call feed reads the stored user's role first (none here), so its document is
    // built from the service's selection as for a role that sees the whole company.
    auto liveCalls = graphql::Subscription::liveCallSubscription(
        std::string("c"), std::nullopt, LiveFeedService().liveCallEventSelection());
    EXPECT_EQ(client.documents.size() - beforeFeeds, 12u);

    const std::string path =
        std::string(std::getenv("VENNARI_BINARY_DIR")) + "/tests/service_documents.json";
    std::ofstream(path) << graphql::Json(client.documents).dump();
    const std::string source = std::getenv("VENNARI_SOURCE_DIR");
    const std::string command = "NODE_PATH=/usr/share/nodejs node '" + source +
                                "/tools/graphql_codegen/validate.js' '" + source +
                                "/app/graphql/schema.graphql' '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    EXPECT_EQ(pclose(pipe), 0) << output;
    ServiceClient::isLoggedIn = false;
    ServiceClient::clearAccessTokenSource(&token);
    graphql::resetClientBindingsForTesting();
    graphql::setClientInitialiser(nullptr);
}

}  // namespace
}  // namespace vennari
