// The generated operation methods against a recording client: the documents they send, their
// variables and options, where their selections come from, and how answers and stream events
// decode.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/selection.h"
#include "tests/support/qt_wait.h"

namespace vennari::graphql {
namespace {

// Runs a task to completion on the event loop and gives its value or rethrows its exception.
template <class T>
T runTask(QCoro::Task<T> task) {
    // Both holders are shared with the wrapper coroutine, so they stay valid for it even if the
    // wait below gives up and this function leaves first.
    auto value = std::make_shared<std::optional<T>>();
    auto error = std::make_shared<std::exception_ptr>();
    // The wrapper captures nothing and takes all it needs as parameters. Parameters are moved into
    // the coroutine's frame, whereas captures would stay in the lambda object and die with it.
    auto wrapper = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out,
                      std::shared_ptr<std::exception_ptr> failed) -> QCoro::Task<> {
        // An exception has to be carried over to the caller's stack, where the tests expect it
        // with `EXPECT_THROW`.
        try {
            *out = co_await std::move(t);
        } catch (...) {
            *failed = std::current_exception();
        }
    };
    auto running = wrapper(std::move(task), value, error);
    // Either outcome ends the wait. When neither comes in time, both holders are still empty,
    // which the checks below turn into an exception of its own.
    test::waitUntil([&] { return value->has_value() || *error; });
    if (*error)
        std::rethrow_exception(*error);
    // Without this check a timeout would dereference an empty optional.
    if (!*value)
        throw std::runtime_error("task did not finish in time");
    return std::move(**value);
}

// The template can't serve a task without a value, since there is no optional of void. Overload
// resolution prefers this plain function for such a task.
void runTask(QCoro::Task<> task) {
    test::runTask(std::move(task));
}

// Records every request and answers each with the next queued result (an empty answer when none
// is queued). A subscription yields the queued results one by one and ends.
class RecordingClient : public GraphQLClient {
public:
    QCoro::Task<OperationResult> query(CustomQueryOptions options) override {
        // The options are stored before the answer is handed out, so a test can inspect the
        // request even when decoding the answer throws afterwards.
        queries.push_back(options);
        co_return next();
    }
    QCoro::Task<OperationResult> mutate(CustomMutationOptions options) override {
        mutations.push_back(options);
        co_return next();
    }
    QCoro::AsyncGenerator<OperationResult> subscribe(SubscriptionOptions options) override {
        // A generator's body starts running only at `begin()`, so a subscription that is merely
        // created leaves no record here.
        subscriptions.push_back(options);
        std::deque<OperationResult> events;
        // Takes the whole queue at once into the coroutine's frame. All events therefore have to
        // be queued before the stream starts, and none is left over for a later operation.
        events.swap(answers);
        for (auto& event : events)
            co_yield event;
    }

    // The empty result has neither data nor an error. Operations that may return nothing decode it
    // to none or an empty list; those whose root field is required throw a TypeError.
    OperationResult next() {
        if (answers.empty())
            return {};
        OperationResult r = answers.front();
        answers.pop_front();
        return r;
    }
    // Queues data without an exception. Tests that need an error push a result onto `answers`
    // themselves.
    void answer(const char* json) { answers.push_back({Json::parse(json), nullptr}); }

    // One first-in, first-out queue serves queries, mutations and subscriptions alike, so answers
    // have to be queued in the order in which the operations will run.
    std::deque<OperationResult> answers;
    // The latest request is at the back. A reference to it is good only until the next query is
    // recorded, since the vector may then move its elements.
    std::vector<CustomQueryOptions> queries;
    std::vector<CustomMutationOptions> mutations;
    std::vector<SubscriptionOptions> subscriptions;
};

// The generated operations are static and find their client through a binding shared by the whole
// process. Each test points that binding at its own recording client and clears it again at the
// end.
class Catalogue : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing comes first, so that a client bound earlier can't be used in place of this
        // test's own.
        resetClientBindingsForTesting();
        setClientInitialiser([this]() -> GraphQLClient& { return client; });
    }
    void TearDown() override {
        resetClientBindingsForTesting();
        // The initialiser holds `this`, so it has to be gone before the fixture is destroyed.
        setClientInitialiser(nullptr);
    }
    std::string lastDocument() const {
        if (!client.queries.empty() && client.mutations.empty())
            return client.queries.back().document().text;
        return client.mutations.back().document().text;
    }
    RecordingClient client;
};

Json fieldsOf(const char* json) {
    return Json::parse(json);
}

// The documents as sent: the text the operation builds, with `__typename` put first into every
// selection set that lacks it (the root selection too, for queries and mutations).
TEST_F(Catalogue, WorkedExamplesSendTheirExactDocuments) {
    // The comparison is byte for byte and includes the uneven indentation: the first selected
    // field stands at two blanks, the following ones at four.
    runTask(Query::userPresenceStatus({"u1", "u2"},
                                      fieldsOf(R"({"id":true,"userId":true,"status":true})"),
                                      CustomQueryOptions()));
    EXPECT_EQ(client.queries.back().document().text,
              "query userPresenceStatus($ids: [ID!]!) { __typename\n"
              "  userPresenceStatus(ids: $ids) { __typename\n"
              "  id\n"
              "    userId\n"
              "    status\n"
              "  }\n"
              "}\n");
    EXPECT_EQ(client.queries.back().variables(), (Json{{"ids", {"u1", "u2"}}}));

    // The mutation's result is decoded as well, so an object with the root field is queued for it.
    client.answer(R"({"stopCampaign":{"__typename":"GenericResult","success":true}})");
    runTask(Mutation::stopCampaign("c1"));
    // The stored selection already begins with `__typename`, so none is added after its opening
    // brace. Only the root selection, which lacks one, receives it.
    EXPECT_EQ(client.mutations.back().document().text,
              "mutation stopCampaign($id: ID!) { __typename\n"
              "  stopCampaign(id: $id) {\n"
              "  __typename\nsuccess\nerrors { __typename\ncode\nmessage\ndetails\nfield\nsection\n"
              "title }\n"
              "  }\n"
              "}\n");

    // A caller's map whose second entry nests three levels: each level two blanks deeper, each
    // closing brace at its field's indentation.
    client.answer(R"({"liveCalls":null})");
    runTask(Query::liveCalls(
        InputLiveCallInput({.offset = 0}),
        fieldsOf(
            R"({"callId":true,"contact":{"id":true,"data":{"type":true,"contacts":{"contactId":true,"contactName":true}}}})"),
        CustomQueryOptions()));
    EXPECT_EQ(client.queries.back().document().text,
              "query liveCalls($input: LiveCallInput!) { __typename\n"
              "  liveCalls(input: $input) { __typename\n"
              "  callId\n"
              "    contact { __typename\n"
              "      id\n"
              "      data { __typename\n"
              "        type\n"
              "        contacts { __typename\n"
              "          contactId\n"
              "          contactName\n"
              "        }\n"
              "      }\n"
              "    }\n"
              "  }\n"
              "}\n");

    // Nothing is queued here, because a missing team decodes to none. The stored selection is only
    // `id` and `name`, so its `__typename` is added while the document is made.
    runTask(Query::team("t1"));
    EXPECT_EQ(
        client.queries.back().document().text,
        "query team($id: ID!) { __typename\n  team(id: $id) { __typename\n  id\nname\n  }\n}\n");

    client.answer(
        R"({"company":{"__typename":"Company","name":"n","timezone":"UTC","settings":{}}})");
    try {
        runTask(Query::company(CustomQueryOptions()));
    } catch (const TypeError&) {
        // The answer's settings are not what this test is about.
    }
    // The request was recorded before its answer was decoded, so the document is there whether or
    // not the call threw.
    const std::string company = client.queries.back().document().text;
    EXPECT_TRUE(company.starts_with(
        "query company { __typename\n  company { __typename\n  id\n    profilePicture\n    name\n"))
        << company;
    EXPECT_NE(
        company.find("    settings { __typename\n      callFeedbackPrompt\n      callTranscription "
                     "{ __typename\n        enabled\n      }\n"),
        std::string::npos);
    // An operation without parameters sends an empty object, not null.
    EXPECT_EQ(client.queries.back().variables(), Json::object());

    // A subscription's root selection gets no __typename; its root field's does.
    runTask([](RecordingClient& c) -> QCoro::Task<> {
        // Calling `begin()` is what makes the client record the subscription. No event is queued,
        // so the stream ends at once and the task can finish.
        auto stream = Subscription::callTranscriptionCreated("cust", "user");
        co_await stream.begin();
        (void)c;
    }(client));
    EXPECT_EQ(client.subscriptions.back().document.text,
              "subscription callTranscriptionCreated($customerId: String, $userId: String) {\n"
              "  callTranscriptionCreated(customerId: $customerId, userId: $userId) {\n"
              "  __typename\n    callId\n    userCallDataId\n    customerId\n    userId\n"
              "    contactId\n    status\n  }\n}\n");
}

// The predefined entries render flat, one member a line, a nested selection opening and closing
// on the lines of its first and last members.
TEST_F(Catalogue, PredefinedEntriesRenderAsStored) {
    // `key` names the stored entry and `root` the field inside it; a selection is found only when
    // both match.
    struct Case {
        const char* key;
        const char* root;
        const char* text;
    };
    // These are the stored texts before any document is made from them. That is why `Team` shows
    // no `__typename` here, although the document sent for it has one.
    const Case queries[] = {
        {"Team", "team", "id\nname"},
        {"GetUnreadVoicemailCount", "getUnreadVoicemailCount", "count"},
        {"ListUserVoiceMailDrop", "listUserVoiceMailDrop",
         "totalCount\nlist { fileName\nvdRefKey\nteamId\naccountId\ncreatedOn\ncreatedBy\nlength\n"
         "campaignIdList\nuserId\nextension { data\ntype } }"},
        {"FindNoteBySessionId", "findNoteBySessionId",
         "callCategory\ncreatedDateTime\ncontactId\nsessionId\nnotes\ncontact { "
         "firstName\nlastName\nid }"},
        {"GetCallRecordingUrl", "getCallRecordingUrl", "__typename\nurl"},
    };
    for (const Case& c : queries)
        EXPECT_EQ(renderPredefined(predefinedEntry(Query::predefinedQueries(), c.key, c.root)),
                  c.text)
            << c.key;
    const Case mutations[] = {
        {"PlayVoicemailDrop", "playVoicemailDrop", "__typename\nsuccess"},
        {"UpdateVoicemail", "updateVoicemail",
         "__typename\nsuccess\nerrors { __typename\ncode\nmessage\ndetails\nfield\nsection\ntitle "
         "}\nid"},
        {"GenerateVoicemailLink", "generateVoicemailLink",
         "__typename\nvalue { __typename\nid\nurl\nexpiresAt }"},
        {"GenerateSoftphoneLogsPresignedUrl", "generateSoftphoneLogsPresignedUrl",
         "__typename\nsuccess\nerrors { __typename\ncode\nmessage\ndetails\nfield\nsection\ntitle "
         "}\n"
         "value { __typename\nurl }"},
    };
    for (const Case& c : mutations)
        EXPECT_EQ(renderPredefined(predefinedEntry(Mutation::predefinedMutations(), c.key, c.root)),
                  c.text)
            << c.key;

    // Missing keys or root fields give an empty selection, not an error.
    EXPECT_EQ(renderPredefined(predefinedEntry(Query::predefinedQueries(), "Nothing", "nothing")),
              "");
    // The entry exists but holds `team`, not `teams`, so the lookup fails on the root field alone.
    EXPECT_EQ(renderPredefined(predefinedEntry(Query::predefinedQueries(), "Team", "teams")), "");
}

TEST_F(Catalogue, PredefinedTablesHoldTheirEntriesInOrder) {
    const Json& queries = Query::predefinedQueries();
    const Json& mutations = Mutation::predefinedMutations();
    EXPECT_EQ(&queries, &Query::predefinedQueries());  // built once
    // The sizes are asserted rather than expected, because the first and last entries read below
    // need tables that are not empty. Adding or removing an entry means changing these counts too.
    ASSERT_EQ(queries.size(), 33u);
    ASSERT_EQ(mutations.size(), 107u);
    EXPECT_EQ(queries.begin().key(), "Voicemails");
    EXPECT_EQ(queries.items().begin().value().begin().key(), "voicemails");
    EXPECT_EQ((--queries.end()).key(), "GetSoundFile");
    EXPECT_EQ(queries.at("GetAiInsights").begin().key(), "aiInsights");
    // The key spells "Voicemail" and its root field "VoiceMail", so a root name can't be derived
    // from every key by lowering its first letter.
    EXPECT_EQ(queries.at("FetchVoicemailDrop").begin().key(), "fetchVoiceMailDrop");
    EXPECT_EQ(mutations.begin().key(), "SaveContactMapping");
    EXPECT_EQ((--mutations.end()).key(), "UpdateUserAdhocSettings");
    // With exactly one root field in each entry, `begin()` on an entry is its whole content, which
    // the lookups above rely on.
    for (const Json* table : {&queries, &mutations})
        for (const auto& entry : table->items())
            EXPECT_EQ(entry.value().size(), 1u) << entry.key();

    // The four user mutations share one selection; it ends with three fields after `value`.
    const std::string user =
        renderPredefined(predefinedEntry(mutations, "UpdateUser", "updateUser"));
    for (const char* key :
         {"UpdateUserPermissions", "UpdateUserCallActivity", "UpdateUserAdditionalSettings"}) {
        // For these three keys the root field is the key with a small first letter:
        // `UpdateUserPermissions` becomes `updateUserPermissions`.
        std::string root = key;
        root[0] = static_cast<char>(std::tolower(root[0]));
        EXPECT_EQ(renderPredefined(predefinedEntry(mutations, key, root)), user) << key;
    }
    EXPECT_TRUE(user.ends_with(" }\nid\ncustomerId\ndefaultOutboundCallerId")) << user;
    // Unlike `UpdateVoicemail`, the shared user selection doesn't ask for errors.
    EXPECT_EQ(user.find("errors"), std::string::npos);

    // The three contact imports share one, with the contact block four times inside `value`.
    const std::string import =
        renderPredefined(predefinedEntry(mutations, "NonCrmUpsertContact", "nonCrmUpsertContact"));
    EXPECT_EQ(
        renderPredefined(predefinedEntry(mutations, "NonCrmUpdateContact", "nonCrmUpdateContact")),
        import);
    EXPECT_EQ(renderPredefined(
                  predefinedEntry(mutations, "NonCrmBulkImportContact", "nonCrmBulkImportContact")),
              import);
    // Counts the contact blocks by a field name they contain. The search resumes one character
    // after each hit, so no occurrence is counted twice.
    size_t blocks = 0;
    for (size_t at = import.find("emailAddress"); at != std::string::npos;
         at = import.find("emailAddress", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 4u);
}

// The variables each operation sends, as they reach the client: every declared variable in
// declaration order, nulls as null, fixed values held by the operation, enums as names.
TEST_F(Catalogue, VariablesFollowTheDeclarations) {
    // One selection serves all rows that need one, as it shapes the document and leaves the
    // variables alone.
    const Json page = fieldsOf(R"({"items":{"id":true}})");
    // The calls return different result types; wrapping each in a function that drops its result
    // lets them share one table.
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* variables;
    };
    // Two kinds of absence differ here. A variable that isn't set is sent as null, as with the
    // `filter` of `campaigns`, while an unset member of an input is left out, so an empty team
    // filter is sent as {}. The default users filter is not empty, because it brings three values
    // of its own.
    const Case cases[] = {
        {"usersV2List",
         [&] { runTask(Query::usersV2List(InputUsersV2FilterInput(), "cust", 0, 25, page)); },
         R"({"filter":{"isActive":true,"isDeleted":false,"userType":"NORMAL"},"customerId":"cust",)"
         R"("offset":0,"limit":25,"sort":"ASC","sortBy":"firstName"})"},
        {"teams with an empty filter", [&] { runTask(Query::teams(InputTeamFilterInput(), page)); },
         R"({"filter":{}})"},
        {"campaigns",
         [&] { runTask(Query::campaigns(std::nullopt, 0, page, CustomQueryOptions())); },
         R"({"filter":null,"limit":100,"offset":0,"field":null,"sort":null})"},
        {"campaignCallList",
         [&] {
             // The caller gives only the offset of 150; the limit of 50 comes from the operation.
             // The filter carries just the one member that was set.
             runTask(Query::campaignCallList(InputCampaignCallListFilterInput({.pastCalls = true}),
                                             "c9", 150, page, CustomQueryOptions()));
         },
         R"({"filter":{"pastCalls":true},"campaignId":"c9","limit":50,"offset":150,"sort":null})"},
        {"listThreads", [&] { runTask(Query::listThreads(200, CustomQueryOptions())); },
         R"({"limit":100,"offset":200,"sort":null})"},
        {"voicemails",
         [&] { runTask(Query::voicemails(std::nullopt, page, CustomQueryOptions())); },
         R"({"filter":null,"after":null,"before":null,"limit":50})"},
        {"contacts", [&] { runTask(Query::contacts("ann")); },
         R"({"text":"ann","limit":20,"offset":0})"},
        {"callSummary with nulls",
         [&] {
             runTask(Query::callSummary("s1", std::nullopt, std::nullopt, CustomQueryOptions()));
         },
         R"({"id":"s1","contactId":null,"checkStatus":null})"},
        {"contactsByPhoneNumber keeps first 0",
         [&] { runTask(Query::contactsByPhoneNumber("+1555", 0, CustomQueryOptions())); },
         R"({"phoneNumber":"+1555","first":0})"},
        {"contactsWithFilter all null",
         [&] {
             // All four variables are still sent, each as null, rather than being dropped.
             runTask(Query::contactsWithFilter(std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt, CustomQueryOptions()));
         },
         R"({"text":null,"limit":null,"offset":null,"filters":null})"},
        {"userV2 with a null id",
         [&] { runTask(Query::userV2(std::nullopt, page, CustomQueryOptions())); },
         R"({"id":null})"},
        {"getUnreadVoicemailCount",
         [&] { runTask(Query::getUnreadVoicemailCount(CustomQueryOptions())); }, R"({})"},
    };
    for (const Case& c : cases) {
        // The rows share one client, so both lists are emptied to make the count of one below
        // belong to this row alone.
        client.queries.clear();
        client.answers.clear();
        // Answers that decode for every kind; the values do not matter here.
        try {
            c.call();
        } catch (const TypeError&) {
            // A required root field is absent in the empty answer; the request was still sent.
        }
        // Asserted, because `back()` on an empty vector is undefined.
        ASSERT_EQ(client.queries.size(), 1u) << c.name;
        // Comparing the dumped texts makes the order of the keys count. The expected text is
        // parsed and dumped too, so that its blanks can't cause a difference.
        EXPECT_EQ(client.queries.back().variables().dump(), Json::parse(c.variables).dump())
            << c.name;
    }
}

TEST_F(Catalogue, MutationVariablesCarryInputsAndEnumNames) {
    client.answer(R"({"updateUserPresenceStatus":{"__typename":"R","success":true}})");
    // A list of inputs is sent as an array even when it holds one element, and the members left
    // unset don't appear in it.
    runTask(Mutation::updateUserPresenceStatus(
        {InputUpdateUserPresenceStatusInput({.id = "u1", .status = UserPresenceStatusEnum::busy})},
        fieldsOf(R"({"success":true})"), CustomMutationOptions()));
    EXPECT_EQ(client.mutations.back().variables().dump(),
              R"({"input":[{"id":"u1","status":"busy"}]})");

    client.answer(R"({"initiateMWB":{"__typename":"R","success":true}})");
    // The enum's name is sent in its own spelling, here in capitals, while the presence status
    // above is in small letters.
    runTask(Mutation::initiateMWB(
        InputMWBInput({.managerId = "m1", .destCallId = "d1", .mode = CallMode::WHISPER}),
        fieldsOf(R"({"success":true})")));
    EXPECT_EQ(client.mutations.back().variables().dump(),
              R"({"input":{"managerId":"m1","destCallId":"d1","mode":"WHISPER"}})");
}

// Options: a caller's options are copied with the new document and variables and keep every
// policy and the context; without them the options hold only document and variables.
TEST_F(Catalogue, OptionsAreCopiedOrNew) {
    const auto context = std::make_shared<const RequestContext>(RequestContext{Json{{"k", 1}}});
    // The old document and variables are there to be replaced; the policies and the context have
    // to come through unchanged.
    const CustomQueryOptions callers({.document = GraphQLDocument{"old"},
                                      .variables = Json{{"old", 1}},
                                      .fetchPolicy = FetchPolicy::networkOnly,
                                      .errorPolicy = ErrorPolicy::all,
                                      .cacheRereadPolicy = CacheRereadPolicy::ignoreAll,
                                      .context = context});
    runTask(Query::getCallRecordingUrl("call", callers));
    const CustomQueryOptions& sent = client.queries.back();
    EXPECT_EQ(sent.fetchPolicy(), FetchPolicy::networkOnly);
    EXPECT_EQ(sent.errorPolicy(), ErrorPolicy::all);
    EXPECT_EQ(sent.cacheRereadPolicy(), CacheRereadPolicy::ignoreAll);
    // Compares the pointers, so the request has to share the caller's context object and not a
    // copy with equal content.
    EXPECT_EQ(sent.sharedContext(), context);
    // The caller's variables are replaced as a whole, not merged: the entry "old" is gone.
    EXPECT_EQ(sent.variables(), (Json{{"callId", "call"}}));
    EXPECT_TRUE(sent.document().text.starts_with("query getCallRecordingUrl"));
    EXPECT_EQ(callers.document().text, "old");  // the caller's object is unchanged

    client.answer(R"({"createNote":{"__typename":"R","success":true}})");
    runTask(Mutation::createNote(InputCreateNoteInput({.sessionId = "s",
                                                       .callCategory = "c",
                                                       .subject = "x",
                                                       .contactId = "k",
                                                       .notes = "n",
                                                       .participantPhoneNumber = "p"})));
    const CustomMutationOptions& fresh = client.mutations.back();
    // The policies stay empty instead of being filled with a default value.
    EXPECT_FALSE(fresh.fetchPolicy());
    EXPECT_FALSE(fresh.errorPolicy());
    EXPECT_FALSE(fresh.cacheRereadPolicy());

    // Only the live-call feed sets policies of its own.
    auto start = [](QCoro::AsyncGenerator<SubscriptionEvent<LiveCallResult>> s) -> QCoro::Task<> {
        // The stream was moved into this coroutine's parameter, so it lives until `begin()` has
        // finished and the options are recorded.
        co_await s.begin();
    };
    runTask(start(
        Subscription::liveCallSubscription("cust", std::nullopt, fieldsOf(R"({"callId":true})"))));
    EXPECT_EQ(client.subscriptions.back().fetchPolicy, FetchPolicy::noCache);
    EXPECT_EQ(client.subscriptions.back().cacheRereadPolicy, CacheRereadPolicy::ignoreAll);
    auto startVoicemail =
        [](QCoro::AsyncGenerator<SubscriptionEvent<PublishVoicemailResult>> s) -> QCoro::Task<> {
        co_await s.begin();
    };
    runTask(
        startVoicemail(Subscription::voicemailSubscription("u1", fieldsOf(R"({"userId":true})"))));
    EXPECT_FALSE(client.subscriptions.back().fetchPolicy);
    EXPECT_FALSE(client.subscriptions.back().cacheRereadPolicy);
}

// A subscription declares and sends exactly the variables it sets.
TEST_F(Catalogue, SubscriptionsDeclareOnlyTheVariablesTheySet) {
    // The subscriptions yield different event types, so the helper takes any stream.
    auto start = [](auto stream) -> QCoro::Task<> { co_await stream.begin(); };
    const Json f = fieldsOf(R"({"eventName":true})");
    // Without a user the variable disappears from the declaration, the arguments and the values.
    // Queries behave differently, as they declare an unset variable and send it as null.
    runTask(start(Subscription::liveCallSubscription("cust", std::nullopt, f)));
    EXPECT_TRUE(client.subscriptions.back().document.text.starts_with(
        "subscription liveCallSubscription($customerId: String) {\n"
        "  liveCallSubscription(customerId: $customerId) { __typename\n"))
        << client.subscriptions.back().document.text;
    EXPECT_EQ(client.subscriptions.back().variables.dump(), R"({"customerId":"cust"})");

    // With a user given, the same operation builds a different document, so its text depends on
    // the arguments.
    runTask(start(Subscription::liveCallSubscription("cust", "agent", f)));
    EXPECT_TRUE(client.subscriptions.back().document.text.starts_with(
        "subscription liveCallSubscription($customerId: String, $userId: String) {\n"
        "  liveCallSubscription(customerId: $customerId, userId: $userId) {"));
    EXPECT_EQ(client.subscriptions.back().variables.dump(),
              R"({"customerId":"cust","userId":"agent"})");

    runTask(start(Subscription::presenceSubscription("cust", f)));
    EXPECT_EQ(client.subscriptions.back().variables.dump(), R"({"customerId":"cust"})");
    // The search covers the whole document, so neither the declaration nor the arguments may
    // mention a user.
    EXPECT_EQ(client.subscriptions.back().document.text.find("userId"), std::string::npos);

    // Here the user comes first in the declaration and in the variables, and no selection is
    // passed, so the operation supplies its own.
    runTask(start(Subscription::callAiInsightSummary("user", "cust")));
    EXPECT_TRUE(client.subscriptions.back().document.text.starts_with(
        "subscription callAiInsightSummary($userId: String, $customerId: String) {"));
    EXPECT_EQ(client.subscriptions.back().variables.dump(),
              R"({"userId":"user","customerId":"cust"})");

    runTask(start(Subscription::threadDeleted("user", f)));
    // This feed declares the user as `ID`, whereas the feeds above use `String`.
    EXPECT_TRUE(client.subscriptions.back().document.text.starts_with(
        "subscription threadDeleted($userId: ID) {"));
}

// Two operations take the caller's selection when one is given, even an empty one, and the
// predefined entry only when none is.
TEST_F(Catalogue, OptionalCallerSelectionFallsBackToThePredefinedEntry) {
    client.answer(R"({"contactsWithFilter":{"__typename":"R","total":1}})");
    // The caller's one field replaces the stored selection entirely; nothing is merged from the
    // predefined entry.
    runTask(Query::contactsWithFilter("a", 1, 0, std::nullopt, CustomQueryOptions(),
                                      fieldsOf(R"({"total":true})")));
    EXPECT_EQ(client.queries.back().document().text,
              "query contactsWithFilter($text: String, $limit: Int, $offset: Int, $filters: "
              "ContactsWithFiltersInput) { __typename\n  contactsWithFilter(text: $text, limit: "
              "$limit, offset: $offset, filters: $filters) { __typename\n  total\n  }\n}\n");

    client.answer(R"({"contactsWithFilter":{"__typename":"R"}})");
    runTask(
        Query::contactsWithFilter("a", 1, 0, std::nullopt, CustomQueryOptions(), Json::object()));
    // An empty object still counts as a selection. It renders to nothing, which leaves a blank
    // line and the added `__typename` as the only field.
    EXPECT_TRUE(client.queries.back().document().text.ends_with("{ __typename\n  \n  }\n}\n"));

    client.answer(R"({"contactsWithFilter":{"__typename":"R"}})");
    runTask(Query::contactsWithFilter("a", 1, 0, std::nullopt, CustomQueryOptions()));
    // With the argument left out, the stored selection appears with its own `__typename` on the
    // line after the brace.
    EXPECT_NE(
        client.queries.back().document().text.find(
            "filters: $filters) {\n  __typename\ntotal\ncontacts { __typename id\nfirstName\n"),
        std::string::npos)
        << client.queries.back().document().text;

    // No answer is queued for either call, as this mutation accepts a missing result, unlike
    // `startCampaign`.
    runTask(Mutation::updateUserAdhocSettings(InputUpdateUserAdhocSettingsInput(),
                                              fieldsOf(R"({"success":true})")));
    EXPECT_TRUE(
        client.mutations.back().document().text.ends_with("{ __typename\n  success\n  }\n}\n"));
    runTask(Mutation::updateUserAdhocSettings(InputUpdateUserAdhocSettingsInput()));
    EXPECT_NE(client.mutations.back().document().text.find("__typename\nsuccess\nerrors {"),
              std::string::npos);
}

// Decoding by kind: lists, objects or none, objects that must be there, and the client's
// exception, which wins over data.
TEST_F(Catalogue, AnswersDecodeByKind) {
    const Json f = fieldsOf(R"({"id":true})");
    // A null list and an empty one are the same to the caller: both give an empty vector.
    client.answer(R"({"userPresenceStatus":null})");
    EXPECT_TRUE(runTask(Query::userPresenceStatus({"u"}, f, CustomQueryOptions())).empty());
    client.answer(R"({"userPresenceStatus":[]})");
    EXPECT_TRUE(runTask(Query::userPresenceStatus({"u"}, f, CustomQueryOptions())).empty());
    // The status is read both as a plain text and as a text wrapped in "value". It is decoded
    // although the selection asks only for `id`, because decoding follows the answer and not the
    // selection.
    client.answer(
        R"({"userPresenceStatus":[{"__typename":"P","id":"1","status":"busy"},{"__typename":"P","id":"2","status":{"value":"away"}}]})");
    const auto statuses = runTask(Query::userPresenceStatus({"u"}, f, CustomQueryOptions()));
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[1].status, UserPresenceStatusEnum::away);
    // One null element fails the whole list, and the valid element before it is not returned.
    client.answer(R"({"userPresenceStatus":[{"__typename":"P","id":"1","status":"busy"},null]})");
    EXPECT_THROW(runTask(Query::userPresenceStatus({"u"}, f, CustomQueryOptions())), TypeError);

    client.answer(R"({"campaignUpcomingCallContacts":null})");
    EXPECT_FALSE(runTask(Query::campaignUpcomingCallContacts("c", 0, f, CustomQueryOptions())));
    // A root field that is missing altogether is treated like a null one.
    client.answer(R"({})");
    EXPECT_FALSE(runTask(Query::team("t")));
    // Only absence gives none; a value that is present but of the wrong kind is an error.
    client.answer(R"({"team":"not an object"})");
    EXPECT_THROW(runTask(Query::team("t")), TypeError);

    // A null here throws instead of giving none, because the result of this mutation is required.
    // The same holds for the company query below.
    client.answer(R"({"startCampaign":null})");
    EXPECT_THROW(runTask(Mutation::startCampaign("c")), TypeError);
    client.answer(R"({"company":null})");
    EXPECT_THROW(runTask(Query::company(CustomQueryOptions())), TypeError);

    // The nested object has no `__typename` and no errors are listed, yet both levels decode.
    client.answer(
        R"({"generateSoftphoneLogsPresignedUrl":{"__typename":"R","success":true,"value":{"url":"https://u"}}})");
    const auto presigned = runTask(Mutation::generateSoftphoneLogsPresignedUrl(
        InputPresignedUrlInput({.userId = "u", .customerId = "c", .sipId = "s", .fileName = "f"})));
    ASSERT_TRUE(presigned.value);
    EXPECT_EQ(presigned.value->url, "https://u");

    // A type of its own proves that the client's exception arrives unchanged, since a TypeError or
    // a plain runtime error would not match it.
    struct Refused : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // The data beside the exception would decode without trouble, so the throw shows that the
    // error is looked at first.
    client.answers.push_back({Json::parse(R"({"team":{"__typename":"Team","id":"t","name":"n"}})"),
                              std::make_exception_ptr(Refused("GraphQL errors"))});
    EXPECT_THROW(runTask(Query::team("t")), Refused);
}

// Each result of a subscription becomes one event; an error or an undecodable payload is an
// error event and the stream goes on. A null payload is none, except on the message feed.
TEST_F(Catalogue, SubscriptionEventsDecodeOneByOne) {
    struct Collected {
        int values = 0, nones = 0, errors = 0;
    };
    // The stream and the counters are held as parameters in the coroutine's frame, so they last
    // through every suspension while the events are read.
    auto collect = [](auto stream, std::shared_ptr<Collected> out) -> QCoro::Task<> {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            // The error is tested first, because an error event without a value would otherwise be
            // counted as none.
            if ((*it).error)
                ++out->errors;
            else if ((*it).value)
                ++out->values;
            else
                ++out->nones;
            co_await ++it;
        }
    };
    // Five results are queued in advance: a value, a link error, a null, an array that can't be
    // decoded and a second value. They give two values, one none and two errors, and the last
    // value shows that the stream survived both errors.
    client.answer(R"({"threadDeleted":{"__typename":"T","id":"1","userId":"u"}})");
    client.answers.push_back({std::nullopt, std::make_exception_ptr(std::runtime_error("link"))});
    client.answer(R"({"threadDeleted":null})");
    client.answer(R"({"threadDeleted":[1]})");
    client.answer(R"({"threadDeleted":{"__typename":"T","id":"2"}})");
    auto threads = std::make_shared<Collected>();
    runTask(collect(Subscription::threadDeleted("u", fieldsOf(R"({"id":true})")), threads));
    EXPECT_EQ(threads->values, 2);
    EXPECT_EQ(threads->nones, 1);
    EXPECT_EQ(threads->errors, 2);

    // On this feed the null counts as an error, so no event ends up as none. The message after it
    // still arrives.
    client.answer(R"({"channelMessageSubscription":null})");
    client.answer(R"({"channelMessageSubscription":{"eventName":"e"}})");
    auto messages = std::make_shared<Collected>();
    runTask(collect(
        Subscription::channelMessageSubscription("c", "u", fieldsOf(R"({"eventName":true})")),
        messages));
    EXPECT_EQ(messages->errors, 1);
    EXPECT_EQ(messages->values, 1);
    EXPECT_EQ(messages->nones, 0);
}

}  // namespace
}  // namespace vennari::graphql
